/** The mounted code editors of code cells by cell id, so that edit mode can focus them. */
import type { EditorView } from "@codemirror/view";

/** Where the cursor goes in a cell that takes the focus. */
export type CellCursor = "start" | "end";

const views = new Map<string, EditorView>();
/** A focus function answers false while its cell has no editor to focus. */
const focusers = new Map<string, (at: CellCursor) => boolean>();

export function registerCellView(cellId: string, view: EditorView): () => void {
  views.set(cellId, view);
  return () => {
    if (views.get(cellId) === view) views.delete(cellId);
  };
}

/** Other cell kinds put their own focus function here. */
export function registerCellFocus(cellId: string, focus: (at: CellCursor) => boolean): () => void {
  focusers.set(cellId, focus);
  return () => {
    if (focusers.get(cellId) === focus) focusers.delete(cellId);
  };
}

export function cellView(cellId: string): EditorView | undefined {
  return views.get(cellId);
}

/**
 * Focuses a cell's editor with the cursor at the start or the end of its content; false when the
 * cell has no mounted editor (yet).
 */
export function focusCellEditor(cellId: string, at: CellCursor = "end"): boolean {
  const v = views.get(cellId);
  if (v) {
    v.focus();
    v.dispatch({ selection: { anchor: at === "start" ? 0 : v.state.doc.length } });
    return true;
  }
  return focusers.get(cellId)?.(at) ?? false;
}
