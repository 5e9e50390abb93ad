/** The mounted code editors of code cells by cell id, so that edit mode can focus them. */
import type { EditorView } from "@codemirror/view";

const views = new Map<string, EditorView>();
const focusers = new Map<string, () => void>();

export function registerCellView(cellId: string, view: EditorView): () => void {
  views.set(cellId, view);
  return () => {
    if (views.get(cellId) === view) views.delete(cellId);
  };
}

/** Other cell kinds put their own focus function here. */
export function registerCellFocus(cellId: string, focus: () => void): () => void {
  focusers.set(cellId, focus);
  return () => {
    if (focusers.get(cellId) === focus) focusers.delete(cellId);
  };
}

export function cellView(cellId: string): EditorView | undefined {
  return views.get(cellId);
}

/** Focuses a cell's editor with the cursor at the end. */
export function focusCellEditor(cellId: string): void {
  const v = views.get(cellId);
  if (v) {
    v.focus();
    v.dispatch({ selection: { anchor: v.state.doc.length } });
    return;
  }
  focusers.get(cellId)?.();
}
