import { describe, expect, it } from "vitest";
import { cellOfFilePlace } from "./filePlace";
import { parseNotebook } from "./parse";
import { serializeNotebook } from "./serialize";

/** A notebook as another tool writes it: indented, each source line a string of a list. */
const NOTEBOOK = {
  cells: [
    { cell_type: "markdown", id: "intro", metadata: {}, source: ["# Café notes\n", "\n", "About a zebra."] },
    {
      cell_type: "code",
      id: "calc",
      metadata: { tags: ["okapi"] },
      source: ["path = 'C:\\\\tmp\\t'\n", 'say = "\\"hi\\" lynx"\n', "print(say)"],
      outputs: [{ output_type: "stream", name: "stdout", text: ["a giraffe\n"] }],
      execution_count: 1,
    },
    { cell_type: "raw", id: "notes", metadata: {}, source: "é quagga" },
  ],
  metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" }, note: "pangolin" },
  nbformat: 4,
  nbformat_minor: 5,
};

const theirs = JSON.stringify(NOTEBOOK, null, 1) + "\n";
/** Our writer's layout: a source as one string. */
const ours = (() => {
  const read = parseNotebook(theirs);
  if (!read.ok) throw new Error(read.error);
  return serializeNotebook(read.model, read.meta, read.outputs);
})();
/** All on one line, non-ASCII escaped, as some writers do. */
const escaped = JSON.stringify(NOTEBOOK).replace(
  /[^\x00-\x7f]/g,
  (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
);

/** The place of the first line holding `word`, at its first occurrence there, as a search in files reports it. */
function placeOf(text: string, word: string) {
  const lines = text.split("\n");
  const line = lines.findIndex((l) => l.includes(word));
  const character = lines[line].indexOf(word);
  return { line, character, end: character + word.length };
}

/** The source of the cell found, as the notebook holds it. */
const sourceOf = (index: number) => [NOTEBOOK.cells[index].source].flat().join("");

describe("the cell holding a place in a notebook's file", () => {
  const layouts: Array<[string, string]> = [
    ["another tool's layout", theirs],
    ["our writer's layout", ours],
    ["one escaped line", escaped],
  ];
  it.each(layouts)("in %s", (_name, text) => {
    const found = (word: string) => {
      const place = cellOfFilePlace(text, placeOf(text, word));
      if (!place?.source) return place && { index: place.index, id: place.id, source: null };
      return {
        index: place.index,
        id: place.id,
        source: sourceOf(place.index).slice(place.source.from, place.source.to),
      };
    };
    // In a source, after escapes and on a later line: the match itself.
    expect(found("zebra")).toEqual({ index: 0, id: "intro", source: "zebra" });
    expect(found("lynx")).toEqual({ index: 1, id: "calc", source: "lynx" });
    expect(found("say")).toEqual({ index: 1, id: "calc", source: "say" });
    expect(found("quagga")).toEqual({ index: 2, id: "notes", source: "quagga" });
    // In a cell's output or metadata: the cell, no place in its source.
    expect(found("giraffe")).toEqual({ index: 1, id: "calc", source: null });
    expect(found("okapi")).toEqual({ index: 1, id: "calc", source: null });
    // Outside every cell.
    expect(found("pangolin")).toBeNull();
  });

  it.each<[string, string, unknown]>([
    ["a file that is not JSON", "{ not json", null],
    ["a file without cells", '{"metadata": {"zebra": 1}}', null],
    [
      "a byte-order mark before the JSON: the search counts after it",
      "\ufeff" + JSON.stringify({ cells: [{ cell_type: "raw", id: "r", metadata: {}, source: "zebra" }] }),
      { index: 0, id: "r", source: { from: 0, to: 5 } },
    ],
    [
      "an id two cells share: by index only",
      JSON.stringify({
        cells: [
          { cell_type: "raw", id: "same", metadata: {}, source: "x" },
          { cell_type: "raw", id: "same", metadata: {}, source: "zebra" },
        ],
      }),
      { index: 1, id: null, source: { from: 0, to: 5 } },
    ],
  ])("%s", (_name, text, expected) => {
    const body = text.replace(/^\ufeff/, "");
    const at = body.indexOf("zebra");
    expect(cellOfFilePlace(text, { line: 0, character: at, end: at + 5 })).toEqual(expected);
  });
});
