/** The line endings of cell sources from other tools, kept as they were written. */

/** "\r\n" when every line end of `text` is CRLF (and there is one), else "\n". */
export function lineEndOf(text: string): "\n" | "\r\n" {
  return /\r\n/.test(text) && !/(^|[^\r])\n|\r(?!\n)/.test(text) ? "\r\n" : "\n";
}
