/**
 * The hint shown in the empty block that holds the caret ("Type something"). Only that block can
 * show one, so only the blocks at the selection's anchor are looked at: the general-purpose
 * placeholder rescanned every top-level block the old and new anchors were in on each selection,
 * which in a grouped document is a hundred blocks twice.
 */
import { Extension, isNodeEmpty } from "@tiptap/core";
import type { Node } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export type PlaceholderOptions = {
  /** The hint for an empty textblock. */
  placeholder: (node: Node) => string;
};

export const placeholderKey = new PluginKey("placeholder");

/** The empty textblocks touching the anchor (two at most, when it sits between them), each with its hint. */
export function placeholderDecorations(state: EditorState, hint: (node: Node) => string): DecorationSet {
  const { doc, selection } = state;
  const { anchor } = selection;
  const found: Decoration[] = [];
  doc.nodesBetween(Math.max(0, anchor - 1), Math.min(doc.content.size, anchor + 1), (node, pos) => {
    if (!node.type.isTextblock) return true;
    if (anchor >= pos && anchor <= pos + node.nodeSize && isNodeEmpty(node)) {
      const classes = isNodeEmpty(doc) ? "is-empty is-editor-empty" : "is-empty";
      found.push(Decoration.node(pos, pos + node.nodeSize, { class: classes, "data-placeholder": hint(node) }));
    }
    return false;
  });
  return found.length ? DecorationSet.create(doc, found) : DecorationSet.empty;
}

/** Shown while the editor is editable. */
export const Placeholder = Extension.create<PlaceholderOptions>({
  name: "placeholder",
  addOptions: () => ({ placeholder: () => "" }),
  addProseMirrorPlugins() {
    const { editor, options } = this;
    return [
      new Plugin({
        key: placeholderKey,
        props: {
          decorations: (state) => (editor.isEditable ? placeholderDecorations(state, options.placeholder) : null),
        },
      }),
    ];
  },
});
