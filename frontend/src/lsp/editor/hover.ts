/** Hover: the server's documentation of the symbol under the pointer, in a tooltip above it. */
import { EditorView, hoverTooltip } from "@codemirror/view";
import type { Range } from "../projection";
import { bindingOf, serverPosition, toOffset } from "./binding";
import { documentationDom, documentationHtml, prepareHighlighting, type HoverContents } from "./documentation";

type Hover = { contents: HoverContents; range?: Range };

export const lspHover = hoverTooltip(
  async (view, pos) => {
    const b = bindingOf(view.state);
    if (!b || b.client.hasCapability("hoverProvider") === false) return null;
    const at = serverPosition(view.state, pos);
    if (!at) return null;
    const answer = await b.client.request<Hover | null>("textDocument/hover", { textDocument: { uri: at.uri }, position: at.position }).catch(() => null);
    await prepareHighlighting(b.language);
    const html = documentationHtml(answer?.contents, b.language);
    if (!answer || !html) return null;
    let from = pos;
    let end = pos;
    if (answer.range) {
      const mapped = b.workspace.toEditor(at.uri, answer.range);
      if (mapped && mapped.uri === b.uri) {
        from = toOffset(view.state.doc, mapped.range.start);
        end = toOffset(view.state.doc, mapped.range.end);
      }
    }
    return { pos: from, end, above: true, create: () => ({ dom: documentationDom(html, "cm-lsp-hover") }) };
  },
  { hideOnChange: true },
);

export const hoverTheme = EditorView.baseTheme({
  ".cm-lsp-hover, .cm-lsp-documentation, .cm-lsp-signature": { maxWidth: "720px", maxHeight: "250px", overflow: "auto", padding: "4px 8px", fontSize: "12px" },
  ".cm-lsp-hover pre, .cm-lsp-documentation pre, .cm-lsp-signature pre": { whiteSpace: "pre-wrap", margin: "2px 0" },
  ".tok-keyword": { color: "var(--cm-symbol-keyword, #db2777)" },
  ".tok-string, .tok-string2": { color: "#16a34a" },
  ".tok-number, .tok-bool, .tok-atom": { color: "#0891b2" },
  ".tok-comment": { color: "#6b7280", fontStyle: "italic" },
  ".tok-variableName.tok-definition, .tok-function": { color: "var(--cm-symbol-function, #7c3aed)" },
  ".tok-typeName, .tok-className": { color: "var(--cm-symbol-class, #b45309)" },
});
