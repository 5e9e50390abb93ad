/**
 * Marks the top-level blocks that hold the selection's ends after an edit. A long document leaves
 * the blocks out of sight undrawn (see richtext.css), and a block the engine has not drawn yet has
 * no layout to place a caret in: a paragraph made by Enter and typed into at once would read the
 * caret back at its start, so "/zz" became "zz/". The marked blocks are always drawn.
 *
 * Only an edit moves the marks: blocks are made by edits, and a block the selection merely moves
 * into is one the engine draws for being in view or holding the selection. A mark that moves
 * switches two blocks between drawn-always and drawn-when-near, and the engine answers that by
 * laying out, walking and observing every block of the document: in a long one that was most of a
 * second for each arrow key that crossed into another paragraph.
 */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export const CARET_BLOCK_CLASS = "holds-caret";

/** The start of the top-level block holding `pos`; between blocks, of the block after it (at the end, before it). */
export function topBlockAt(state: EditorState, pos: number): number | null {
  const $pos = state.doc.resolve(pos);
  if ($pos.depth >= 1) return $pos.before(1);
  if ($pos.nodeAfter) return pos;
  return $pos.nodeBefore ? pos - $pos.nodeBefore.nodeSize : null;
}

/** The top-level blocks holding the selection's ends, each once, in order. */
export function selectionBlocks(state: EditorState): number[] {
  const { from, to } = state.selection;
  return [topBlockAt(state, from), topBlockAt(state, to)].filter((start) => start !== null);
}

/** Gives the top-level blocks starting at `starts` (ascending, each once) a class. */
export function blockDecorations(state: EditorState, starts: number[], className: string): DecorationSet {
  const decorations: Decoration[] = [];
  for (const start of starts) {
    const node = state.doc.nodeAt(start);
    if (node) decorations.push(Decoration.node(start, start + node.nodeSize, { class: className }));
  }
  return DecorationSet.create(state.doc, decorations);
}

export function caretBlockDecorations(state: EditorState): DecorationSet {
  return blockDecorations(state, [...new Set(selectionBlocks(state))], CARET_BLOCK_CLASS);
}

const caretBlocksKey = new PluginKey<DecorationSet>("caretBlocks");

export const caretBlocksPlugin = new Plugin<DecorationSet>({
  key: caretBlocksKey,
  state: {
    init: (_config, state) => caretBlockDecorations(state),
    apply: (tr, marks, _old, state) => (tr.docChanged ? caretBlockDecorations(state) : marks),
  },
  props: { decorations: (state) => caretBlocksKey.getState(state) },
});

export const CaretBlocks = Extension.create({
  name: "caretBlocks",
  addProseMirrorPlugins() {
    return [caretBlocksPlugin];
  },
});
