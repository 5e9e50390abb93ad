/** Follows the pointer across the whole window while a divider is dragged. */
import { useEffect, useEffectEvent } from "react";

/** While `dragging`, calls `move` on every pointer move and `release` when the pointer is let go. */
export function usePointerDrag(
  dragging: boolean,
  move: (e: PointerEvent) => void,
  release: (e: PointerEvent) => void,
): void {
  const onMove = useEffectEvent((e: PointerEvent) => move(e));
  const onUp = useEffectEvent((e: PointerEvent) => release(e));
  useEffect(() => {
    if (!dragging) return;
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [dragging]);
}
