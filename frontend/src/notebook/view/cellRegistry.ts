/** The mounted code editors of code cells by cell id, so that edit mode can focus them. */
import type { EditorView } from "@codemirror/view";
import { codeCaret, codeSelection, type Caret } from "../../services/caret";

/** Where the cursor goes in a cell that takes the focus: also where it was in the cell drawn before. */
export type CellCursor = "start" | "end" | Caret;

const views = new Map<string, EditorView>();
/** What waits for a cell's editor to be made: a cell far from the view has none until it is selected. */
const waiting = new Map<string, Set<(view: EditorView) => void>>();
/**
 * How a cell of another kind than code takes the focus, and where its caret is: the focus answers
 * false, and the caret is undefined, while the cell has no editor.
 */
export type CellEditing = { focus: (at: CellCursor) => boolean; caret: () => Caret | undefined };

const editings = new Map<string, CellEditing>();
/** What shows the source of a code cell whose source is hidden: it has no editor until then. */
const hiddenSources = new Map<string, () => void>();

export function registerCellView(cellId: string, view: EditorView): () => void {
  views.set(cellId, view);
  const callbacks = waiting.get(cellId);
  waiting.delete(cellId);
  callbacks?.forEach((then) => then(view));
  return () => {
    if (views.get(cellId) === view) views.delete(cellId);
  };
}

/** Other cell kinds put their own focus and caret here. */
export function registerCellEditing(cellId: string, editing: CellEditing): () => void {
  editings.set(cellId, editing);
  return () => {
    if (editings.get(cellId) === editing) editings.delete(cellId);
  };
}

/** A code cell whose source is hidden puts here what shows it, for those who wait for its editor. */
export function registerHiddenSource(cellId: string, show: () => void): () => void {
  hiddenSources.set(cellId, show);
  return () => {
    if (hiddenSources.get(cellId) === show) hiddenSources.delete(cellId);
  };
}

export function cellView(cellId: string): EditorView | undefined {
  return views.get(cellId);
}

/** Hands the cell's editor to `then` now or once it is made; returns what cancels the wait. */
export function withCellView(cellId: string, then: (view: EditorView) => void): () => void {
  const view = views.get(cellId);
  if (view) {
    then(view);
    return () => {};
  }
  const set = waiting.get(cellId) ?? new Set();
  waiting.set(cellId, set);
  set.add(then);
  hiddenSources.get(cellId)?.();
  return () => {
    set.delete(then);
    if (!set.size && waiting.get(cellId) === set) waiting.delete(cellId);
  };
}

/**
 * Focuses a cell's editor with the cursor at the start or the end of its content; false when the
 * cell has no mounted editor (yet). A hidden source is shown and takes the focus once its editor is made.
 */
export function focusCellEditor(cellId: string, at: CellCursor = "end"): boolean {
  const v = views.get(cellId);
  if (v) {
    v.focus();
    const end = v.state.doc.length;
    v.dispatch({
      selection: at === "start" ? { anchor: 0 } : at === "end" ? { anchor: end } : codeSelection(v.state.doc, at),
    });
    return true;
  }
  if (hiddenSources.has(cellId)) {
    withCellView(cellId, () => focusCellEditor(cellId, at));
    return true;
  }
  return editings.get(cellId)?.focus(at) ?? false;
}

/** Where the caret is in the editor of a cell, while it has one. */
export function cellCaret(cellId: string): Caret | undefined {
  const code = views.get(cellId);
  return code ? codeCaret(code.state) : editings.get(cellId)?.caret();
}
