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

  /** Shows the latest offered status once the hold time is over. */
  settle(now: number): void {
    if (this.pending === null || now < this.since + STATUS_HOLD_MS) return;
    this.shown = this.pending;
    this.since = now;
    this.pending = null;
  }
}
