/** The mounted rich-text editors of Markdown cells by cell id, for the find bar to search, highlight and edit. */
import type { Editor } from "@tiptap/core";

const editors = new Map<string, () => Editor | null>();

export function registerProseEditor(cellId: string, editor: () => Editor | null): () => void {
  editors.set(cellId, editor);
  return () => {
    if (editors.get(cellId) === editor) editors.delete(cellId);
  };
}

/** The cell's editor while it is drawn. */
export function proseEditor(cellId: string): Editor | null {
  const editor = editors.get(cellId)?.();
  return editor && !editor.isDestroyed ? editor : null;
}
