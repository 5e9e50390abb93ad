/**
 * The find bar's pattern and the search itself: plain functions over texts, so that a user's
 * regular expression can run away from the page (in a worker) under a time budget.
 */

export type FindOptions = { caseSensitive: boolean; wholeWord: boolean; regex: boolean };

export const NO_OPTIONS: FindOptions = { caseSensitive: false, wholeWord: false, regex: false };

/** Most matches one search reports; past it the rest are not listed. */
export const MAX_MATCHES = 10_000;

export type Pattern = { source: string; flags: string };

/**
 * The pattern of a query: escaped unless it is a regular expression, in word boundaries with the
 * whole-word option, case-insensitive unless matching case. Null for an empty query or an invalid
 * expression.
 */
export function buildPattern(query: string, options: FindOptions): Pattern | null {
  if (query === "") return null;
  let source = options.regex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  if (options.wholeWord) source = `\\b(?:${source})\\b`;
  const flags = options.caseSensitive ? "g" : "gi";
  try {
    new RegExp(source, flags);
  } catch {
    return null;
  }
  return { source, flags };
}

/**
 * Every non-empty match of the pattern in each text, as triples (text index, start, end) one after
 * the other, in order, at most `limit` of them. Self-contained: it is also sent to the worker as text.
 */
export function searchTexts(texts: string[], source: string, flags: string, limit: number): number[] {
  const re = new RegExp(source, flags);
  const out: number[] = [];
  for (let i = 0; i < texts.length; i++) {
    re.lastIndex = 0;
    const text = texts[i];
    let m: RegExpExecArray | null;
    while ((m = re.exec(text)) !== null) {
      if (m[0].length === 0) {
        re.lastIndex = m.index + 1;
        if (re.lastIndex > text.length) break;
        continue;
      }
      out.push(i, m.index, m.index + m[0].length);
      if (out.length >= limit * 3) return out;
    }
  }
  return out;
}
