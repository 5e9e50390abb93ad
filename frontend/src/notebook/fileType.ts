/** The notebook entry of the file-type registry: parse, serialise and the editor behind its view. */
import type { DocumentView } from "../workspace/types";
import { NotebookEditor } from "./cells/editor";
import { parseNotebook } from "./format/parse";
import { serializeNotebook } from "./format/serialize";
import type { KeptOutput, NotebookDoc, NotebookMeta } from "./model";
import { cellOutputStore } from "./outputStore";

export type ViewCallbacks = { path: string; model: unknown; onChange: (model: unknown) => void; onDirty: () => void };

export const notebookFileType = {
  parse: (text: string) => parseNotebook(text),
  serialize: (model: unknown, meta?: unknown, outputs?: Record<string, unknown[]>) =>
    serializeNotebook(model as NotebookDoc | null, (meta as NotebookMeta | undefined) ?? null, (outputs ?? {}) as Record<string, KeptOutput[]>),
  createView({ path, model, onChange, onDirty }: ViewCallbacks): DocumentView {
    const editor = new NotebookEditor(path, model as NotebookDoc);
    const unsubscribe = editor.onUpdate(onDirty);
    return {
      editor,
      flush: () => onChange(editor.getJSON()),
      dispose: () => {
        unsubscribe();
        editor.destroy();
        cellOutputStore.clearDoc(path);
      },
    };
  },
};
