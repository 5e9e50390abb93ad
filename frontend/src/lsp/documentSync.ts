/** What every document synchroniser offers the manager and the editor bindings. */
import type { EditorView } from "@codemirror/view";
import type { ProtocolClient } from "./client";
import type { ClientWorkspace, ServerPosition } from "./clientWorkspace";
import type { Position } from "./projection";

export interface DocumentSync {
  /** The document key: path ":" language. */
  readonly key: string;
  readonly path: string;
  readonly language: string;
  /** The client of the session the document belongs to; it changes when the document joins another session. */
  readonly client: ProtocolClient;
  readonly workspace: ClientWorkspace;
  /** Whether editor positions of `uri` are cells of a virtual notebook document. */
  isVirtual(uri: string): boolean;
  registerEditor(uri: string, languageId: string, text: string, view: EditorView): void;
  editorChanged(uri: string, text: string): void;
  unregisterEditor(uri: string): void;
  /** Sends what is still waiting, so that a request sees the text the user sees. */
  flush(): void;
  toServer(uri: string, position: Position): ServerPosition | null;
  /** Activation: the session's first connection. */
  activate(): void;
  replay(): void;
  /**
   * Hands the document to another session's client: its editors leave the old client's workspace
   * and join the new one, and it is opened again once that session is ready (`activate`).
   */
  moveTo(client: ProtocolClient): void;
  save(): void;
  close(): void;
}
