/** The figures a benchmark prints: middle and tail of its samples, and how loaded the machine was. */
import { loadavg } from "node:os";

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export const p95 = (xs: number[]) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

/** The 1- and 5-minute load averages as they stand now, for the line that quotes a figure. */
export function loadAverage(): string {
  const [one, five] = loadavg();
  return `load average ${one.toFixed(1)} (5 min ${five.toFixed(1)})`;
}
