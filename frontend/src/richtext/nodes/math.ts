/** Mathematics: `mathInline` (an inline formula) and `mathBlockView` (display mathematics), typeset with KaTeX. */
import { Node, InputRule } from "@tiptap/core";
import { enterAfterFence, mathBlockTyping, mathFencePlugin } from "./mathTyping";
import { NodeSelection } from "@tiptap/pm/state";
import { MathBlockView } from "./mathBlockView";
import { enteringFormulaFrom, MathInlineView } from "./mathInlineView";

export { typeset } from "./typeset";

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
    return [
      {
        tag: "span[data-math-inline]",
        getAttrs: (el) => ({ src: (el as HTMLElement).getAttribute("data-src") ?? "" }),
      },
    ];
  },
  renderHTML({ node }) {
    return ["span", { "data-math-inline": "", "data-src": node.attrs.src }, node.attrs.src];
  },
  addNodeView() {
    return ({ node, editor, getPos }) => new MathInlineView(node, editor, getPos as () => number | undefined);
  },
  addKeyboardShortcuts() {
    // Arrowing onto a formula opens its source with the cursor on the side it came from.
    const entering = (side: "start" | "end") => () => {
      const { selection } = this.editor.state;
      if (selection instanceof NodeSelection || !selection.empty) return false;
      const next = side === "start" ? selection.$from.nodeAfter : selection.$from.nodeBefore;
      if (next?.type === this.type) enteringFormulaFrom(side);
      return false;
    };
    return { ArrowRight: entering("start"), ArrowLeft: entering("end") };
  },
  addInputRules() {
    // "$x^2$" typed anywhere in text: the formula, then a blank and a zero-width space so the cursor
    // can leave it. A source that begins or ends with a blank is not one ("$5 or $"), and a "$" right
    // after another is the start of display mathematics, not of a formula.
    return [
      new InputRule({
        find: /(?:^|[^$])(\$([^\s$](?:[^$\n]*[^\s$])?)\$)$/,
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
    return {
      src: { default: "" },
      displayMode: { default: true },
      environment: { default: false, renderHTML: () => ({}) },
    };
  },
  parseHTML() {
    return [
      { tag: "div[data-math-block]", getAttrs: (el) => ({ src: (el as HTMLElement).getAttribute("data-src") ?? "" }) },
    ];
  },
  renderHTML({ node }) {
    return ["div", { "data-math-block": "", "data-src": node.attrs.src }, node.attrs.src];
  },
  addOptions() {
    return { onEscape: () => {} };
  },
  addNodeView() {
    return ({ node, editor, getPos }) =>
      new MathBlockView(node, editor, getPos as () => number | undefined, () => this.options.onEscape());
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
