/** Which open documents the editor area draws: the most recently active ones, at most eight. */

export const MAX_MOUNTED_DOCUMENTS = 8;

/** The recency list after `active` became active: it first, closed paths dropped, eight kept. */
export function mountedSet(recent: string[], active: string | null, open: string[]): string[] {
  const list = active ? [active, ...recent.filter((p) => p !== active)] : recent;
  return list.filter((p) => open.includes(p)).slice(0, MAX_MOUNTED_DOCUMENTS);
}
