/**
 * Places in a text file as a search in files reports them: a 0-based line, the UTF-16 character on
 * it and, for a match, the character where it ends on that line.
 */

/** A place in a file's text; `end`, on the same line, makes it a range. */
export type TextPlace = { line: number; character: number; end?: number };

/**
 * The offset in `text` of the place and the length of its range, both kept inside the place's line
 * (a line past the last is the last; a line's end is before its CR or LF).
 */
export function placeOffset(text: string, place: TextPlace): { offset: number; length: number } {
  let lineStart = 0;
  for (let line = 0; line < place.line; line++) {
    const end = text.indexOf("\n", lineStart);
    if (end < 0) break;
    lineStart = end + 1;
  }
  const feed = text.indexOf("\n", lineStart);
  let lineEnd = feed < 0 ? text.length : feed;
  if (lineEnd > lineStart && text[lineEnd - 1] === "\r") lineEnd--;
  const clamp = (n: number) => Math.min(Math.max(n, 0), lineEnd - lineStart);
  const character = clamp(place.character);
  return { offset: lineStart + character, length: Math.max(clamp(place.end ?? character) - character, 0) };
}
