import { describe, expect, it } from "vitest";
import { getSchema } from "@tiptap/core";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { CellSelection } from "@tiptap/pm/tables";
import { markdownExtensions } from "../extensions";
import { loadMarkdown, writeMarkdown } from "../document";
import { duplicateColumn, duplicateRow, moveColumn, moveRow, sortByColumn } from "./tableOps";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));

const TABLE = "| Name | Qty | Note |\n| --- | --- | --- |\n| pear | 2 | b |\n| Apple | 10 | a |\n| fig | 1 | c |\n";

/** The state with the cursor in the cell holding `text` (the first such cell). */
function stateAt(md: string, text: string): EditorState {
  const doc = schema.nodeFromJSON(loadMarkdown(schema, md).doc);
  let at = -1;
  doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text === text) at = pos;
    return at < 0;
  });
  if (at < 0) throw new Error("no cell holds " + text);
  return EditorState.create({ doc, selection: TextSelection.create(doc, at) });
}

/** The Markdown after the operation; read again, the document must be the one written. */
function after(state: EditorState, op: (s: EditorState) => Transaction | null): string | null {
  const tr = op(state);
  if (!tr) return null;
  const written = writeMarkdown(tr.doc.toJSON(), null);
  expect(loadMarkdown(schema, written).doc).toEqual(tr.doc.toJSON());
  return written;
}

const table = (...rows: string[]) => [rows[0], "| --- | --- | --- |", ...rows.slice(1)].join("\n") + "\n";

describe("table operations", () => {
  it.each([
    [
      "move row up",
      "Apple",
      (s: EditorState) => moveRow(s, -1),
      table("| Name | Qty | Note |", "| Apple | 10 | a |", "| pear | 2 | b |", "| fig | 1 | c |"),
    ],
    [
      "move row down",
      "pear",
      (s: EditorState) => moveRow(s, 1),
      table("| Name | Qty | Note |", "| Apple | 10 | a |", "| pear | 2 | b |", "| fig | 1 | c |"),
    ],
    ["move the last row down: nothing", "fig", (s: EditorState) => moveRow(s, 1), null],
    ["move the header row up: nothing", "Name", (s: EditorState) => moveRow(s, -1), null],
    [
      "move column right",
      "Qty",
      (s: EditorState) => moveColumn(s, 1),
      table("| Name | Note | Qty |", "| pear | b | 2 |", "| Apple | a | 10 |", "| fig | c | 1 |"),
    ],
    [
      "move column left",
      "Qty",
      (s: EditorState) => moveColumn(s, -1),
      table("| Qty | Name | Note |", "| 2 | pear | b |", "| 10 | Apple | a |", "| 1 | fig | c |"),
    ],
    ["move the first column left: nothing", "Name", (s: EditorState) => moveColumn(s, -1), null],
    [
      "sort A → Z, ignoring case, header first",
      "pear",
      (s: EditorState) => sortByColumn(s, false),
      table("| Name | Qty | Note |", "| Apple | 10 | a |", "| fig | 1 | c |", "| pear | 2 | b |"),
    ],
    [
      "sort Z → A",
      "Name",
      (s: EditorState) => sortByColumn(s, true),
      table("| Name | Qty | Note |", "| pear | 2 | b |", "| fig | 1 | c |", "| Apple | 10 | a |"),
    ],
    [
      "sort by another column",
      "Note",
      (s: EditorState) => sortByColumn(s, false),
      table("| Name | Qty | Note |", "| Apple | 10 | a |", "| pear | 2 | b |", "| fig | 1 | c |"),
    ],
    [
      "sort text of numbers as text",
      "Qty",
      (s: EditorState) => sortByColumn(s, false),
      table("| Name | Qty | Note |", "| fig | 1 | c |", "| Apple | 10 | a |", "| pear | 2 | b |"),
    ],
    [
      "duplicate row",
      "pear",
      duplicateRow,
      table("| Name | Qty | Note |", "| pear | 2 | b |", "| pear | 2 | b |", "| Apple | 10 | a |", "| fig | 1 | c |"),
    ],
    [
      "duplicate the header row",
      "Name",
      duplicateRow,
      table(
        "| Name | Qty | Note |",
        "| Name | Qty | Note |",
        "| pear | 2 | b |",
        "| Apple | 10 | a |",
        "| fig | 1 | c |",
      ),
    ],
  ])("%s", (_name, cell, op, expected) => {
    expect(after(stateAt(TABLE, cell), op)).toBe(expected);
  });

  it("duplicate column copies each row's cell right after it", () => {
    expect(after(stateAt(TABLE, "Note"), duplicateColumn)).toBe(
      "| Name | Qty | Note | Note |\n| --- | --- | --- | --- |\n| pear | 2 | b | b |\n| Apple | 10 | a | a |\n| fig | 1 | c | c |\n",
    );
  });

  // Markdown pads short rows when read; a table pasted as HTML can keep them.
  describe("rows shorter than the table", () => {
    const cell = (type: string, t: string) => ({
      type,
      content: [{ type: "paragraph", content: [{ type: "text", text: t }] }],
    });
    const row = (type: string, ...texts: string[]) => ({ type: "tableRow", content: texts.map((t) => cell(type, t)) });
    const doc = schema.nodeFromJSON({
      type: "doc",
      content: [
        {
          type: "table",
          content: [
            row("tableHeader", "H1", "H2", "H3"),
            row("tableCell", "zeta", "y", "x"),
            row("tableCell", "m"),
            row("tableCell", "b", "q"),
          ],
        },
      ],
    });
    const at = (text: string) => {
      let pos = -1;
      doc.descendants((n, p) => (pos < 0 && n.isText && n.text === text ? ((pos = p), false) : pos < 0));
      return EditorState.create({ doc, selection: TextSelection.create(doc, pos) });
    };
    const md = (tr: Transaction | null) => (tr ? writeMarkdown(tr.doc.toJSON(), null) : null);
    it.each([
      [
        "moving a column leaves rows too short alone",
        at("y"),
        (s: EditorState) => moveColumn(s, 1),
        "| H1 | H3 | H2 |\n| --- | --- | --- |\n| zeta | x | y |\n| m |\n| b | q |\n",
      ],
      [
        "sorting uses a short row's last cell",
        at("H3"),
        (s: EditorState) => sortByColumn(s, false),
        "| H1 | H2 | H3 |\n| --- | --- | --- |\n| m |\n| b | q |\n| zeta | y | x |\n",
      ],
      [
        "duplicating a column skips rows without it",
        at("H2"),
        duplicateColumn,
        "| H1 | H2 | H2 | H3 |\n| --- | --- | --- | --- |\n| zeta | y | y | x |\n| m |\n| b | q | q |\n",
      ],
    ])("%s", (_name, state, op, expected) => expect(md(op(state))).toBe(expected));
  });

  it("work on a whole-column selection as on the cursor's cell", () => {
    const s = stateAt(TABLE, "Qty");
    const column = EditorState.create({
      doc: s.doc,
      selection: CellSelection.colSelection(s.doc.resolve(s.selection.$from.before(s.selection.$from.depth - 1))),
    });
    expect(after(column, (x) => sortByColumn(x, true))).toBe(
      table("| Name | Qty | Note |", "| pear | 2 | b |", "| Apple | 10 | a |", "| fig | 1 | c |"),
    );
  });

  it("outside a table nothing happens", () => {
    const doc = schema.nodeFromJSON(loadMarkdown(schema, "Just text.\n").doc);
    const s = EditorState.create({ doc });
    expect([moveRow(s, 1), moveColumn(s, 1), sortByColumn(s, false), duplicateRow(s), duplicateColumn(s)]).toEqual([
      null,
      null,
      null,
      null,
      null,
    ]);
  });
});
