/** The notebook entry of the file-type registry: parse, serialise and the editor behind its view. */
import type { DocumentView } from "../workspace/types";
import { NotebookEditor } from "./cells/editor";
import { parseNotebook } from "./format/parse";
import { serializeNotebook } from "./format/serialize";
import type { KeptOutput, NotebookDoc, NotebookMeta } from "./model";
import { cellOutputStore } from "./outputStore";
import { readWidgetState } from "./widgets/metadata";
import { widgetStore } from "./widgets/store";

export type ViewCallbacks = { path: string; model: unknown; onChange: (model: unknown) => void; onDirty: () => void };

export const notebookFileType = {
  /** Reads a notebook; the widget models its metadata holds are handed to the widget store as the file's own. */
  parse: (text: string, path?: string) => {
    const parsed = parseNotebook(text);
    if (parsed.ok) widgetStore.seedModels(readWidgetState(parsed.meta.metadata), path ?? null);
    return parsed;
  },
  /** Writes a notebook with the widget models that belong to it: none when no path is given. */
  serialize: (model: unknown, meta?: unknown, outputs?: Record<string, unknown[]>, path?: string) =>
    serializeNotebook(
      model as NotebookDoc | null,
      (meta as NotebookMeta | undefined) ?? null,
      (outputs ?? {}) as Record<string, KeptOutput[]>,
      path === undefined ? [] : widgetStore.modelsOf(path),
    ),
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
