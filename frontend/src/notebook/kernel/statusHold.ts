/**
 * A shown status that changes at once when it has been visible for at least the hold time, and
 * otherwise when that time is over, showing only the latest status then.
 */
export const STATUS_HOLD_MS = 500;

export class StatusHold<T> {
  private shown: T;
  private since: number;
  private pending: T | null = null;

  constructor(initial: T, now: number) {
    this.shown = initial;
    this.since = now;
  }

  get value(): T {
    return this.shown;
  }

  /** Offers a new status; returns the delay after which `settle` should be called, or null. */
  offer(next: T, now: number): number | null {
    if (next === this.shown) {
      this.pending = null;
      return null;
    }
    const left = this.since + STATUS_HOLD_MS - now;
    if (left <= 0) {
      this.shown = next;
      this.since = now;
      this.pending = null;
      return null;
    }
    this.pending = next;
    return left;
  }

  /**
   * Shows the latest offered status once the hold time is over. Called early (a timer counts whole
   * milliseconds and may fire up to one before a delay with a fraction), it returns the time left.
   */
  settle(now: number): number | null {
    if (this.pending === null) return null;
    const left = this.since + STATUS_HOLD_MS - now;
    if (left > 0) return left;
    this.shown = this.pending;
    this.since = now;
    this.pending = null;
    return null;
  }
}

/**
 * Follows a status source through a hold: `onLive` hears every change of the live status, `onShown`
 * only the changes of the held one (the first at once). Gives the function that stops following.
 */
export function followHeld<T>(
  source: { current(): T; subscribe(changed: () => void): () => void },
  onShown: (status: T) => void,
  onLive: (status: T) => void = () => {},
): () => void {
  let live = source.current();
  const hold = new StatusHold(live, performance.now());
  let shown = hold.value;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const show = () => {
    if (hold.value === shown) return;
    shown = hold.value;
    onShown(shown);
  };
  // A status held back shows when its hold is over, even with no other change to wake it.
  const arm = (wait: number | null) => {
    show();
    if (wait !== null) timer = setTimeout(() => arm(hold.settle(performance.now())), wait);
  };
  onLive(live);
  onShown(shown);
  const stop = source.subscribe(() => {
    const next = source.current();
    if (next === live) return;
    live = next;
    onLive(live);
    clearTimeout(timer);
    arm(hold.offer(live, performance.now()));
  });
  return () => {
    stop();
    clearTimeout(timer);
  };
}
