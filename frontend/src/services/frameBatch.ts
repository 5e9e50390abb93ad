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
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
  };
  const flush = () => {
    cancel();
    if (items.length === 0) return;
    const batch = items;
    items = [];
    deliver(batch);
  };
  return {
    push(item) {
      items.push(item);
      if (timer !== null) return;
      timer = setTimeout(flush, fallbackMs);
      if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(flush);
    },
    flush,
    dispose() {
      cancel();
      items = [];
    },
  };
}
