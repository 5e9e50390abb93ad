/**
 * Signature help: the signature of the call being typed, in a tooltip above the cursor, asked for
 * when a trigger character is typed, again as the cursor moves while it is shown, and on the key.
 */
import { StateEffect, StateField, type EditorState } from "@codemirror/state";
import { EditorView, ViewPlugin, showTooltip, type Tooltip, type ViewUpdate } from "@codemirror/view";
import { bindingOf, lspBinding, serverPosition } from "./binding";
import { documentationHtml, escapeHtml, labelHtml, prepareHighlighting, type MarkupContent } from "./documentation";
import { showError } from "./messages";

type ParameterInformation = { label: string | [number, number]; documentation?: string | MarkupContent };
type SignatureInformation = {
  label: string;
  documentation?: string | MarkupContent;
  parameters?: ParameterInformation[];
  activeParameter?: number;
};
export type SignatureHelp = { signatures: SignatureInformation[]; activeSignature?: number; activeParameter?: number };

export const RETRIGGER_DELAY_MS = 250;

type Shown = { help: SignatureHelp; active: number; pos: number };

const setSignature = StateEffect.define<Shown | null>();

const signatureField = StateField.define<Shown | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSignature)) return e.value;
    return value && tr.docChanged ? { ...value, pos: tr.changes.mapPos(value.pos) } : value;
  },
  provide: (f) =>
    showTooltip.from(f, (s): Tooltip | null =>
      s
        ? {
            pos: s.pos,
            above: true,
            create: (view) => ({ dom: signatureDom(s, view.state.facet(lspBinding)?.language) }),
          }
        : null,
    ),
});

/** The label's active parameter as a character span, by offsets or by finding its text. */
export function parameterSpan(signature: SignatureInformation, active: number | undefined): [number, number] | null {
  const param = active === undefined ? undefined : signature.parameters?.[active];
  if (!param) return null;
  if (Array.isArray(param.label)) return param.label;
  const at = signature.label.indexOf(param.label);
  return at < 0 ? null : [at, at + param.label.length];
}

function signatureDom({ help, active }: Shown, language: string | undefined): HTMLElement {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-signature";
  const sig = help.signatures[active];
  const head = document.createElement("pre");
  const count = help.signatures.length > 1 ? `${active + 1}/${help.signatures.length}  ` : "";
  head.innerHTML =
    escapeHtml(count) + labelHtml(sig.label, language, parameterSpan(sig, sig.activeParameter ?? help.activeParameter));
  dom.append(head);
  const doc =
    typeof sig.documentation === "string"
      ? escapeHtml(sig.documentation)
      : documentationHtml(sig.documentation, language);
  if (doc) {
    const body = document.createElement("div");
    body.innerHTML = doc;
    dom.append(body);
  }
  return dom;
}

function triggerCharacters(state: EditorState, shown: boolean): string[] {
  const provider = bindingOf(state)?.client.serverCapabilities?.signatureHelpProvider as
    { triggerCharacters?: string[]; retriggerCharacters?: string[] } | undefined;
  if (!provider) return [];
  return [...(provider.triggerCharacters ?? []), ...(shown ? (provider.retriggerCharacters ?? []) : [])];
}

const sameSignatures = (a: SignatureHelp, b: SignatureHelp) =>
  JSON.stringify(a.signatures) === JSON.stringify(b.signatures);

class SignaturePlugin {
  #generation = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(readonly view: EditorView) {}

  update(u: ViewUpdate) {
    // A closed signature (Escape, or an empty answer) stays closed: what was still to come is dropped.
    if (u.transactions.some((tr) => tr.effects.some((e) => e.is(setSignature) && e.value === null))) this.#cancel();
    const shown = u.state.field(signatureField);
    // The typed character is the one before the cursor: an inserted closing bracket after it
    // (typing "(" inserts "()") is not what the user typed.
    const head = u.state.selection.main.head;
    const typed = u.transactions.some((tr) => tr.isUserEvent("input.type")) ? u.state.sliceDoc(head - 1, head) : null;
    if (typed && triggerCharacters(u.state, shown !== null).includes(typed)) {
      this.request({
        triggerKind: 2,
        isRetrigger: shown !== null,
        triggerCharacter: typed,
        activeSignatureHelp: shown?.help,
      });
    } else if (shown && u.selectionSet) {
      this.#cancel();
      this.#timer = setTimeout(
        () => this.request({ triggerKind: 3, isRetrigger: true, activeSignatureHelp: shown.help }),
        RETRIGGER_DELAY_MS,
      );
    }
  }

  /** Drops the pending answer and the scheduled request. */
  #cancel(): void {
    this.#generation++;
    if (this.#timer) clearTimeout(this.#timer);
    this.#timer = null;
  }

  request(context: Record<string, unknown>, explicit = false): void {
    const view = this.view;
    const b = bindingOf(view.state);
    const pos = view.state.selection.main.head;
    const at = serverPosition(view.state, pos);
    if (!b || !at) return;
    // A newer request replaces an older one and the retrigger scheduled before it.
    this.#cancel();
    const generation = this.#generation;
    const asked = b.client.request<SignatureHelp | null>("textDocument/signatureHelp", {
      textDocument: { uri: at.uri },
      position: at.position,
      context,
    });
    asked
      .then(async (help) => (await prepareHighlighting(b.language), help))
      .then(
        (help) => {
          if (generation !== this.#generation || !view.dom.isConnected) return;
          const shown = view.state.field(signatureField);
          if (!help || help.signatures.length === 0) {
            if (shown) view.dispatch({ effects: setSignature.of(null) });
            return;
          }
          const keep = shown && sameSignatures(shown.help, help);
          if (keep && shown.help.activeParameter === help.activeParameter && context.triggerKind === 3) return;
          const active =
            keep && context.triggerKind === 3
              ? shown.active
              : Math.min(help.activeSignature ?? 0, help.signatures.length - 1);
          view.dispatch({ effects: setSignature.of({ help, active, pos: view.state.selection.main.head }) });
        },
        (error) => {
          if (explicit) showError(view, "Signature request failed", error);
        },
      );
  }

  destroy() {
    this.#cancel();
  }
}

const signaturePlugin = ViewPlugin.fromClass(SignaturePlugin);

export function showSignatureHelp(view: EditorView): boolean {
  const plugin = view.plugin(signaturePlugin);
  if (!plugin || !bindingOf(view.state)) return false;
  plugin.request({ triggerKind: 1, isRetrigger: false }, true);
  return true;
}

/** Steps through the shown signatures; passes the key on when none is shown. */
export function stepSignature(by: 1 | -1) {
  return (view: EditorView): boolean => {
    const shown = view.state.field(signatureField, false);
    if (!shown) return false;
    const n = shown.help.signatures.length;
    view.dispatch({ effects: setSignature.of({ ...shown, active: (shown.active + by + n) % n }) });
    return true;
  };
}

export function closeSignature(view: EditorView): boolean {
  if (!view.state.field(signatureField, false)) return false;
  view.dispatch({ effects: setSignature.of(null) });
  return true;
}

export const signatureExtension = [signatureField, signaturePlugin];
