/** Hover: the server's documentation of the symbol under the pointer, in a tooltip above it. */
import type { Text } from "@codemirror/state";
import { EditorView, hoverTooltip } from "@codemirror/view";
import type { ClientWorkspace } from "../clientWorkspace";
import type { Position, Range } from "../projection";
import { bindingOf, serverPosition, toOffset } from "./binding";
import { documentationDom, documentationHtml, prepareHighlighting, type HoverContents } from "./documentation";

type Hover = { contents: HoverContents; range?: Range };

/**
 * The editor span a hover answer's range covers: each end mapped from the server's document on its
 * own; an end that does not map into this editor stays at the hovered position.
 */
export function hoverSpan(
  workspace: ClientWorkspace,
  serverUri: string,
  range: Range | undefined,
  editorUri: string,
  doc: Text,
  hovered: number,
): { from: number; to: number } {
  const endAt = (p: Position | undefined) => {
    const mapped = p ? workspace.toEditor(serverUri, { start: p, end: p }) : null;
    return mapped && mapped.uri === editorUri ? toOffset(doc, mapped.range.start) : hovered;
  };
  const from = endAt(range?.start);
  return { from, to: Math.max(from, endAt(range?.end)) };
}

export const lspHover = hoverTooltip(
  async (view, pos) => {
    const b = bindingOf(view.state);
    if (!b || b.client.hasCapability("hoverProvider") === false) return null;
    const at = serverPosition(view.state, pos);
    if (!at) return null;
    const answer = await b.client
      .request<Hover | null>("textDocument/hover", { textDocument: { uri: at.uri }, position: at.position })
      .catch(() => null);
    await prepareHighlighting(b.language);
    const html = documentationHtml(answer?.contents, b.language);
    if (!answer || !html) return null;
    const { from, to } = hoverSpan(b.workspace, at.uri, answer.range, b.uri, view.state.doc, pos);
    return { pos: from, end: to, above: true, create: () => ({ dom: documentationDom(html, "cm-lsp-hover") }) };
  },
  { hideOnChange: true },
);

export const hoverTheme = EditorView.baseTheme({
  ".cm-lsp-hover, .cm-lsp-documentation, .cm-lsp-signature": {
    maxWidth: "720px",
    maxHeight: "250px",
    overflow: "auto",
    padding: "4px 8px",
    fontSize: "12px",
  },
  ".cm-lsp-hover pre, .cm-lsp-documentation pre, .cm-lsp-signature pre": { whiteSpace: "pre-wrap", margin: "2px 0" },
  ".tok-keyword": { color: "var(--cm-symbol-keyword, #db2777)" },
  ".tok-string, .tok-string2": { color: "#16a34a" },
  ".tok-number, .tok-bool, .tok-atom": { color: "#0891b2" },
  ".tok-comment": { color: "#6b7280", fontStyle: "italic" },
  ".tok-variableName.tok-definition, .tok-function": { color: "var(--cm-symbol-function, #7c3aed)" },
  ".tok-typeName, .tok-className": { color: "var(--cm-symbol-class, #b45309)" },
});
