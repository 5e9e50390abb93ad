/**
 * What a cell draws of its outputs: consecutive outputs of one stream as one continuous text, with
 * carriage returns and backspaces applied as a terminal applies them (a progress bar redraws its
 * line), every other output on its own. The stored outputs stay as they arrived.
 */
import type { KeptOutput } from "../model";
import { SILENT_ESCAPE } from "./ansi";

export type DrawnOutput =
  | { kind: "stream"; name: string; text: string; key: string; start: number }
  | { kind: "output"; output: KeptOutput; key: string };

/**
 * The drawn items of the first `length` outputs; keys name the outputs each item covers, `start`
 * the first output of a stream's run, which stays while the run grows.
 */
export function drawnOutputs(list: readonly KeptOutput[], length: number): DrawnOutput[] {
  const items: DrawnOutput[] = [];
  let i = 0;
  while (i < length) {
    const output = list[i];
    if (output.type !== "stream") {
      items.push({ kind: "output", output, key: `o${i}` });
      i++;
      continue;
    }
    const start = i;
    const parts: string[] = [];
    while (i < length && list[i].type === "stream" && (list[i] as typeof output).name === output.name) {
      parts.push((list[i] as typeof output).text);
      i++;
    }
    items.push({ kind: "stream", name: output.name, text: terminalText(parts.join("")), key: `s${start}-${i}`, start });
  }
  return items;
}

/** One character of output, or an escape sequence, which takes no column. */
const TOKEN = new RegExp(`\\x1b\\[[0-9;?]*[A-Za-z]|${SILENT_ESCAPE.source}|[\\s\\S]`, "gu");

/**
 * The text a terminal would show: "\r" returns to the start of the line and later characters
 * overwrite it, "\b" steps back one column, "\r\n" is a line break. Colour sequences stay with the
 * character they precede.
 */
export function terminalText(text: string): string {
  if (!/[\r\b]/.test(text)) return text;
  const lines: string[] = [];
  let line: string[] = [];
  let column = 0;
  let escapes = "";
  const endLine = () => {
    lines.push(line.join("") + escapes);
    line = [];
    column = 0;
    escapes = "";
  };
  for (const [token] of text.matchAll(TOKEN)) {
    if (token === "\n") endLine();
    else if (token === "\r") column = 0;
    else if (token === "\b") column = Math.max(0, column - 1);
    else if (token.length > 1) escapes += token;
    else {
      line[column] = escapes + token;
      escapes = "";
      column++;
    }
  }
  const last = line.join("") + escapes;
  return lines.length ? lines.join("\n") + "\n" + last : last;
}

/** About how many characters of a long stream are laid out together. */
const PIECE = 16_384;

/**
 * A stream's text cut after line ends into pieces of about `size` characters. A cut depends only
 * on the text before it, so the pieces of a growing text stay what they were and only the last
 * one changes: the browser lays out what arrived, not the whole text again.
 */
export function textPieces(text: string, size = PIECE): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > size) {
    const cut = text.indexOf("\n", from + size - 1);
    if (cut < 0 || cut === text.length - 1) break;
    pieces.push(text.slice(from, cut + 1));
    from = cut + 1;
  }
  pieces.push(text.slice(from));
  return pieces;
}
