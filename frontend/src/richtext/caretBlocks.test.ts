import { describe, expect, test } from "vitest";
import { getSchema } from "@tiptap/core";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { splitBlock } from "@tiptap/pm/commands";
import { markdownExtensions } from "./extensions";
import { loadMarkdown } from "./document";
import { caretBlocksPlugin } from "./caretBlocks";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));

/** A document of three paragraphs, "one", "two" and "three", with the caret at the end of "one". */
function start(): EditorState {
  const doc = schema.nodeFromJSON(loadMarkdown(schema, "one\n\ntwo\n\nthree\n").doc);
  return EditorState.create({ doc, plugins: [caretBlocksPlugin], selection: TextSelection.create(doc, 4) });
}

/** The text of each top-level block that is always drawn. */
function marked(state: EditorState): string[] {
  const set = caretBlocksPlugin.getState(state)!;
  return set.find().map((d) => state.doc.nodeAt(d.from)!.textContent || "(empty)");
}

/** Where a position's text is, by the paragraph's text and an offset in it. */
function at(state: EditorState, text: string, offset: number): number {
  let found = -1;
  state.doc.forEach((node, pos) => void (node.textContent === text && (found = pos + 1 + offset)));
  return found;
}

const select = (s: EditorState, anchor: [string, number], head = anchor): Transaction =>
  s.tr.setSelection(TextSelection.create(s.doc, at(s, ...anchor), at(s, ...head)));

describe("the blocks drawn always for the caret", () => {
  test.each<[string, (s: EditorState) => EditorState, string[]]>([
    ["at the start, the caret's block", (s) => s, ["one"]],
    // Moving the selection alone leaves the drawn blocks as they were.
    ["the caret moved into another block", (s) => s.apply(select(s, ["three", 2])), ["one"]],
    ["a selection across two blocks", (s) => s.apply(select(s, ["two", 0], ["three", 5])), ["one"]],
    [
      "typing in another block",
      (s) => {
        const moved = s.apply(select(s, ["three", 5]));
        return moved.apply(moved.tr.insertText("!"));
      },
      ["three!"],
    ],
    [
      "Enter: the new empty block",
      (s) => {
        let next = s;
        splitBlock(s, (tr) => (next = s.apply(tr)));
        return next;
      },
      ["(empty)"],
    ],
    [
      "an edit with a selection across two blocks",
      (s) => {
        const moved = s.apply(select(s, ["one", 1], ["three", 2]));
        return moved.apply(moved.tr.addMark(moved.selection.from, moved.selection.to, schema.marks.bold.create()));
      },
      ["one", "three"],
    ],
  ])("%s", (_name, act, expected) => {
    expect(marked(act(start()))).toEqual(expected);
  });
});
