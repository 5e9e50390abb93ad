import { describe, expect, it } from "vitest";
import { buildVirtualDocument, fromVirtual, projectCell, rangeFromVirtual, toVirtual } from "./projection";

describe("IPython line projection", () => {
  it.each([
    ["%matplotlib inline", 'get_ipython().run_line_magic("matplotlib", "inline")', true],
    ["%time   x = 1", 'get_ipython().run_line_magic("time", "x = 1")', true],
    ["    %load_ext autoreload", '    get_ipython().run_line_magic("load_ext", "autoreload")', true],
    ["!ls -la", 'get_ipython().system("ls -la")', true],
    ['  !pip install "x<2"', '  get_ipython().system("pip install \\"x<2\\"")', true],
    ["files = !ls *.py", 'files = get_ipython().getoutput("ls *.py")', true],
    ["d['k'] =  !echo hi", "d['k'] = get_ipython().getoutput(\"echo hi\")", true],
    ["?os.path", 'get_ipython().run_line_magic("pinfo", "os.path")', true],
    ["??os", 'get_ipython().run_line_magic("pinfo2", "os")', true],
    ["os.path?", 'get_ipython().run_line_magic("pinfo", "os.path")', true],
    ["len??", 'get_ipython().run_line_magic("pinfo2", "len")', true],
    ["x = 1", "x = 1", false],
    ["a != b", "a != b", false],
    ["print('%d' % 3)", "print('%d' % 3)", false],
    ["# %magic in a comment", "# %magic in a comment", false],
    ["x = y ? z", "x = y ? z", false],
    ["%%time", "%%time", false],
    ["", "", false],
  ])("%s", (raw, transformed, synthetic) => {
    // A cell magic only counts on a cell's first line: these rows stand on the second.
    const [, line] = projectCell("pass\n" + raw, "python");
    expect(line).toEqual({ raw, transformed, synthetic });
  });

  it("turns a cell magic's first line into one call and its body into comments, keeping empty lines", () => {
    expect(projectCell("%%bash  -e\necho hi\n\nls", "python")).toEqual([
      { raw: "%%bash  -e", transformed: 'get_ipython().run_cell_magic("bash", "-e", "")', synthetic: true },
      { raw: "echo hi", transformed: "# zarvo: cell magic body", synthetic: true },
      { raw: "", transformed: "", synthetic: false },
      { raw: "ls", transformed: "# zarvo: cell magic body", synthetic: true },
    ]);
  });

  it("leaves lines of other languages alone", () => {
    expect(projectCell("%foo\n!bar", "r").map((l) => l.synthetic)).toEqual([false, false]);
  });
});

describe("virtual notebook document", () => {
  const cells = [
    { uri: "cell#a", languageId: "python", text: "import os\n%ls\nos.pa" },
    { uri: "cell#b", languageId: "python", text: "s = '😀x'" },
    { uri: "cell#c", languageId: "python", text: "" },
  ];
  const doc = buildVirtualDocument("file:///n.ipynb.zarvo.py", "python", cells, null);

  it("joins the cells with one empty line between them", () => {
    expect(doc.value).toBe('import os\nget_ipython().run_line_magic("ls", "")\nos.pa\n\ns = \'😀x\'\n\n');
    expect(doc.cells.map((c) => c.startLine)).toEqual([0, 4, 6]);
    expect(doc.version).toBe(0);
  });

  it("raises the version only when the joined text changes", () => {
    const same = buildVirtualDocument(doc.uri, "python", cells, doc);
    expect(same.version).toBe(0);
    const changed = buildVirtualDocument(doc.uri, "python", [{ ...cells[0], text: "import sys" }, cells[1]], doc);
    expect(changed.version).toBe(1);
  });

  it.each([
    ["first cell", "cell#a", { line: 2, character: 5 }, { line: 2, character: 5 }],
    ["character clamped to the line", "cell#a", { line: 0, character: 99 }, { line: 0, character: 9 }],
    ["second cell after the separator", "cell#b", { line: 0, character: 4 }, { line: 4, character: 4 }],
    // The emoji is two UTF-16 code units: the character after it is 7 on both sides.
    ["after a surrogate pair", "cell#b", { line: 0, character: 7 }, { line: 4, character: 7 }],
    ["a magic line has no position", "cell#a", { line: 1, character: 1 }, null],
    ["past the cell's lines", "cell#b", { line: 3, character: 0 }, null],
    ["an unknown cell", "cell#z", { line: 0, character: 0 }, null],
  ])("cell to document: %s", (_name, uri, pos, expected) => {
    expect(toVirtual(doc, uri, pos)).toEqual(expected);
  });

  it.each([
    ["first cell", { line: 2, character: 3 }, { uri: "cell#a", position: { line: 2, character: 3 } }],
    ["separator line between cells", { line: 3, character: 0 }, null],
    ["synthetic magic line", { line: 1, character: 2 }, null],
    ["second cell", { line: 4, character: 6 }, { uri: "cell#b", position: { line: 0, character: 6 } }],
    [
      "character clamped to the raw line",
      { line: 4, character: 50 },
      { uri: "cell#b", position: { line: 0, character: 9 } },
    ],
    ["empty last cell", { line: 6, character: 0 }, { uri: "cell#c", position: { line: 0, character: 0 } }],
    ["past the end", { line: 9, character: 0 }, null],
  ])("document to cell: %s", (_name, pos, expected) => {
    expect(fromVirtual(doc, pos)).toEqual(expected);
  });

  it("maps a range only when both ends fall in the same cell", () => {
    expect(rangeFromVirtual(doc, { start: { line: 2, character: 0 }, end: { line: 2, character: 2 } })).toEqual({
      uri: "cell#a",
      range: { start: { line: 2, character: 0 }, end: { line: 2, character: 2 } },
    });
    expect(rangeFromVirtual(doc, { start: { line: 2, character: 0 }, end: { line: 4, character: 1 } })).toBeNull();
    expect(rangeFromVirtual(doc, { start: { line: 3, character: 0 }, end: { line: 3, character: 0 } })).toBeNull();
  });
});
