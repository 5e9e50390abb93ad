/**
 * Marks the top-level blocks that hold the selection's ends. A long document leaves the blocks out
 * of sight undrawn (see richtext.css), and a block the engine has not drawn yet has no layout to
 * place a caret in: a paragraph made by Enter and typed into at once would read the caret back at
 * its start, so "/zz" became "zz/". The marked blocks are always drawn.
 */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export const CARET_BLOCK_CLASS = "holds-caret";

/** The start of the top-level block at `pos`, or null between blocks. */
function topBlockAt(state: EditorState, pos: number): number | null {
  const $pos = state.doc.resolve(pos);
  if ($pos.depth >= 1) return $pos.before(1);
  return $pos.nodeAfter ? pos : null;
}

export function caretBlockDecorations(state: EditorState): DecorationSet {
  const { from, to } = state.selection;
  const starts = [...new Set([topBlockAt(state, from), topBlockAt(state, to)])]
    .filter((start) => start !== null)
    .sort((a, b) => a - b);
  const decorations: Decoration[] = [];
  for (const start of starts) {
    const node = state.doc.nodeAt(start);
    if (node) decorations.push(Decoration.node(start, start + node.nodeSize, { class: CARET_BLOCK_CLASS }));
  }
  return DecorationSet.create(state.doc, decorations);
}

export const CaretBlocks = Extension.create({
  name: "caretBlocks",
  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey("caretBlocks"), props: { decorations: caretBlockDecorations } })];
  },
});
