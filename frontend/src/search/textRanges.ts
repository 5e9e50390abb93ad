/**
 * Text pieces the search views highlight: the match of a content-search line and the occurrences
 * of the quick-open query in a path.
 */

/** A run of text, marked when it is highlighted. */
export type TextPiece = { text: string; hit: boolean };

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/**
 * The UTF-16 offset in `text` of a column counted in Unicode scalar values, as the core counts
 * them; a column past the end gives the text's length.
 */
export function utf16Offset(text: string, scalars: number): number {
  let offset = 0;
  for (let n = 0; n < scalars && offset < text.length; n++) {
    const pair = isHigh(text.charCodeAt(offset)) && offset + 1 < text.length && isLow(text.charCodeAt(offset + 1));
    offset += pair ? 2 : 1;
  }
  return offset;
}

/** Characters of a line shown before its match when the line is cut so that the match shows. */
export const MATCH_LEAD = 16;

/**
 * The line around its match; both columns (in scalar values) are clamped to the text. A match further
 * in than `MATCH_LEAD` characters would be cut off a row that shows the line from its start (a long
 * line, a narrow side bar), so the line is shown from a little before it, after an ellipsis.
 */
export function matchPieces(text: string, colStart: number, colEnd: number): TextPiece[] {
  const start = utf16Offset(text, colStart);
  const end = Math.max(start, utf16Offset(text, colEnd));
  const from = lineCut(text, start);
  if (from === 0) return pieces(text, [[start, end]]);
  return [{ text: "…", hit: false }, ...pieces(text.slice(from), [[start - from, end - from]])];
}

const COMBINING = /^\p{M}/u;

/** Where a line is cut to show the match at `start`: `MATCH_LEAD` characters before it, never inside one. */
function lineCut(text: string, start: number): number {
  let at = start;
  for (let n = 0; n < MATCH_LEAD && at > 0; n++)
    at -= at >= 2 && isLow(text.charCodeAt(at - 1)) && isHigh(text.charCodeAt(at - 2)) ? 2 : 1;
  while (at > 0 && COMBINING.test(text.slice(at, at + 1))) at -= 1;
  return at;
}

const REGEX_SYNTAX = /[\\^$.*+?()[\]{}|/]/g;

/** `text` with every case-insensitive occurrence of `query` marked, found left to right without overlaps. */
export function queryPieces(text: string, query: string): TextPiece[] {
  if (query === "") return pieces(text, []);
  const pattern = new RegExp(query.replace(REGEX_SYNTAX, "\\$&"), "giu");
  return pieces(
    text,
    [...text.matchAll(pattern)].map((m) => [m.index, m.index + m[0].length] as [number, number]),
  );
}

function pieces(text: string, ranges: Array<[number, number]>): TextPiece[] {
  const out: TextPiece[] = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) out.push({ text: text.slice(at, start), hit: false });
    if (end > start) out.push({ text: text.slice(start, end), hit: true });
    at = end;
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), hit: false });
  return out;
}
