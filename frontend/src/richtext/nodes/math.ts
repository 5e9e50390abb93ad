/** Mathematics: `mathInline` (an inline formula) and `mathBlockView` (display mathematics), typeset with KaTeX. */
import { Node, InputRule } from "@tiptap/core";
import katex from "katex";
import "katex/dist/katex.min.css";
import { enterAfterFence, mathBlockTyping, mathFencePlugin } from "./mathTyping";

/** Typesets TeX into `element`; a source that cannot be typeset is shown as text with an error style. */
export function typeset(element: HTMLElement, source: string, displayMode: boolean): void {
  try {
    katex.render(source, element, { displayMode, throwOnError: false, strict: "warn", trust: false, output: "html" });
    element.classList.remove("math-error");
  } catch {
    element.textContent = source;
    element.classList.add("math-error");
  }
}

/** Asks for a new source in place of the old one; null when the user cancels. */
function askSource(current: string): string | null {
  return typeof window === "undefined" ? null : window.prompt("TeX", current);
}

export const MathInline = Node.create({
  name: "mathInline",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes() {
    return { src: { default: "" } };
  },
  parseHTML() {
    return [{ tag: "span[data-math-inline]", getAttrs: (el) => ({ src: (el as HTMLElement).getAttribute("data-src") ?? "" }) }];
  },
  renderHTML({ node }) {
    return ["span", { "data-math-inline": "", "data-src": node.attrs.src }, node.attrs.src];
  },
  addNodeView() {
    return ({ node, editor, getPos }) => {
      const dom = document.createElement("span");
      dom.className = "math-inline";
      dom.setAttribute("data-math-inline", "");
      typeset(dom, node.attrs.src, false);
      dom.addEventListener("dblclick", () => {
        if (!editor.isEditable) return;
        const next = askSource(node.attrs.src);
        const pos = typeof getPos === "function" ? getPos() : undefined;
        if (next !== null && pos !== undefined) editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, "src", next));
      });
      return { dom };
    };
  },
  addInputRules() {
    // "$x^2$" typed in text: the formula, then a blank and a zero-width space so the cursor can leave it.
    return [
      new InputRule({
        find: /(?:^|\s)(\$([^\s$](?:[^$\n]*[^\s$])?)\$)$/,
        handler: ({ state, range, match }) => {
          const from = range.from + (match[0].length - match[1].length);
          const formula = this.type.create({ src: match[2] });
          state.tr.replaceWith(from, range.to, [formula, state.schema.text(" \u200b")]);
        },
      }),
    ];
  },
});

export const MathBlock = Node.create({
  name: "mathBlockView",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes() {
    // `environment`: read as a bare "\begin{…}…\end{…}" paragraph, and written back so.
    return { src: { default: "" }, displayMode: { default: true }, environment: { default: false, renderHTML: () => ({}) } };
  },
  parseHTML() {
    return [{ tag: "div[data-math-block]", getAttrs: (el) => ({ src: (el as HTMLElement).getAttribute("data-src") ?? "" }) }];
  },
  renderHTML({ node }) {
    return ["div", { "data-math-block": "", "data-src": node.attrs.src }, node.attrs.src];
  },
  addNodeView() {
    return ({ node, editor, getPos }) => {
      const dom = document.createElement("div");
      dom.className = "math-block";
      const draw = (src: string) => (src.trim() ? typeset(dom, src, node.attrs.displayMode !== false) : (dom.textContent = "$$ $$"));
      draw(node.attrs.src);
      dom.addEventListener("dblclick", () => {
        if (!editor.isEditable) return;
        const next = askSource(node.attrs.src);
        const pos = typeof getPos === "function" ? getPos() : undefined;
        if (next !== null && pos !== undefined) editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, "src", next));
      });
      return { dom };
    };
  },
  addInputRules() {
    return [mathBlockTyping(this.type)];
  },
  addKeyboardShortcuts() {
    return { Enter: ({ editor }) => enterAfterFence(editor.state, editor.view.dispatch) };
  },
  addProseMirrorPlugins() {
    return [mathFencePlugin];
  },
});
