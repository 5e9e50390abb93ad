/**
 * The documents one protocol client knows: editors' documents (cells and files) and the virtual
 * notebook documents that contain cells, with the mapping of positions between them.
 */
import type { EditorView } from "@codemirror/view";
import { rangeFromVirtual, toVirtual, type Position, type Range, type VirtualDocument } from "./projection";

export type WorkspaceDocument = {
  uri: string;
  languageId: string;
  version: number;
  text: string;
  view: EditorView | null;
};

export type ServerPosition = { uri: string; position: Position };

export class ClientWorkspace {
  readonly documents = new Map<string, WorkspaceDocument>();
  readonly projections = new Map<string, VirtualDocument>();
  #projectionOfCell = new Map<string, string>();
  #listeners = new Set<(uri: string) => void>();
  /** Editors not registered yet that can still be shown (cell editors before their first focus); each says whether it took the URI. */
  readonly revealers = new Set<(uri: string, position: Position) => boolean>();
  /** Opens a file in the workspace at a position (go to definition outside the open editors). */
  openFile: (path: string, line: number, character: number) => void = () => {};

  register(doc: WorkspaceDocument): void {
    this.documents.set(doc.uri, doc);
    for (const l of [...this.#listeners]) l(doc.uri);
  }

  unregister(uri: string): void {
    this.documents.delete(uri);
  }

  #changeListeners = new Set<(uri: string) => void>();

  /** Synchronisers report each text change of a document. */
  changed(uri: string): void {
    for (const l of [...this.#changeListeners]) l(uri);
  }

  onChange(listener: (uri: string) => void): () => void {
    this.#changeListeners.add(listener);
    return () => this.#changeListeners.delete(listener);
  }

  /** Calls `listener` with the URI of every document registered from now on. */
  onRegister(listener: (uri: string) => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  setProjection(doc: VirtualDocument): void {
    const old = this.projections.get(doc.uri);
    this.projections.set(doc.uri, doc);
    // A document rebuilt after typing holds the same cells: the cell table stays as it is.
    if (old?.index === doc.index) return;
    for (const c of old?.cells ?? []) if (!doc.index.has(c.uri)) this.#projectionOfCell.delete(c.uri);
    for (const c of doc.cells) this.#projectionOfCell.set(c.uri, doc.uri);
  }

  removeProjection(uri: string): void {
    const old = this.projections.get(uri);
    for (const c of old?.cells ?? []) this.#projectionOfCell.delete(c.uri);
    this.projections.delete(uri);
  }

  /** The virtual document that holds a cell, if any. */
  projectionOf(cellUri: string): VirtualDocument | null {
    const uri = this.#projectionOfCell.get(cellUri);
    return uri ? (this.projections.get(uri) ?? null) : null;
  }

  /** Where the server sees an editor position: in the virtual document holding it, else in the editor's own document. */
  toServer(uri: string, position: Position): ServerPosition | null {
    const projection = this.projectionOf(uri);
    if (!projection) return { uri, position };
    const mapped = toVirtual(projection, uri, position);
    return mapped ? { uri: projection.uri, position: mapped } : null;
  }

  /** A server range as an editor range: in the cell holding it for a virtual document, else unchanged; null when unmapped. */
  toEditor(uri: string, range: Range): { uri: string; range: Range } | null {
    const projection = this.projections.get(uri);
    if (!projection) return { uri, range };
    return rangeFromVirtual(projection, range);
  }

  /** The editor documents a server URI stands for: a virtual document's cells, or the document itself. */
  editorsOf(uri: string): WorkspaceDocument[] {
    const projection = this.projections.get(uri);
    if (projection)
      return projection.cells
        .map((c) => this.documents.get(c.uri))
        .filter((d): d is WorkspaceDocument => d !== undefined);
    const doc = this.documents.get(uri);
    return doc ? [doc] : [];
  }

  /** The version a server URI is at: a virtual document's, or a registered document's. */
  versionOf(uri: string): number | null {
    return this.projections.get(uri)?.version ?? this.documents.get(uri)?.version ?? null;
  }

  /** The first registered editor, where server messages are shown. */
  firstView(): EditorView | null {
    for (const d of this.documents.values()) if (d.view) return d.view;
    return null;
  }
}
