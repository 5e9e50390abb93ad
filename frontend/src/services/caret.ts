/**
 * Where the caret stood in an editor that is drawn anew over a text read again, and where it goes in
 * the new text: in code and plain text (a raw cell's), the same line and column, clamped to the new
 * lines (a line edited elsewhere in the file does not move it); in rich text, the same position
 * clamped to the new length and moved to the nearest place that holds text.
 */
import { Text, type EditorState as CodeState } from "@codemirror/state";
import { TextSelection, type EditorState as ProseState, type Selection } from "@tiptap/pm/state";
import type { Node } from "@tiptap/pm/model";

/** A line (from 1) and a column (from 0) of a code text. */
type LinePoint = { line: number; column: number };

/** The selection of a code editor, by lines and columns. */
export type CodeCaret = { kind: "code"; anchor: LinePoint; head: LinePoint };
/** The selection of a rich-text editor, by document positions. */
export type ProseCaret = { kind: "prose"; anchor: number; head: number };
export type Caret = CodeCaret | ProseCaret;

export function codeCaret(state: CodeState): CodeCaret {
  const { anchor, head } = state.selection.main;
  return caretIn(state.doc, anchor, head);
}

/** The selection `caret` names in `doc`; a caret from rich text puts it at the start. */
export function codeSelection(doc: Text, caret: Caret): { anchor: number; head: number } {
  if (caret.kind !== "code") return { anchor: 0, head: 0 };
  const offset = ({ line, column }: LinePoint) => {
    const at = doc.line(Math.min(Math.max(line, 1), doc.lines));
    return at.from + Math.min(Math.max(column, 0), at.length);
  };
  return { anchor: offset(caret.anchor), head: offset(caret.head) };
}

/** A text field's selection: its offsets, and the end the user moves (its direction). */
export type FieldSelection = { start: number; end: number; direction: "forward" | "backward" };

/** The selection of a plain-text field holding `value`, by lines and columns, as a code editor's is kept. */
export function textCaret(value: string, { start, end, direction }: FieldSelection): CodeCaret {
  const backward = direction === "backward";
  return caretIn(textOf(value), backward ? end : start, backward ? start : end);
}

/** The selection `caret` names in a field holding `value`; a caret from rich text puts it at the start. */
export function textSelection(value: string, caret: Caret): FieldSelection {
  const { anchor, head } = codeSelection(textOf(value), caret);
  return {
    start: Math.min(anchor, head),
    end: Math.max(anchor, head),
    direction: head < anchor ? "backward" : "forward",
  };
}

function textOf(value: string): Text {
  return Text.of(value.split("\n"));
}

function caretIn(doc: Text, anchor: number, head: number): CodeCaret {
  const point = (pos: number): LinePoint => {
    const line = doc.lineAt(pos);
    return { line: line.number, column: pos - line.from };
  };
  return { kind: "code", anchor: point(anchor), head: point(head) };
}

export function proseCaret(state: ProseState): ProseCaret {
  const { anchor, head } = state.selection;
  return { kind: "prose", anchor, head };
}

/** The selection `caret` names in `doc`; a caret from code puts it at the start. */
export function proseSelection(doc: Node, caret: Caret): Selection {
  if (caret.kind !== "prose") return TextSelection.atStart(doc);
  const at = (pos: number) => doc.resolve(Math.min(Math.max(pos, 0), doc.content.size));
  return TextSelection.between(at(caret.anchor), at(caret.head));
}
