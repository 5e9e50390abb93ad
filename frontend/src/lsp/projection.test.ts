import { describe, expect, it } from "vitest";
import {
  buildVirtualDocument,
  fromVirtual,
  projectCell,
  rangeFromVirtual,
  toVirtual,
  type VirtualDocument,
} from "./projection";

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

describe("virtual document rebuilt after an edit", () => {
  const uri = "file:///n.ipynb.zarvo.py";
  const base = [
    { uri: "cell#a", languageId: "python", text: "import os\n%matplotlib inline\nx = os.path.join('a', 'b')" },
    { uri: "cell#b", languageId: "python", text: "%%bash -e\necho hi\n\nls" },
    { uri: "cell#c", languageId: "python", text: "def f(y):\n    !ls\n    return y\n\nf(1)" },
    { uri: "cell#d", languageId: "python", text: "s = '😀x'\nprint(s)" },
    { uri: "cell#e", languageId: "python", text: "" },
  ];
  type Cells = typeof base;
  const text = (cells: Cells, at: number, edit: (t: string) => string) =>
    cells.map((c, i) => (i === at ? { ...c, text: edit(c.text) } : c));

  /** Every mapping a position can take, both ways, over every line and a few characters past each end. */
  function mappings(doc: VirtualDocument) {
    const lines = doc.value.split("\n").length + 2;
    const fromDoc = [];
    for (let line = -1; line < lines; line++)
      for (const character of [0, 1, 7, 99]) fromDoc.push(fromVirtual(doc, { line, character }));
    const toDoc = doc.cells.flatMap((c) =>
      [...c.lines.keys(), c.lines.length].flatMap((line) =>
        [0, 2, 8, 99].map((character) => toVirtual(doc, c.uri, { line, character })),
      ),
    );
    return { fromDoc, toDoc };
  }

  function expectSameAsFullRebuild(before: Cells, after: Cells) {
    const previous = buildVirtualDocument(uri, "python", before, null);
    const rebuilt = buildVirtualDocument(uri, "python", after, previous);
    const full = buildVirtualDocument(uri, "python", after, null);
    expect({ ...rebuilt, version: 0 }).toEqual(full);
    expect(rebuilt.version).toBe(previous.version + (full.value === previous.value ? 0 : 1));
    expect(mappings(rebuilt)).toEqual(mappings(full));
    return { previous, rebuilt, full };
  }

  it.each<[string, (cells: Cells) => Cells]>([
    ["a character typed in one cell", (c) => text(c, 0, (t) => t + "\nos.pa")],
    [
      "a line inserted in the middle of a cell",
      (c) => text(c, 2, (t) => t.replace("    return", "    z = 2\n    return")),
    ],
    ["lines deleted from a cell", (c) => text(c, 2, (t) => t.replace("    !ls\n    return y\n", ""))],
    [
      "a multi-line paste across projected lines",
      (c) => text(c, 0, (t) => t.replace("\n%matplotlib", "\n!pip list\n%time")),
    ],
    ["a line becoming a magic", (c) => text(c, 3, (t) => t.replace("print(s)", "%who"))],
    ["a magic becoming code", (c) => text(c, 0, (t) => t.replace("%matplotlib inline", "matplotlib = 1"))],
    ["a cell magic appearing on the first line", (c) => text(c, 2, (t) => "%%time\n" + t)],
    ["a cell magic removed", (c) => text(c, 1, (t) => t.replace("%%bash -e\n", ""))],
    ["a cell magic's body edited", (c) => text(c, 1, (t) => t + "\npwd")],
    ["a keystroke that leaves the projection as it was", (c) => text(c, 0, (t) => t.replace("inline", " inline"))],
    ["an edit after a surrogate pair", (c) => text(c, 3, (t) => t.replace("x'", "xy'"))],
    ["an empty cell filled", (c) => text(c, 4, () => "import sys\n?sys")],
    ["a cell emptied", (c) => text(c, 0, () => "")],
    ["a cell inserted first", (c) => [{ uri: "cell#n", languageId: "python", text: "!date" }, ...c]],
    [
      "a cell inserted in the middle",
      (c) => [...c.slice(0, 2), { uri: "cell#n", languageId: "python", text: "a = 1\nb = 2" }, ...c.slice(2)],
    ],
    ["a cell appended", (c) => [...c, { uri: "cell#n", languageId: "python", text: "%%html\n<b>" }]],
    ["a cell deleted", (c) => [...c.slice(0, 1), ...c.slice(2)]],
    ["two cells swapped", (c) => [c[2], c[1], c[0], c[3], c[4]]],
    ["a cell moved to the end", (c) => [...c.slice(1), c[0]]],
    ["a cell edited and another deleted", (c) => text(c, 3, (t) => t + "\n!ls").filter((x) => x.uri !== "cell#b")],
    ["a cell's language changed", (c) => c.map((x) => (x.uri === "cell#c" ? { ...x, languageId: "r" } : x))],
    ["every cell replaced", () => [{ uri: "cell#z", languageId: "python", text: "%env A=1\n" }]],
    ["no cells left", () => []],
    ["nothing changed", (c) => c.map((x) => ({ ...x }))],
  ])("%s: the same document and mappings as a full rebuild", (_name, edit) => {
    expectSameAsFullRebuild(base, edit(base));
  });

  it("keeps the previous document when nothing changed, and a new one for a change that keeps the text", () => {
    const { previous, rebuilt } = expectSameAsFullRebuild(base, base);
    expect(rebuilt).toBe(previous);
    const spaced = expectSameAsFullRebuild(
      base,
      text(base, 0, (t) => t.replace("inline", " inline")),
    );
    expect([spaced.rebuilt.version, spaced.rebuilt.cells[0].text]).toEqual([
      0,
      base[0].text.replace("inline", " inline"),
    ]);
  });

  it("rebuilds every cell when the document's language changes", () => {
    const python = buildVirtualDocument(uri, "python", base, null);
    const r = buildVirtualDocument(uri, "r", base, python);
    expect({ ...r, version: 0 }).toEqual(buildVirtualDocument(uri, "r", base, null));
    expect(r.cells.every((c) => c.lines.every((l) => !l.synthetic))).toBe(true);
    expect(r.version).toBe(1);
  });

  it("stays equal to a full rebuild over a long run of mixed edits, each from the last", () => {
    // A fixed pseudo-random sequence: the same run every time.
    let seed = 7;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const pieces = ["a", "\n", "%", "!", "?", " ", "%%time\n", "😀", "x = !ls\n", "\n\n", "os.path?", "  "];
    let cells = base;
    let doc = buildVirtualDocument(uri, "python", cells, null);
    let fresh = 0;
    for (let step = 0; step < 400; step++) {
      const at = next(cells.length || 1);
      const kind = next(10);
      if (cells.length === 0 || kind === 0)
        cells = [...cells.slice(0, at), { uri: `cell#${fresh++}`, languageId: "python", text: "" }, ...cells.slice(at)];
      else if (kind === 1) cells = cells.filter((_, i) => i !== at);
      else if (kind === 2) cells = [...cells.slice(at), ...cells.slice(0, at)];
      else if (kind === 3) cells = text(cells, at, (t) => t.slice(0, next(t.length + 1)) + t.slice(next(t.length + 1)));
      else
        cells = text(cells, at, (t) => {
          const cut = next(t.length + 1);
          return t.slice(0, cut) + pieces[next(pieces.length)] + t.slice(cut);
        });
      const rebuilt = buildVirtualDocument(uri, "python", cells, doc);
      const full = buildVirtualDocument(uri, "python", cells, null);
      expect({ ...rebuilt, version: 0 }, `step ${step}`).toEqual(full);
      expect(rebuilt.version).toBe(doc.version + (full.value === doc.value ? 0 : 1));
      expect(mappings(rebuilt), `step ${step}`).toEqual(mappings(full));
      doc = rebuilt;
    }
  });
});
