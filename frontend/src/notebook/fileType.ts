/** The notebook entry of the file-type registry: parse, serialise and the editor behind its view. */
import type { FileType, ViewCallbacks } from "../workspace/fileTypes";
import type { DocumentView } from "../workspace/types";
import { NotebookEditor } from "./cells/editor";
import { parseNotebook } from "./format/parse";
import { serializeNotebook } from "./format/serialize";
import type { KeptOutput, NotebookDoc, NotebookMeta } from "./model";
import { cellOutputStore } from "./outputStore";
import { readWidgetState } from "./widgets/metadata";
import { widgetStore } from "./widgets/store";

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
      path === undefined ? [] : widgetStore.modelsOf(path, outputs),
    ),
  /** The editor of a read notebook; its outputs go to the output store once the view is in place. */
  createView({ path, model, outputs, onChange, onDirty }: ViewCallbacks): DocumentView {
    const editor = new NotebookEditor(path, model as NotebookDoc);
    const unsubscribe = editor.onUpdate(onDirty);
    // A view read but never put in place (the user typed meanwhile) owns no outputs to clear.
    let shown = false;
    // The outputs follow a renamed file; those under the old path may be another notebook's by now.
    let current = path;
    return {
      editor,
      flush: () => onChange(editor.getJSON()),
      model: () => editor.getJSON(),
      // What a view read before showed under this path goes: the file's outputs take its place.
      installed: () => {
        shown = true;
        cellOutputStore.clearDoc(path);
        if (outputs) cellOutputStore.seedDoc(path, outputs as Record<string, KeptOutput[]>);
      },
      dispose: () => {
        unsubscribe();
        editor.destroy();
        if (shown) cellOutputStore.clearDoc(current);
      },
      moved: (to) => {
        current = to;
      },
    };
  },
};

/** The notebook's file type, as the frame registers it: its outputs are the output store's. */
export const notebookDocumentType: FileType = {
  kind: "notebook",
  match: (path) => path.toLowerCase().endsWith(".ipynb"),
  readMode: "text",
  parse: notebookFileType.parse,
  serialize: (model, meta, path) =>
    notebookFileType.serialize(model, meta, path === undefined ? {} : cellOutputStore.outputsForDoc(path), path),
  createView: notebookFileType.createView,
  capabilities: { editable: true, savable: true, kernelAware: true },
};
