/**
 * The tie between one editor and its document synchroniser: the editor's document is registered
 * while the editor lives, every change passes the whole text on, and positions convert between
 * editor offsets and the server's line and UTF-16 character.
 */
import { Facet, type EditorState, type Text } from "@codemirror/state";
import { ViewPlugin, type EditorView } from "@codemirror/view";
import type { ProtocolClient } from "../client";
import type { ClientWorkspace, ServerPosition } from "../clientWorkspace";
import type { DocumentSync } from "../documentSync";
import type { Position } from "../projection";

export type LspBinding = {
  sync: DocumentSync;
  /** The cell URI of a code cell, the file URI of a code tab. */
  uri: string;
  language: string;
};

export const lspBinding = Facet.define<LspBinding, LspBinding | null>({ combine: (values) => values[0] ?? null });

export function bindingOf(
  state: EditorState,
): (LspBinding & { client: ProtocolClient; workspace: ClientWorkspace }) | null {
  const b = state.facet(lspBinding);
  return b ? { ...b, client: b.sync.client, workspace: b.sync.workspace } : null;
}

/** An editor offset as a line and character. */
export function toPosition(doc: Text, offset: number): Position {
  const line = doc.lineAt(offset);
  return { line: line.number - 1, character: offset - line.from };
}

/** A line and character as an editor offset, clamped to the document's lines and the line's length. */
export function toOffset(doc: Text, pos: Position): number {
  const line = doc.line(Math.min(Math.max(pos.line + 1, 1), doc.lines));
  return line.from + Math.min(Math.max(pos.character, 0), line.length);
}

/** Where the server sees an offset of this editor; null on a line the server never sees. */
export function serverPosition(state: EditorState, offset: number): ServerPosition | null {
  const b = state.facet(lspBinding);
  return b ? b.sync.toServer(b.uri, toPosition(state.doc, offset)) : null;
}

/** Registers the editor's document while the editor lives. */
export const syncPlugin = ViewPlugin.fromClass(
  class {
    readonly binding: LspBinding | null;
    constructor(view: EditorView) {
      this.binding = view.state.facet(lspBinding);
      this.binding?.sync.registerEditor(this.binding.uri, this.binding.language, view.state.doc.toString(), view);
    }
    update(u: { docChanged: boolean; state: EditorState }) {
      if (u.docChanged && this.binding) this.binding.sync.editorChanged(this.binding.uri, u.state.doc.toString());
    }
    destroy() {
      this.binding?.sync.unregisterEditor(this.binding.uri);
    }
  },
);
