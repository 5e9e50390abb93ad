/**
 * Integers a notebook file holds beyond what a JavaScript number keeps exactly (a 64-bit id in
 * metadata or in a JSON output): the page reads them rounded, and the file gets their own digits
 * back when it is written, so that opening and saving changes no number another tool reads whole.
 */

/** A JSON string (skipped whole, escapes included) or a JSON number. */
const TOKEN = /"[^"\\]*(?:\\[\s\S][^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

/** Integers of 16 digits or more are the only ones a number can round. */
const LONG_DIGITS = /\d{16}/;

/** For each such integer in `text`, the number as written once read, and the file's own digits. */
export type ExactIntegers = Record<string, string>;

/**
 * The integers of the JSON `text` that reading rounds, keyed by how the rounded number is written;
 * null when there are none. A rounded form that two integers share, or that the file also holds
 * as written, names no single integer and is left out.
 */
export function exactIntegers(text: string): ExactIntegers | null {
  if (!LONG_DIGITS.test(text)) return null;
  const found = new Map<string, string | null>();
  const asWritten = new Set<string>();
  for (const [token] of text.matchAll(TOKEN)) {
    if (token.startsWith('"')) continue;
    const value = Number(token);
    const written = String(value);
    if (written === token) asWritten.add(token);
    else if (/^-?\d+$/.test(token) && !Number.isSafeInteger(value))
      found.set(written, found.has(written) && found.get(written) !== token ? null : token);
  }
  const kept = [...found].filter((e): e is [string, string] => e[1] !== null && !asWritten.has(e[0]));
  return kept.length ? Object.fromEntries(kept) : null;
}

/** The JSON `text` with each number written as a key of `integers` given the file's own digits. */
export function restoreIntegers(text: string, integers: ExactIntegers | null | undefined): string {
  if (!integers) return text;
  return text.replace(TOKEN, (token) => (Object.hasOwn(integers, token) ? integers[token] : token));
}
