/** Follows the pointer across the whole window while a divider is dragged. */
import { useEffect, useRef } from "react";

/** While `dragging`, calls `move` on every pointer move and `release` when the pointer is let go. */
export function usePointerDrag(
  dragging: boolean,
  move: (e: PointerEvent) => void,
  release: (e: PointerEvent) => void,
): void {
  const handlers = useRef({ move, release });
  handlers.current = { move, release };
  useEffect(() => {
    if (!dragging) return;
    const onMove = (e: PointerEvent) => handlers.current.move(e);
    const onUp = (e: PointerEvent) => handlers.current.release(e);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [dragging]);
}
