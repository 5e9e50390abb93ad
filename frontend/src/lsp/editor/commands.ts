/**
 * The language features run by keys: go to definition, formatting and rename (references have a
 * file of their own). Failures show as a message at the top of the editor.
 */
import { ChangeSet, type ChangeSpec, type EditorState } from "@codemirror/state";
import { EditorView, showPanel, type Panel } from "@codemirror/view";
import { indentUnit } from "@codemirror/language";
import { StateEffect, StateField } from "@codemirror/state";
import type { ClientWorkspace } from "../clientWorkspace";
import type { Range } from "../projection";
import { bindingOf, serverPosition, toOffset } from "./binding";
import { showError, showMessage } from "./messages";
import { locationsOf, reveal, stillAsking } from "./navigation";

type TextEdit = { range: Range; newText: string };
type TextDocumentEdit = { textDocument: { uri: string; version?: number | null }; edits: TextEdit[] };
type ResourceOperation = { kind: string };
export type WorkspaceEdit = {
  changes?: Record<string, TextEdit[]>;
  documentChanges?: Array<TextDocumentEdit | ResourceOperation>;
};

/** Whether a capability allows a feature: declared, or nothing declared at all. */
function allows(state: EditorState, capability: string): boolean {
  return bindingOf(state)?.client.hasCapability(capability) !== false;
}

export function goToDefinition(view: EditorView): boolean {
  const b = bindingOf(view.state);
  if (!b || !allows(view.state, "definitionProvider")) return false;
  const asked = view.state;
  const at = serverPosition(asked, asked.selection.main.head);
  if (!at) return true;
  b.client
    .request<Parameters<typeof locationsOf>[0]>("textDocument/definition", {
      textDocument: { uri: at.uri },
      position: at.position,
    })
    .then(
      (answer) => {
        // A jump the user no longer waits for would take the focus from where they went.
        const first = stillAsking(view, asked) ? locationsOf(answer)[0] : undefined;
        if (first) reveal(b.workspace, first);
      },
      (error) => showError(view, "Find definition failed", error),
    );
  return true;
}

/** Server edits as one change of an editor; null when any of them does not map into it. */
export function editorChanges(
  workspace: ClientWorkspace,
  uri: string,
  edits: readonly TextEdit[],
  state: EditorState,
  editorUri: string,
): ChangeSet | null {
  const specs: ChangeSpec[] = [];
  for (const e of edits) {
    const mapped = workspace.toEditor(uri, e.range);
    if (!mapped || mapped.uri !== editorUri) return null;
    specs.push({
      from: toOffset(state.doc, mapped.range.start),
      to: toOffset(state.doc, mapped.range.end),
      insert: e.newText,
    });
  }
  return state.changes(specs);
}

export function formatDocument(view: EditorView): boolean {
  const b = bindingOf(view.state);
  if (!b) return false;
  if (b.sync.isVirtual(b.uri)) {
    showMessage(view, "error", "Formatting unavailable: virtual notebook formatting is not applied automatically");
    return true;
  }
  const params = {
    options: { tabSize: view.state.tabSize, insertSpaces: !view.state.facet(indentUnit).includes("\t") },
    textDocument: { uri: b.uri },
  };
  b.sync.flush();
  const versions = documentVersions(b.workspace);
  b.client.request<TextEdit[] | null>("textDocument/formatting", params).then(
    (edits) => {
      if (!edits || edits.length === 0 || !view.dom.isConnected) return;
      const plan = planFormatting(b.workspace, b.uri, edits, view.state, versions);
      if ("error" in plan) return showMessage(view, "error", plan.error);
      view.dispatch({ changes: plan.changes, userEvent: "format" });
    },
    (error) => showError(view, "Formatting request failed", error),
  );
  return true;
}

/** The version of every open document when a request goes out: the answer's edits fit only those texts. */
export function documentVersions(workspace: ClientWorkspace): ReadonlyMap<string, number> {
  return new Map([...workspace.documents].map(([uri, doc]) => [uri, doc.version]));
}

const changedSince = (workspace: ClientWorkspace, versions: ReadonlyMap<string, number>, uri: string) =>
  workspace.documents.get(uri)?.version !== versions.get(uri);

/** A formatting answer as one change of the editor, or why it is refused. */
export function planFormatting(
  workspace: ClientWorkspace,
  uri: string,
  edits: readonly TextEdit[],
  state: EditorState,
  versions: ReadonlyMap<string, number>,
): { error: string } | { changes: ChangeSet } {
  if (changedSince(workspace, versions, uri))
    return { error: "Formatting aborted: the text changed before the edits arrived" };
  const changes = editorChanges(workspace, uri, edits, state, uri);
  return changes ? { changes } : { error: "Formatting aborted: edit crosses an unmapped region" };
}

export type RenamePlan = { error: string } | { edits: Array<{ uri: string; changes: ChangeSet; view: EditorView }> };

/**
 * A rename answer as changes of open editors, or why it is refused. Text edits may come as
 * "changes" or as "documentChanges" (the form some servers always use); file operations refuse it.
 */
export function planRename(
  workspace: ClientWorkspace,
  edit: WorkspaceEdit | null,
  versions: ReadonlyMap<string, number>,
): RenamePlan {
  const byUri = new Map<string, TextEdit[]>(Object.entries(edit?.changes ?? {}));
  for (const change of edit?.documentChanges ?? []) {
    if ("kind" in change) return { error: "Rename aborted: edit includes unsupported document changes" };
    byUri.set(change.textDocument.uri, [...(byUri.get(change.textDocument.uri) ?? []), ...change.edits]);
  }
  const planned: Array<{ uri: string; changes: ChangeSet; view: EditorView }> = [];
  for (const [uri, edits] of byUri) {
    const doc = workspace.documents.get(uri);
    if (!doc?.view) return { error: "Rename aborted: edit targets unopened or virtual document: " + uri };
    if (changedSince(workspace, versions, uri))
      return { error: "Rename aborted: the text changed before the edits arrived: " + uri };
    const changes = editorChanges(workspace, uri, edits, doc.view.state, uri);
    if (!changes) return { error: "Rename aborted: edit crosses an unmapped region: " + uri };
    planned.push({ uri, changes, view: doc.view });
  }
  return { edits: planned };
}

const renameAsked = StateEffect.define<{ word: string; pos: number } | null>();

const renameField = StateField.define<{ word: string; pos: number } | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(renameAsked)) return e.value;
    return tr.docChanged ? null : value;
  },
  provide: (f) => showPanel.from(f, (v) => (v ? (view) => renamePanel(view, v.word, v.pos) : null)),
});

function renamePanel(view: EditorView, word: string, pos: number): Panel {
  const dom = document.createElement("form");
  dom.className = "cm-lsp-rename";
  const label = document.createElement("label");
  label.textContent = "New name ";
  const input = document.createElement("input");
  input.value = word;
  input.setAttribute("aria-label", "New name");
  label.append(input);
  const button = document.createElement("button");
  button.type = "submit";
  button.textContent = "rename";
  dom.append(label, button);
  const close = () => view.dispatch({ effects: renameAsked.of(null) });
  dom.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
      view.focus();
    }
  });
  dom.addEventListener("submit", (e) => {
    e.preventDefault();
    const newName = input.value;
    close();
    view.focus();
    if (newName && newName !== word) requestRename(view, pos, newName);
  });
  return {
    dom,
    top: true,
    mount: () => {
      input.focus();
      input.select();
    },
  };
}

function requestRename(view: EditorView, pos: number, newName: string): void {
  const b = bindingOf(view.state);
  const at = serverPosition(view.state, pos);
  if (!b || !at) return;
  const versions = documentVersions(b.workspace);
  b.client
    .request<WorkspaceEdit | null>("textDocument/rename", {
      newName,
      position: at.position,
      textDocument: { uri: at.uri },
    })
    .then(
      (edit) => {
        const plan = planRename(b.workspace, edit, versions);
        if ("error" in plan) return showMessage(view, "error", plan.error);
        for (const { changes, view: target } of plan.edits) target.dispatch({ changes, userEvent: "rename" });
      },
      (error) => showError(view, "Rename request failed", error),
    );
}

export function startRename(view: EditorView): boolean {
  if (!bindingOf(view.state) || !allows(view.state, "renameProvider")) return false;
  const word = view.state.wordAt(view.state.selection.main.head);
  if (!word) return false;
  view.dispatch({ effects: renameAsked.of({ word: view.state.sliceDoc(word.from, word.to), pos: word.from }) });
  return true;
}

/** Closes the rename panel; false when none is open. */
export function closeRename(view: EditorView): boolean {
  if (!view.state.field(renameField, false)) return false;
  view.dispatch({ effects: renameAsked.of(null) });
  return true;
}

export const renameExtension = [renameField];
