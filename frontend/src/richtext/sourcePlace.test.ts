import { getSchema } from "@tiptap/core";
import { describe, expect, it, vi } from "vitest";
import { readMarkdown } from "../markdown/parse";
import { markdownExtensions } from "./extensions";
import { loadMarkdown } from "./document";
import { placeOfSource } from "./sourcePlace";
import type { TextPlace } from "../services/textPlace";
import { GROUP_SIZE } from "./blockGroups";

// Node 20 has no navigator; the key bindings ask it for the platform.
if (typeof navigator === "undefined")
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "node", maxTouchPoints: 0 });

const MARKDOWN = [
  "# Zebra title", // 0
  "",
  "Some **bold** zebra words, a zebra,", // 2
  "then another zebra.", // 3
  "",
  "- a list item with zebra", // 5
  "- and a *zebra* in the second", // 6
  "",
  "```python", // 8
  "z = 'zebra in code'", // 9
  "```",
  "",
  "See [the zebra](zebra.md) and a zebra &amp; more.", // 12
  "",
].join("\n");

/** The selected text, and the text from the selection's start to the end of its textblock. */
function shown(markdown: string, place: TextPlace, groupBlocks = false): [string, string] {
  const schema = getSchema(markdownExtensions({ documentPath: () => null, groupBlocks }));
  const read = readMarkdown(markdown);
  const doc = schema.nodeFromJSON(loadMarkdown(schema, read).doc);
  const { from, to } = placeOfSource(doc, read, place);
  const $from = doc.resolve(from);
  return [doc.textBetween(from, to), $from.parent.textBetween($from.parentOffset, $from.parent.content.size)];
}

describe("the place of a Markdown search match in the rich text", () => {
  it.each<[string, TextPlace, string, string]>([
    ["a heading's word, its marks left out", { line: 0, character: 2, end: 7 }, "Zebra", "Zebra title"],
    [
      "a word after bold text",
      { line: 2, character: 14, end: 19 },
      "zebra",
      "zebra words, a zebra, then another zebra.",
    ],
    [
      "a part of a bold word",
      { line: 2, character: 8, end: 11 },
      "old",
      "old zebra words, a zebra, then another zebra.",
    ],
    ["the same word again on the line", { line: 2, character: 29, end: 34 }, "zebra", "zebra, then another zebra."],
    ["a paragraph's second line", { line: 3, character: 13, end: 18 }, "zebra", "zebra."],
    ["a list's first item", { line: 5, character: 19, end: 24 }, "zebra", "zebra"],
    ["a word in emphasis in a list's second item", { line: 6, character: 9, end: 14 }, "zebra", "zebra in the second"],
    ["a line of fenced code", { line: 9, character: 5, end: 10 }, "zebra", "zebra in code'"],
    ["a word after a link whose address holds it too", { line: 12, character: 32, end: 37 }, "zebra", "zebra & more."],
    ["a bare place: the caret before its word", { line: 3, character: 13 }, "", "zebra."],
    [
      "a match in Markdown the rich text does not show: the block's start",
      { line: 12, character: 39, end: 42 },
      "",
      "See the zebra and a zebra & more.",
    ],
    [
      "a blank line: the block before, at its start",
      { line: 4, character: 0, end: 0 },
      "",
      "Some bold zebra words, a zebra, then another zebra.",
    ],
    ["a line past the end: the last block", { line: 99, character: 0 }, "", "See the zebra and a zebra & more."],
    ["a character past the line's end: clamped to it", { line: 0, character: 99, end: 120 }, "", "Zebra title"],
  ])("%s", (_name, place, selected, rest) => {
    expect(shown(MARKDOWN, place)).toEqual([selected, rest]);
  });

  it("finds a match, and a blank line's block, in a later group of a long document's tab", () => {
    const blocks = Array.from({ length: GROUP_SIZE * 2 + 5 }, (_, i) => `Paragraph ${i} with a zebra.`);
    const markdown = blocks.join("\n\n") + "\n";
    const line = (GROUP_SIZE + 3) * 2;
    expect(shown(markdown, { line, character: 21, end: 26 }, true)).toEqual(["zebra", "zebra."]);
    expect(shown(markdown, { line: line + 1, character: 0 }, true)).toEqual([
      "",
      `Paragraph ${GROUP_SIZE + 3} with a zebra.`,
    ]);
  });
});
