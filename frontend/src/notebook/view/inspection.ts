/**
 * Kernel inspection in a code cell (Shift-Tab): the kernel's answer for the symbol at the cursor,
 * shown in a tooltip above the cursor until Escape or the next change of the text.
 */
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, type Tooltip } from "@codemirror/view";
import type { InspectResult } from "../../bindings";
import { ansiToHtml } from "../outputs/ansi";
import { sanitizeHtml } from "../outputs/sanitize";
import { openClickedLink } from "../../services/openAddress";

/** The tooltip's HTML for an inspection answer, cleaned by `sanitize`; null when it has nothing to show. */
export function inspectionHtml(
  result: InspectResult | null,
  sanitize: (html: string) => string = sanitizeHtml,
): string | null {
  if (!result?.found) return null;
  const text = (v: unknown) => (Array.isArray(v) ? v.join("") : typeof v === "string" ? v : "");
  const html = text(result.data["text/html"]);
  if (html.trim()) return sanitize(html);
  const plain = text(result.data["text/plain"]);
  if (plain.trim()) return sanitize(`<pre class="cm-kernel-inspect-pre">${ansiToHtml(plain)}</pre>`);
  return null;
}

const shown = StateEffect.define<{ pos: number; html: string } | null>();

const field = StateField.define<Tooltip | null>({
  create: () => null,
  update(tooltip, tr) {
    for (const e of tr.effects) {
      if (e.is(shown))
        return e.value ? { pos: e.value.pos, above: true, create: () => tooltipDom(e.value!.html) } : null;
    }
    return tr.docChanged ? null : tooltip;
  },
  provide: (f) => showTooltip.from(f),
});

function tooltipDom(html: string) {
  const dom = document.createElement("div");
  dom.className = "cm-kernel-inspect";
  dom.dataset.testid = "kernel-inspection";
  dom.innerHTML = html;
  // A link in the answer (HTML, or a hyperlink in its text) would otherwise take the page away.
  dom.addEventListener("click", openClickedLink);
  return { dom };
}

const style = EditorView.baseTheme({
  ".cm-tooltip.cm-kernel-inspect": { maxWidth: "40rem", maxHeight: "22rem", overflow: "auto", padding: "4px 8px" },
  ".cm-kernel-inspect-pre": { margin: 0, whiteSpace: "pre-wrap", fontSize: "12px" },
});

/**
 * Shift-Tab asks `inspect` (null while no kernel is connected: the key then does nothing more);
 * Escape closes an open tooltip.
 */
export function kernelInspection(
  inspect: (code: string, cursor: number) => Promise<InspectResult | null> | null,
): Extension {
  const run = (view: EditorView) => {
    const pos = view.state.selection.main.head;
    const request = inspect(view.state.doc.toString(), pos);
    if (!request) return false;
    void request.then(
      (result) => {
        const html = inspectionHtml(result);
        if (html && view.dom.isConnected && view.state.selection.main.head === pos)
          view.dispatch({ effects: shown.of({ pos, html }) });
      },
      () => {},
    );
    return true;
  };
  const close = (view: EditorView) => {
    if (!view.state.field(field)) return false;
    view.dispatch({ effects: shown.of(null) });
    return true;
  };
  return [
    field,
    style,
    keymap.of([
      { key: "Shift-Tab", run },
      { key: "Escape", run: close },
    ]),
  ];
}
