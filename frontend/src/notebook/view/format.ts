/** Texts of the code-cell view. */

/** Below a second as rounded milliseconds ("640ms"), else seconds with one decimal ("2.5s"). */
export function formatDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(1)}s`;
}

/** The gutter label: "[*]" while queued or running, "[n]" after a run, else nothing. */
export function gutterLabel(executionCount: number | null, run: "queued" | "running" | null): string {
  if (run) return "[*]";
  return executionCount === null ? "" : `[${executionCount}]`;
}
