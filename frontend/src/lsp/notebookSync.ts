/**
 * Keeps a notebook's virtual document in step with the server: the cells of its snapshot, with the
 * live text of each mounted cell editor, joined and projected; sent whole when the joined text changed.
 */
import type { EditorView } from "@codemirror/view";
import type { ProtocolClient } from "./client";
import type { ClientWorkspace, ServerPosition } from "./clientWorkspace";
import type { DocumentSync } from "./documentSync";
import { lspLog } from "./log";
import { buildVirtualDocument, type CellSource, type Position, type VirtualDocument } from "./projection";
import { virtualDocumentUri } from "./uri";

type Revealer = (uri: string, position: Position) => boolean;

/** Quiet time after a cell edit before the joined document is rebuilt and sent. */
export const PUBLISH_DELAY_MS = 150;

export class NotebookSync implements DocumentSync {
  readonly key: string;
  readonly uri: string;
  #snapshot: CellSource[] | null = null;
  #live = new Map<string, { languageId: string; text: string; view: EditorView }>();
  #doc: VirtualDocument | null = null;
  #opened = false;
  #active = false;
  #disposed = false;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #revealers = new Set<Revealer>();

  constructor(
    readonly path: string,
    readonly language: string,
    public client: ProtocolClient,
    private readonly onClosed: (sync: NotebookSync) => void,
  ) {
    this.key = `${path}:${language}`;
    this.uri = virtualDocumentUri(path, language);
  }

  get workspace(): ClientWorkspace {
    return this.client.workspace;
  }

  /** Shows cells whose editors are not registered yet; follows the document to another client. */
  addRevealer(reveal: Revealer): () => void {
    this.#revealers.add(reveal);
    this.workspace.revealers.add(reveal);
    return () => {
      this.#revealers.delete(reveal);
      this.workspace.revealers.delete(reveal);
    };
  }

  get document(): VirtualDocument | null {
    return this.#doc;
  }

  /** Every cell this synchroniser holds is part of its virtual document, also before the first connection. */
  isVirtual(uri: string): boolean {
    return this.#live.has(uri) || this.workspace.projectionOf(uri) !== null;
  }

  /** The notebook's cells of this language, in order; mounted cells keep their editors' text. */
  setSnapshot(cells: CellSource[]): void {
    if (this.#disposed) return;
    this.#snapshot = cells.map((c) => {
      const live = this.#live.get(c.uri);
      return live ? { ...c, text: live.text } : c;
    });
    this.#publishNow();
  }

  registerEditor(uri: string, languageId: string, text: string, view: EditorView): void {
    if (this.#disposed) return;
    this.#live.set(uri, { languageId, text, view });
    if (this.#snapshot) {
      const at = this.#snapshot.findIndex((c) => c.uri === uri);
      if (at >= 0) this.#snapshot[at] = { uri, languageId, text };
      else this.#snapshot.push({ uri, languageId, text });
    }
    this.workspace.register({ uri, languageId, version: this.#doc?.version ?? 0, text, view });
    if (this.#snapshot) this.#publishNow();
  }

  editorChanged(uri: string, text: string): void {
    const live = this.#live.get(uri);
    if (!live || live.text === text) return;
    live.text = text;
    const entry = this.#snapshot?.find((c) => c.uri === uri);
    if (entry) entry.text = text;
    const doc = this.workspace.documents.get(uri);
    if (doc) Object.assign(doc, { text, version: doc.version + 1 });
    this.workspace.changed(uri);
    this.#schedule();
  }

  unregisterEditor(uri: string): void {
    this.#live.delete(uri);
    this.workspace.unregister(uri);
  }

  flush(): void {
    if (this.#timer !== null) this.#publishNow();
  }

  toServer(uri: string, position: Position): ServerPosition | null {
    if (!this.#active) return { uri, position };
    this.flush();
    return this.workspace.toServer(uri, position);
  }

  activate(): void {
    if (this.#active || this.#disposed) return;
    this.#active = true;
    this.#publishNow();
  }

  replay(): void {
    this.#opened = false;
    this.#publishNow();
  }

  moveTo(client: ProtocolClient): void {
    if (this.#disposed || client === this.client) return;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    if (this.#opened) this.#post("textDocument/didClose", { textDocument: { uri: this.uri } });
    const from = this.workspace;
    const docs = [...this.#live.keys()].flatMap((uri) => from.documents.get(uri) ?? []);
    for (const doc of docs) from.unregister(doc.uri);
    from.removeProjection(this.uri);
    for (const r of this.#revealers) from.revealers.delete(r);
    this.client = client;
    for (const r of this.#revealers) this.workspace.revealers.add(r);
    for (const doc of docs) this.workspace.register(doc);
    this.#opened = false;
    this.#active = false;
  }

  save(): void {
    this.flush();
    if (this.#opened && this.#doc)
      this.#post("textDocument/didSave", { textDocument: { uri: this.uri }, text: this.#doc.value });
  }

  close(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    if (this.#timer !== null) clearTimeout(this.#timer);
    if (this.#opened) this.#post("textDocument/didClose", { textDocument: { uri: this.uri } });
    for (const uri of this.#live.keys()) this.workspace.unregister(uri);
    this.#live.clear();
    this.workspace.removeProjection(this.uri);
    this.onClosed(this);
  }

  #schedule(): void {
    if (this.#timer !== null || this.#disposed) return;
    this.#timer = setTimeout(() => this.#publishNow(), PUBLISH_DELAY_MS);
  }

  #publishNow(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    if (!this.#active || !this.#snapshot || this.#disposed) return;
    const previous = this.#doc;
    const doc = buildVirtualDocument(this.uri, this.language, this.#snapshot, previous);
    this.#doc = doc;
    this.workspace.setProjection(doc);
    if (!this.#opened) {
      this.#opened = true;
      this.#post("textDocument/didOpen", {
        textDocument: { uri: this.uri, languageId: this.language, version: doc.version, text: doc.value },
      });
    } else if (previous?.version !== doc.version) {
      this.#post("textDocument/didChange", {
        textDocument: { uri: this.uri, version: doc.version },
        contentChanges: [{ text: doc.value }],
      });
    }
  }

  #post(
    method: string,
    params: { textDocument: { uri: string; version?: number; [k: string]: unknown }; [k: string]: unknown },
  ): void {
    lspLog(
      "debug",
      `${method.slice("textDocument/".length)} ${params.textDocument.uri} v${params.textDocument.version ?? this.#doc?.version ?? 0}`,
    );
    this.client.notification(method, params);
  }
}

/** The language-server language of a notebook: the kernel's when served, else the most frequent among its code cells, else "python". */
export function notebookLanguage(
  kernelLanguage: string | null,
  cellLanguages: readonly string[],
  served: (language: string) => boolean,
): string {
  if (kernelLanguage && served(kernelLanguage)) return kernelLanguage;
  const counts = new Map<string, number>();
  for (const l of cellLanguages) if (served(l)) counts.set(l, (counts.get(l) ?? 0) + 1);
  let best: string | null = null;
  for (const [l, n] of counts) if (best === null || n > counts.get(best)!) best = l;
  return best ?? "python";
}
