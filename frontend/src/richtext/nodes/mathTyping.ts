/**
 * Typing display mathematics: "$$" alone makes an empty math block, and the lines typed below it up to
 * a closing "$$" become its formula, as they would in a Markdown source; "$$formula$$" typed as the
 * whole of a paragraph makes the block at once.
 */
import { InputRule } from "@tiptap/core";
import type { Node as PmNode, NodeType, ResolvedPos } from "@tiptap/pm/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";

/** The input rule that turns a typed "$$" into display mathematics of `type`, or leaves it as text. */
export function mathBlockTyping(type: NodeType): InputRule {
  return new InputRule({
    find: /\$\$$/,
    handler: ({ state, range }) => {
      const $from = state.doc.resolve(range.from);
      const paragraph = $from.parent;
      // Only a "$$" that ends a paragraph of plain text: the closing fence of a line, or the line itself.
      if (paragraph.type.name !== "paragraph" || !plainText(paragraph)) return null;
      if (state.doc.resolve(range.to).parentOffset !== paragraph.content.size) return null;
      const line = paragraph.textContent.slice(0, $from.parentOffset) + "$$";

      const opener = openerAbove($from);
      if (opener && !line.slice(0, -2).includes("$$")) {
        const lines = [...opener.lines, line.slice(0, -2)];
        return place(state, type.create({ src: lines.join("\n").trim() }), opener.pos, $from);
      }
      if (line === "$$") return place(state, type.create({ src: "" }), $from.before(), $from);
      const whole = /^\$\$([^$]*[^\s$][^$]*)\$\$$/.exec(line);
      if (whole) return place(state, type.create({ src: whole[1].trim() }), $from.before(), $from);
      return null;
    },
  });
}

/** Where the cursor went when a typed "$$" made a math block, until anything else happens. */
const afterFence = new PluginKey<number | null>("mathAfterFence");

/** Remembers the cursor position a typed "$$" left, for `enterAfterFence`. */
export const mathFencePlugin = new Plugin<number | null>({
  key: afterFence,
  state: {
    init: () => null,
    apply: (tr, value) => {
      const set = tr.getMeta(afterFence) as number | null | undefined;
      if (set !== undefined) return set;
      return tr.docChanged || tr.selectionSet ? null : value;
    },
  },
});

/**
 * Enter right after a typed "$$" has made its block: the Enter that ends the "$$" line has nothing
 * left to do, as the cursor already stands on the line below; it is taken once and does nothing more.
 */
export function enterAfterFence(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const at = afterFence.getState(state);
  if (at === null || at === undefined || !state.selection.empty || state.selection.from !== at) return false;
  dispatch?.(state.tr.setMeta(afterFence, null));
  return true;
}

/** The paragraph holds nothing but text (no breaks, formulas or images whose text would be lost). */
function plainText(paragraph: PmNode): boolean {
  let plain = true;
  paragraph.forEach((child) => (plain &&= child.isText));
  return plain;
}

/**
 * The empty math block that the paragraphs above the one at `$at` follow, with their lines; null when
 * something other than plain paragraphs stands between, or no empty block opens them.
 */
function openerAbove($at: ResolvedPos): { pos: number; lines: string[] } | null {
  const container = $at.node($at.depth - 1);
  let pos = $at.before();
  const lines: string[] = [];
  for (let index = $at.index($at.depth - 1) - 1; index >= 0; index--) {
    const sibling = container.child(index);
    pos -= sibling.nodeSize;
    if (sibling.type.name === "mathBlockView") return sibling.attrs.src === "" ? { pos, lines } : null;
    if (sibling.type.name !== "paragraph" || !plainText(sibling)) return null;
    lines.unshift(sibling.textContent);
  }
  return null;
}

/**
 * Puts `block` in place of everything from `from` to the end of the typed paragraph, with the cursor
 * in the paragraph below it: typing goes on there, in a new one where the block ends its container.
 */
function place(state: EditorState, block: PmNode, from: number, $typed: ResolvedPos): void {
  const container = $typed.node($typed.depth - 1);
  const last = $typed.index($typed.depth - 1) === container.childCount - 1;
  const empty = block.attrs.src === "";
  // An empty block is filled by the lines typed below it, so it always gets a paragraph of its own.
  const nodes = last || empty ? [block, state.schema.nodes.paragraph.create()] : [block];
  const tr = state.tr.replaceWith(from, $typed.after(), nodes);
  tr.setSelection(TextSelection.near(tr.doc.resolve(from + block.nodeSize)));
  tr.setMeta(afterFence, tr.selection.from);
}
