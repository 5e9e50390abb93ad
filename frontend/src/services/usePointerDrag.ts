/** Follows the pointer across the whole window while a divider is dragged. */
import { useEffect, useEffectEvent, type PointerEvent as ReactPointerEvent } from "react";

/**
 * For a divider's pointer down: keeps the pointer's events on the divider until it is let go, so a
 * release over an embedded frame (which would take the events itself) still ends the drag.
 */
export function capturePointer(e: ReactPointerEvent<Element>): void {
  try {
    e.currentTarget.setPointerCapture(e.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; its drag ends with its cancel.
  }
}

/**
 * While `dragging`, calls `move` on every pointer move and `release` when the pointer is let go;
 * a pointer the system takes away ends the drag where it was last moved to.
 */
export function usePointerDrag(
  dragging: boolean,
  move: (e: PointerEvent) => void,
  release: (e: PointerEvent) => void,
): void {
  const onMove = useEffectEvent((e: PointerEvent) => move(e));
  const onUp = useEffectEvent((e: PointerEvent) => release(e));
  useEffect(() => {
    if (!dragging) return;
    let last: PointerEvent | null = null;
    const moved = (e: PointerEvent) => {
      last = e;
      onMove(e);
    };
    const cancelled = (e: PointerEvent) => onUp(last ?? e);
    window.addEventListener("pointermove", moved);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", cancelled);
    return () => {
      window.removeEventListener("pointermove", moved);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", cancelled);
    };
  }, [dragging]);
}
