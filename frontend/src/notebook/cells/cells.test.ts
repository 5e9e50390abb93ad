import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { codeCell, markdownCell, rawCell, rawText, type Cell, type CellKind, type MarkdownCell } from "../model";
import { parseNotebook } from "../format/parse";
import { serializeNotebook } from "../format/serialize";
import { cellMarkdown, editedMarkdownCell, splitMarkdownCell } from "../format/markdownCell";
import {
  clearCellClipboard,
  convertCellTo,
  copyCell,
  cutCell,
  deleteCell,
  focusCellDown,
  focusCellUp,
  insertCellAbove,
  insertCellBelow,
  mergeCellDown,
  moveCellDown,
  moveCellUp,
  pasteCell,
  splitCell,
  cellText,
  insertCodeCellBetween,
  markdownFromText,
  type CellOperation,
  type CellState,
} from "./operations";
import { DoublePress, notebookAction, type KeyPress } from "./keys";
import { NotebookEditor, TYPING_GROUP_MS } from "./editor";

const code = (id: string, src = id) => codeCell(src, { id });
const state = (cells: Cell[], current = 0): CellState => ({ cells, current, commandMode: false });
const ids = (s: CellState | false) => (s ? s.cells.map((c) => c.attrs.id) : false);

beforeEach(clearCellClipboard);

describe("cell operations", () => {
  it.each<[string, CellOperation, number, (string | false)[] | false, number | null]>([
    ["move up", moveCellUp, 1, ["b", "a", "c"], 0],
    ["move up at the first cell", moveCellUp, 0, false, null],
    ["move down", moveCellDown, 1, ["a", "c", "b"], 2],
    ["move down at the last cell", moveCellDown, 2, false, null],
    ["delete the middle cell", deleteCell, 1, ["a", "c"], 1],
    ["delete the last cell", deleteCell, 2, ["a", "b"], 1],
    ["focus up at the first cell stays", focusCellUp, 0, ["a", "b", "c"], 0],
    ["focus down", focusCellDown, 1, ["a", "b", "c"], 2],
  ])("%s", (_name, op, at, expected, current) => {
    const r = op(state([code("a"), code("b"), code("c")], at));
    expect(ids(r)).toEqual(expected);
    if (r) expect([r.current, r.commandMode]).toEqual([current, true]);
  });

  it("deleting the only cell leaves one empty code cell", () => {
    const r = deleteCell(state([markdownCell()]));
    expect(r && r.cells).toHaveLength(1);
    expect(r && r.cells[0]).toMatchObject({ type: "codeBlockAtom", attrs: { src: "" } });
  });

  it.each([
    ["code", "codeBlockAtom"],
    ["markdown", "ipyblock"],
    ["raw", "rawBlock"],
  ] as const)("inserts an empty %s cell above and below", (kind, type) => {
    const above = insertCellAbove(kind)(state([code("a")]));
    const below = insertCellBelow(kind)(state([code("a")]));
    expect(above && [above.cells[0].type, above.current]).toEqual([type, 0]);
    expect(below && [below.cells[1].type, below.current]).toEqual([type, 1]);
  });

  it("copies, cuts and pastes with a fresh id; paste without a copy does nothing", () => {
    expect(pasteCell(state([code("a")]))).toBe(false);
    const s = state([code("a", "x = 1"), code("b")]);
    copyCell(s);
    const pasted = pasteCell({ ...s, current: 1 });
    expect(pasted && pasted.cells.map((c) => c.attrs.id).slice(0, 2)).toEqual(["a", "b"]);
    expect(pasted && pasted.cells[2]).toMatchObject({ attrs: { src: "x = 1" } });
    expect(pasted && pasted.cells[2].attrs.id).not.toBe("a");
    const cut = cutCell(s);
    expect(ids(cut)).toEqual(["b"]);
  });

  it.each<[string, Cell[], string | null]>([
    ["code into code", [codeCell("a = 1", { id: "a" }), codeCell("b = 2")], "a = 1\nb = 2"],
    ["raw into raw", [rawCell("x", { id: "a" }), rawCell("y")], "x\ny"],
    ["code into markdown", [codeCell("a", { id: "a" }), markdownCell()], null],
  ])("merges %s", (_n, cells, merged) => {
    const r = mergeCellDown(state(cells));
    if (merged === null) return expect(r).toBe(false);
    expect(r && r.cells).toHaveLength(1);
    const cell = r && r.cells[0];
    expect(cell && cell.attrs.id).toBe("a");
    expect(cell && (cell.type === "codeBlockAtom" ? cell.attrs.src : rawText(cell as never))).toBe(merged);
  });

  it.each([
    [0, false],
    [5, false],
    [2, true],
  ])("splits a code cell at %i: %s", (at, splits) => {
    const r = splitCell(at)(state([code("a", "ab\ncd")]));
    if (!splits) return expect(r).toBe(false);
    expect(r && r.cells.map((c) => (c as ReturnType<typeof codeCell>).attrs.src)).toEqual(["ab", "\ncd"]);
    expect(r && [r.cells[0].attrs.id, r.current]).toEqual(["a", 1]);
  });

  it("converts markdown to code with its Markdown text and a fresh id, and refuses the same kind", () => {
    const parsed = parseNotebook(
      JSON.stringify({
        cells: [{ cell_type: "markdown", id: "m", source: "# Title\n\nSome *text*", metadata: {} }],
        metadata: {},
        nbformat: 4,
        nbformat_minor: 5,
      }),
    );
    if (!parsed.ok) throw new Error(parsed.error);
    const r = convertCellTo("code")(state(parsed.model.content));
    expect(r && r.cells[0]).toMatchObject({ type: "codeBlockAtom", attrs: { src: "# Title\n\nSome *text*" } });
    expect(r && r.cells[0].attrs.id).not.toBe("m");
    expect(convertCellTo("markdown")(state(parsed.model.content))).toBe(false);
    const back = r && convertCellTo("markdown")(r);
    expect(back && back.cells[0]).toMatchObject({
      type: "ipyblock",
      content: [{ type: "heading" }, { type: "paragraph" }],
    });
  });
});

describe("attachment images through merge and split", () => {
  const A = { "a.png": { "image/png": "QUFB" } };
  const B = { "b c.png": { "image/jpeg": "QkJC" } };
  const md = (id: string, source: string, attachments: object) => ({
    cell_type: "markdown",
    id,
    source,
    metadata: { tag: id },
    attachments,
  });
  const opened = (cells: object[]) => {
    const r = parseNotebook(JSON.stringify({ cells, metadata: {}, nbformat: 4, nbformat_minor: 5 }));
    if (!r.ok) throw new Error(r.error);
    return r.model.content;
  };
  // What the cell's editor shows after the operation, and the file saved after typing in every cell.
  const afterEdit = (cells: Cell[]) => {
    const shown = cells.map((c) => JSON.stringify(cellMarkdown(c as MarkdownCell).doc).match(/data:[^"]+/g));
    const edited = cells.map((c) =>
      editedMarkdownCell(c as MarkdownCell, cellMarkdown(c as MarkdownCell).text + "\n\nmore"),
    );
    const file = JSON.parse(serializeNotebook({ content: edited }, null, {}));
    return { shown, saved: file.cells.map((c: { id: string; attachments?: object }) => c.attachments ?? null), file };
  };

  it("a merged cell shows and saves both cells' images, with the first cell's id and metadata", () => {
    const r = mergeCellDown(
      state(opened([md("m1", "![a](attachment:a.png)", A), md("m2", "![b](attachment:b%20c.png)", B)])),
    );
    if (!r) throw new Error("no merge");
    const { shown, saved, file } = afterEdit(r.cells);
    expect(shown).toEqual([["data:image/png;base64,QUFB", "data:image/jpeg;base64,QkJC"]]);
    expect(saved).toEqual([{ ...A, ...B }]);
    expect(file.cells[0]).toMatchObject({ id: "m1", metadata: { tag: "m1" } });
    expect(file.cells[0].source).toContain("![b](attachment:b%20c.png)");
  });

  it("a merged raw cell saves both cells' attachments, which it does not show", () => {
    const raw = (id: string, attachments: object) => ({ ...md(id, id, attachments), cell_type: "raw" });
    const r = mergeCellDown(state(opened([raw("r1", A), raw("r2", B)])));
    if (!r) throw new Error("no merge");
    const file = JSON.parse(serializeNotebook({ content: r.cells }, null, {}));
    expect(file.cells).toEqual([
      { cell_type: "raw", id: "r1", source: "r1\nr2", metadata: { tag: "r1" }, attachments: { ...A, ...B } },
    ]);
  });

  it.each<[string, "markdown" | "raw", CellKind[], object | null]>([
    ["markdown to raw", "markdown", ["raw"], A],
    ["raw to markdown", "raw", ["markdown"], A],
    ["markdown to raw and back", "markdown", ["raw", "markdown"], A],
    ["markdown to code and back: code holds none", "markdown", ["code", "markdown"], null],
  ])("a cell turned %s saves the attachments its images show", (_name, from, kinds, attachments) => {
    let s: CellState | false = state(opened([{ ...md("m", "Pic ![a](attachment:a.png)", A), cell_type: from }]));
    for (const kind of kinds) s = s && convertCellTo(kind)(s);
    if (!s) throw new Error("no conversion");
    const file = JSON.parse(serializeNotebook({ content: s.cells }, null, {}));
    expect(file.cells).toHaveLength(1);
    expect([file.cells[0].cell_type, file.cells[0].source.trim()]).toEqual([
      kinds.at(-1),
      "Pic ![a](attachment:a.png)",
    ]);
    expect(file.cells[0].attachments ?? null).toEqual(attachments);
    if (s.cells[0].type === "ipyblock")
      expect(JSON.stringify(cellMarkdown(s.cells[0]).doc).match(/data:[^"]+/g)).toEqual(
        attachments && ["data:image/png;base64,QUFB"],
      );
  });

  it("each part of a split cell keeps the images its text shows", () => {
    const r = splitCell(1)(
      state(opened([md("m", "![a](attachment:a.png)\n\n![b](attachment:b%20c.png)", { ...A, ...B })])),
    );
    if (!r) throw new Error("no split");
    const { shown, saved } = afterEdit(r.cells);
    expect(shown).toEqual([["data:image/png;base64,QUFB"], ["data:image/jpeg;base64,QkJC"]]);
    expect(saved).toEqual([A, B]);
  });
});

describe("a code cell inserted inside a markdown cell", () => {
  const IMG = { "p.png": { "image/png": "UFBQ" } };
  // The cell as read, then split by the Markdown before and after the editor's cursor.
  it.each<[string, string, string, (string | null)[]]>([
    [
      "in the middle of a paragraph",
      "Intro",
      " text.\n\n![p](attachment:p.png)",
      ["Intro", "", "text.\n\n![p](attachment:p.png)"],
    ],
    ["at the start: nothing before", "", "Intro text.", ["", "Intro text."]],
    ["at the end: nothing after", "Intro text.", "", ["Intro text.", ""]],
    ["in an empty cell: the code cell alone", "", "", [""]],
  ])("%s", (_name, before, after, texts) => {
    const parsed = parseNotebook(
      JSON.stringify({
        cells: [
          { cell_type: "code", id: "c", source: "x", metadata: {} },
          { cell_type: "markdown", id: "m", source: before + after, metadata: { tag: 1 }, attachments: IMG },
        ],
        metadata: {},
        nbformat: 4,
        nbformat_minor: 5,
      }),
    );
    if (!parsed.ok) throw new Error(parsed.error);
    const md = parsed.model.content[1] as MarkdownCell;
    const r = insertCodeCellBetween(...splitMarkdownCell(md, before, after))(state(parsed.model.content, 1));
    if (!r) throw new Error("nothing inserted");
    const cells = r.cells.slice(1);
    expect(cells.map((c) => (c.type === "codeBlockAtom" ? c.attrs.src : cellText(c)))).toEqual(texts);
    // The code cell is selected; a part before keeps the cell's own id and metadata, a part after has its own.
    expect(r.cells[r.current]).toMatchObject({ type: "codeBlockAtom", attrs: { src: "" } });
    const file = JSON.parse(serializeNotebook({ content: r.cells }, null, {}));
    const saved = file.cells.slice(1);
    if (before) expect(saved[0]).toMatchObject({ id: "m", metadata: { tag: 1 } });
    if (after) expect(saved.at(-1)).toMatchObject({ metadata: {} });
    if (after) expect(saved.at(-1).id).not.toBe("m");
    // The image's attachment goes with the part that shows it.
    expect(saved.map((c: { attachments?: object }) => c.attachments ?? null)).toEqual(
      texts.map((t) => (t?.includes("attachment:p.png") ? IMG : null)),
    );
  });
});

describe("notebook keys", () => {
  const k = (key: string, m: Partial<KeyPress> = {}): KeyPress => ({ key, mod: false, shift: false, alt: false, ...m });
  it.each<[KeyPress, boolean, string | null]>([
    [k("Enter", { mod: true }), true, "run_active"],
    [k("Enter", { shift: true }), true, "run_active_advance"],
    [k("Enter", { alt: true }), true, "run_active_insert_below"],
    [k("Enter"), true, "edit_mode"],
    [k("Escape"), false, "command_mode"],
    [k("a"), true, "insert_above"],
    [k("b"), true, "insert_below"],
    [k("m"), true, "to_markdown"],
    [k("y"), true, "to_code"],
    [k("r"), true, "to_raw"],
    [k("c"), true, "copy"],
    [k("x"), true, "cut"],
    [k("v"), true, "paste"],
    [k("M", { shift: true }), true, "merge"],
    [k("ArrowUp"), true, "select_up"],
    [k("k"), true, "select_up"],
    [k("ArrowDown"), true, "select_down"],
    [k("j"), true, "select_down"],
    [k("z"), true, "undo"],
    [k("ArrowUp", { mod: true, shift: true }), false, "move_up"],
    [k("ArrowDown", { mod: true, shift: true }), true, "move_down"],
    [k("a"), false, null],
    [k("Enter"), false, null],
    [k("c", { mod: true }), true, null],
    [k("q"), true, null],
  ])("%j in command mode %s → %s", (press, commandMode, action) => {
    expect(notebookAction(press, commandMode)).toBe(action);
  });

  // With Caps Lock on a letter arrives upper-case without Shift, and Shift then gives it lower-case:
  // the Shift key decides, not the letter's case.
  it.each<[string, string, string | null]>([
    ["M", "m", "merge"],
    ["A", "a", null],
    ["B", "b", null],
    ["Y", "y", null],
    ["R", "r", null],
    ["C", "c", null],
    ["X", "x", null],
    ["V", "v", null],
    ["K", "k", null],
    ["J", "j", null],
    ["Z", "z", null],
  ])("with Caps Lock, %s acts as its lower case and Shift-%s as Shift does", (capsKey, shiftedCapsKey, shifted) => {
    const lower = notebookAction(k(capsKey.toLowerCase()), true);
    expect(lower).not.toBeNull();
    expect(notebookAction(k(capsKey), true)).toBe(lower);
    expect(notebookAction(k(shiftedCapsKey, { shift: true }), true)).toBe(shifted);
    expect(notebookAction(k(capsKey, { shift: true }), true)).toBe(shifted);
  });

  it("with Caps Lock, d, d still deletes", () => {
    const dd = new DoublePress();
    expect([0, 100].map((t) => notebookAction(k("D"), true, false, dd, t))).toEqual(["first_d", "delete"]);
  });

  it("Shift-Enter inside a markdown cell runs and advances", () => {
    expect(notebookAction(k("Enter", { shift: true }), false, true)).toBe("run_active_advance");
  });

  it.each([
    [
      [0, 599],
      ["first_d", "delete"],
    ],
    [
      [0, 600],
      ["first_d", "first_d"],
    ],
    [
      [0, 100, 200],
      ["first_d", "delete", "first_d"],
    ],
  ])("d presses at %j", (times, actions) => {
    const dd = new DoublePress();
    expect(times.map((t) => notebookAction(k("d"), true, false, dd, t))).toEqual(actions);
  });
});

describe("notebook editor", () => {
  it("undoes cell operations but not run results, and reports document changes", () => {
    const editor = new NotebookEditor("/n.ipynb", { type: "doc", content: [code("a"), code("b")] });
    let updates = 0;
    editor.onUpdate(() => updates++);
    editor.run(deleteCell);
    editor.setCellAttrs("b", { executionCount: 4 });
    expect(editor.getJSON().content.map((c) => c.attrs.id)).toEqual(["b"]);
    expect(editor.undo()).toBe(true);
    expect(editor.getJSON().content.map((c) => c.attrs.id)).toEqual(["a", "b"]);
    expect(editor.getJSON().content[1]).toMatchObject({ attrs: { executionCount: 4 } });
    expect(editor.undo()).toBe(false);
    editor.setSelection(1, true);
    expect(updates).toBe(3);
    expect(editor.setCellAttrs("zz", { src: "x" })).toBe(false);
  });
});

describe("undo of typing", () => {
  afterEach(() => vi.useRealTimers());
  const texts = (editor: NotebookEditor) =>
    editor.getJSON().content.map((c) => (c.type === "codeBlockAtom" ? c.attrs.src : cellText(c)));

  // Each kind of cell as its view reports a keystroke.
  const typeInto: [string, Cell, (editor: NotebookEditor, id: string, text: string) => void][] = [
    ["code", codeCell("x=1", { id: "A" }), (e, id, text) => e.setCellAttrs(id, { src: text })],
    [
      "markdown",
      markdownFromText("x=1", { id: "A" }),
      (e, id, text) => e.replaceCell(id, markdownFromText(text, { id })),
    ],
    ["raw", rawCell("x=1", { id: "A" }), (e, id, text) => e.replaceCell(id, rawCell(text, { id }))],
  ];

  it.each(typeInto)(
    "z after typing in a %s cell takes back the typing, then the cell operation before it",
    (_kind, first, type) => {
      vi.useFakeTimers({ now: 0 });
      const editor = new NotebookEditor("/n.ipynb", { type: "doc", content: [first] });
      editor.run(insertCellBelow("code"));
      type(editor, "A", "x=1 y");
      vi.advanceTimersByTime(100);
      type(editor, "A", "x=1 y=2");
      expect(texts(editor)).toEqual(["x=1 y=2", ""]);
      expect(editor.undo()).toBe(true);
      expect(texts(editor)).toEqual(["x=1", ""]);
      expect(editor.getState()).toMatchObject({ current: 0, commandMode: true });
      expect(editor.undo()).toBe(true);
      expect(texts(editor)).toEqual(["x=1"]);
      expect(editor.undo()).toBe(false);
    },
  );

  it.each<[string, number, string, string[][]]>([
    [
      "a pause breaks the typing into two steps",
      TYPING_GROUP_MS,
      "A",
      [
        ["ab", "q"],
        ["a", "q"],
        ["", "q"],
      ],
    ],
    [
      "typing in quick succession is one step",
      TYPING_GROUP_MS - 1,
      "A",
      [
        ["ab", "q"],
        ["", "q"],
      ],
    ],
    [
      "typing in another cell is a step of its own",
      0,
      "B",
      [
        ["a", "qb"],
        ["a", "q"],
        ["", "q"],
      ],
    ],
  ])("%s", (_name, pause, second, steps) => {
    vi.useFakeTimers({ now: 0 });
    const editor = new NotebookEditor("/n.ipynb", {
      type: "doc",
      content: [codeCell("", { id: "A" }), code("B", "q")],
    });
    editor.setCellAttrs("A", { src: "a" });
    vi.advanceTimersByTime(pause);
    editor.setCellAttrs(second, { src: second === "A" ? "ab" : "qb" });
    const seen = [texts(editor)];
    while (editor.undo()) seen.push(texts(editor));
    expect(seen).toEqual(steps);
  });

  // The code cell's editor has its own undo; what it takes back is gone from the notebook's steps too.
  it.each<[string, string, string[][]]>([
    [
      "an undo back to where the typing began takes the typing's step back",
      "x=1",
      [["x=1", "q"], ["x=1", ""], ["x=1"]],
    ],
    [
      "an undo that stops short of it is a step of its own",
      "x=1 y",
      [["x=1 y", "q"], ["x=1 y=2", "q"], ["x=1", "q"], ["x=1", ""], ["x=1"]],
    ],
  ])("cell editor undo: %s", (_name, undoneTo, steps) => {
    vi.useFakeTimers({ now: 0 });
    const editor = new NotebookEditor("/n.ipynb", { type: "doc", content: [code("A", "x=1")] });
    editor.run(insertCellBelow("code"));
    editor.setCellAttrs(editor.getJSON().content[1].attrs.id as string, { src: "q" });
    editor.setCellAttrs("A", { src: "x=1 y=2" });
    vi.advanceTimersByTime(TYPING_GROUP_MS);
    editor.setCellAttrs("A", { src: undoneTo }, { undone: true });
    const seen = [texts(editor)];
    while (editor.undo()) seen.push(texts(editor));
    expect(seen).toEqual(steps);
  });

  it("keeps a run's count when typing before the run is undone", () => {
    const editor = new NotebookEditor("/n.ipynb", { type: "doc", content: [code("A", "x=1")] });
    editor.setCellAttrs("A", { src: "x=2" });
    editor.setCellAttrs("A", { executionCount: 7, executionTimeMs: 12 });
    editor.undo();
    expect(editor.getJSON().content[0]).toMatchObject({
      attrs: { src: "x=1", executionCount: 7, executionTimeMs: 12 },
    });
  });
});
