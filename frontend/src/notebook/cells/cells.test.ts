import { beforeEach, describe, expect, it } from "vitest";
import { codeCell, markdownCell, rawCell, rawText, type Cell } from "../model";
import { parseNotebook } from "../format/parse";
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
  type CellOperation,
  type CellState,
} from "./operations";
import { DoublePress, notebookAction, type KeyPress } from "./keys";
import { NotebookEditor } from "./editor";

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
    expect(editor.undo()).toBe(false);
    editor.setSelection(1, true);
    expect(updates).toBe(3);
    expect(editor.setCellAttrs("zz", { src: "x" })).toBe(false);
  });
});
