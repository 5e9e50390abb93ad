/** Keeps a code-file tab's document in step with the server: whole text per change. */
import type { EditorView } from "@codemirror/view";
import type { ProtocolClient } from "./client";
import type { ClientWorkspace, ServerPosition } from "./clientWorkspace";
import type { DocumentSync } from "./documentSync";
import { lspLog } from "./log";
import type { Position } from "./projection";
import { fileUri } from "./uri";

export class TextSync implements DocumentSync {
  readonly key: string;
  readonly uri: string;
  #version = 0;
  #text = "";
  #registered = false;
  #active = false;
  #disposed = false;

  constructor(
    readonly path: string,
    readonly language: string,
    public client: ProtocolClient,
    private readonly onClosed: (sync: TextSync) => void,
  ) {
    this.key = `${path}:${language}`;
    this.uri = fileUri(path);
  }

  get workspace(): ClientWorkspace {
    return this.client.workspace;
  }

  isVirtual(): boolean {
    return false;
  }

  registerEditor(_uri: string, languageId: string, text: string, view: EditorView): void {
    if (this.#registered || this.#disposed) return;
    this.#registered = true;
    this.#version = 1;
    this.#text = text;
    this.workspace.register({ uri: this.uri, languageId, version: 1, text, view });
    if (this.#active) this.#open();
  }

  editorChanged(_uri: string, text: string): void {
    if (!this.#registered || text === this.#text) return;
    this.#text = text;
    this.#version += 1;
    const doc = this.workspace.documents.get(this.uri);
    if (doc) Object.assign(doc, { text, version: this.#version });
    this.workspace.changed(this.uri);
    if (this.#active)
      this.#post("textDocument/didChange", {
        textDocument: { uri: this.uri, version: this.#version },
        contentChanges: [{ text }],
      });
  }

  unregisterEditor(): void {
    this.close();
  }

  flush(): void {}

  toServer(uri: string, position: Position): ServerPosition | null {
    return { uri, position };
  }

  /** Until the session's first connection the document is only kept; then it is opened. */
  activate(): void {
    if (this.#active || this.#disposed) return;
    this.#active = true;
    if (this.#registered) this.#open();
  }

  replay(): void {
    if (this.#active && this.#registered && !this.#disposed) this.#open();
  }

  moveTo(client: ProtocolClient): void {
    if (this.#disposed || client === this.client) return;
    if (this.#active && this.#registered) this.#post("textDocument/didClose", { textDocument: { uri: this.uri } });
    const doc = this.workspace.documents.get(this.uri);
    this.workspace.unregister(this.uri);
    this.client = client;
    if (doc) this.workspace.register(doc);
    this.#active = false;
  }

  save(): void {
    if (this.#active && this.#registered) this.#post("textDocument/didSave", { textDocument: { uri: this.uri } });
  }

  close(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    if (this.#registered) {
      if (this.#active) this.#post("textDocument/didClose", { textDocument: { uri: this.uri } });
      this.workspace.unregister(this.uri);
    }
    this.onClosed(this);
  }

  #open(): void {
    this.#post("textDocument/didOpen", {
      textDocument: { uri: this.uri, languageId: this.language, version: this.#version, text: this.#text },
    });
  }

  #post(
    method: string,
    params: { textDocument: { uri: string; version?: number; [k: string]: unknown }; [k: string]: unknown },
  ): void {
    lspLog(
      "debug",
      `${method.slice("textDocument/".length)} ${params.textDocument.uri} v${params.textDocument.version ?? this.#version}`,
    );
    this.client.notification(method, params);
  }
}
