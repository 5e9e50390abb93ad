/** The line endings of texts from other tools (cell sources, files), kept as they were written. */

/** "\r\n" when every line end of `text` is CRLF (and there is one), else "\n". */
export function lineEndOf(text: string): "\n" | "\r\n" {
  return /\r\n/.test(text) && !/(^|[^\r])\n|\r(?!\n)/.test(text) ? "\r\n" : "\n";
}

/** A text edited where every line end reads as "\n" (a text area's value), given the line end `end` again. */
export function withLineEnd(text: string, end: "\n" | "\r\n"): string {
  return end === "\n" ? text : text.replace(/\r?\n/g, end);
}
