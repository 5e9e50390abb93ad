/** What a search-in-files panel shows of one search, and the line that sums it up. */
import type { FileMatches } from "../bindings";

export type SearchResult = {
  /** Files with matches, in arrival order. */
  files: FileMatches[];
  /** The number of matches in `files`. */
  total: number;
  truncated: boolean;
  searching: boolean;
  error: string | null;
};

export const EMPTY_RESULT: SearchResult = { files: [], total: 0, truncated: false, searching: false, error: null };

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The summary line above the results; null when nothing is asked. */
export function summaryText(query: string, result: SearchResult): string | null {
  if (query.trim() === "") return null;
  if (result.files.length === 0) return result.searching ? "Searching…" : "No results.";
  const counts = `${counted(result.total, "result")} in ${counted(result.files.length, "file")}`;
  if (result.searching) return counts + "…";
  return result.truncated ? counts + " (truncated)" : counts;
}
