/**
 * Collects items and hands them over together once per animation frame, in arrival order. A page
 * that draws no frames (hidden, or no frame scheduler at all) still gets them after `fallbackMs`.
 */
export type FrameBatch<T> = {
  push(item: T): void;
  /** Hands over what is waiting now. */
  flush(): void;
  /** Drops what is waiting and stops the timers. */
  dispose(): void;
};

export function frameBatch<T>(deliver: (items: T[]) => void, fallbackMs = 100): FrameBatch<T> {
  let items: T[] = [];
  /** When the oldest waiting item came. */
  let waitingSince = 0;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const handOver = () => {
    if (items.length === 0) return;
    const batch = items;
    items = [];
    deliver(batch);
  };
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
  };
  // The fallback watches over many frames: setting and clearing a timer for each frame cost the
  // page more than the batch it guarded. It hands over only what has waited its whole delay.
  const fallback = () => {
    timer = null;
    if (items.length === 0) return;
    const left = waitingSince + fallbackMs - Date.now();
    // More left than the whole delay means the clock was set back: then the items are due too.
    if (left > 0 && left <= fallbackMs) {
      timer = setTimeout(fallback, left);
      return;
    }
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    handOver();
  };
  return {
    push(item) {
      if (items.length === 0) waitingSince = Date.now();
      items.push(item);
      if (frame === null && typeof requestAnimationFrame === "function")
        frame = requestAnimationFrame(() => {
          frame = null;
          handOver();
        });
      if (timer === null) timer = setTimeout(fallback, fallbackMs);
    },
    flush() {
      cancel();
      handOver();
    },
    dispose() {
      cancel();
      items = [];
    },
  };
}
