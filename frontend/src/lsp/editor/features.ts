/**
 * The language features of an editor bound to a document synchroniser: completion, hover,
 * signature help, diagnostics display, formatting, rename, definition and references, and their keys.
 */
import { autocompletion } from "@codemirror/autocomplete";
import { lintGutter } from "@codemirror/lint";
import { Prec, type Extension } from "@codemirror/state";
import { EditorView, closeHoverTooltips, hasHoverTooltips, keymap } from "@codemirror/view";
import type { ProtocolClient } from "../client";
import type { DocumentSync } from "../documentSync";
import { lspBinding, syncPlugin } from "./binding";
import { closeRename, formatDocument, goToDefinition, renameExtension, startRename } from "./commands";
import { lspCompletionSource } from "./completion";
import { attachDiagnostics } from "./diagnostics";
import { hoverTheme, lspHover } from "./hover";
import { messageExtension, messageLevel, showMessage } from "./messages";
import { closeReferences, findReferences, referencesExtension } from "./references";
import { closeSignature, showSignatureHelp, signatureExtension, stepSignature } from "./signature";

const lspKeys = keymap.of([
  { key: "Shift-Alt-f", run: formatDocument },
  { key: "F2", run: startRename },
  { key: "F12", run: goToDefinition },
  { key: "Shift-F12", run: findReferences },
  { key: "Escape", run: closePopup },
  { key: "Mod-Shift-Space", run: showSignatureHelp },
  { key: "Mod-Shift-ArrowUp", run: stepSignature(-1) },
  { key: "Mod-Shift-ArrowDown", run: stepSignature(1) },
]);

/** Closes the references list, the rename panel, the signature or a hover tooltip, whichever is open; false when none is. */
function closePopup(view: EditorView): boolean {
  if (closeReferences(view) || closeRename(view) || closeSignature(view)) return true;
  if (!hasHoverTooltips(view.state)) return false;
  view.dispatch({ effects: closeHoverTooltips });
  return true;
}

/** Completion icons take the theme's symbol colours. */
const iconTheme = EditorView.baseTheme({
  ".cm-completionIcon-function, .cm-completionIcon-method": { color: "var(--cm-symbol-function, #7c3aed)" },
  ".cm-completionIcon-class, .cm-completionIcon-interface, .cm-completionIcon-type, .cm-completionIcon-namespace": {
    color: "var(--cm-symbol-class, #b45309)",
  },
  ".cm-completionIcon-variable, .cm-completionIcon-property, .cm-completionIcon-constant, .cm-completionIcon-text": {
    color: "var(--cm-symbol-variable, #2563eb)",
  },
  ".cm-completionIcon-keyword": { color: "var(--cm-symbol-keyword, #db2777)" },
});

/** The extension that binds an editor to `sync` under `uri`; the document is registered while the editor lives. */
export function languageFeatures(
  sync: DocumentSync,
  uri: string,
  language: string,
  options: { gutter?: boolean } = {},
): Extension {
  return [
    lspBinding.of({ sync, uri, language }),
    syncPlugin,
    Prec.high(lspKeys),
    autocompletion({ override: [lspCompletionSource] }),
    iconTheme,
    lspHover,
    hoverTheme,
    signatureExtension,
    messageExtension,
    renameExtension,
    referencesExtension,
    options.gutter ? lintGutter() : [],
  ];
}

/** What every new protocol client gets of the editor features: diagnostics and server messages. */
export function extendClient(client: ProtocolClient): void {
  attachDiagnostics(client);
  client.showMessage = (type, message) => {
    const level = messageLevel(type);
    const view = client.workspace.firstView();
    if (level && view) showMessage(view, level, message);
  };
}
