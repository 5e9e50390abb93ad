/** The line endings of texts from other tools (cell sources, files), kept as they were written. */
import { EditorState, type Extension } from "@codemirror/state";

/** "\r\n" when every line end of `text` is CRLF (and there is one), else "\n". */
export function lineEndOf(text: string): "\n" | "\r\n" {
  return /\r\n/.test(text) && !/(^|[^\r])\n|\r(?!\n)/.test(text) ? "\r\n" : "\n";
}

/**
 * The line separator a code editor opened on `text` needs to give its bytes back: the editor's
 * default splits at any of "\r\n", "\r" and "\n" and joins with "\n", which would rewrite every line
 * end of a file with mixed ones. With a single separator, a stray "\r" stays a character of its line.
 */
export function keptLineEnds(text: string): Extension {
  return text.includes("\r") ? EditorState.lineSeparator.of(lineEndOf(text)) : [];
}

/** A text edited where every line end reads as "\n" (a text area's value), given the line end `end` again. */
export function withLineEnd(text: string, end: "\n" | "\r\n"): string {
  return end === "\n" ? text : text.replace(/\r?\n/g, end);
}
