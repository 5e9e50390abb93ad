import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { keptLineEnds } from "./lineEnds";

/** Opens `text` as a code editor does, types "#" at the start of its second line, and gives the text back. */
function editSecondLine(text: string): string {
  const state = EditorState.create({ doc: text, extensions: keptLineEnds(text) });
  const from = state.doc.line(2).from;
  return state.update({ changes: { from, insert: "#" } }).state.sliceDoc();
}

describe("line ends of an edited file", () => {
  it.each([
    ["LF", "a\nb\nc\n", "a\n#b\nc\n"],
    ["CRLF", "a\r\nb\r\nc\r\n", "a\r\n#b\r\nc\r\n"],
    ["mixed CRLF and LF", "a\r\nb\nc\r\nd\n", "a\r\n#b\nc\r\nd\n"],
    ["a lone CR among LF", "a\nb\rc\n", "a\n#b\rc\n"],
  ])("%s: only the edit changes the bytes", (_name, text, saved) => {
    expect(editSecondLine(text)).toBe(saved);
  });

  it("an unedited mixed text comes back byte for byte", () => {
    const text = "x = 1\r\ny = 2\nz = 3\r\n";
    expect(EditorState.create({ doc: text, extensions: keptLineEnds(text) }).sliceDoc()).toBe(text);
  });
});
