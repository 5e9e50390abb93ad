/**
 * A long document's top-level blocks held in groups of about a hundred. The engine's passes over a
 * frame (pre-paint, compositing inputs, paint, the commit) and its reading of the editable text for
 * the input method after each selection walk every child of the editing root, drawn or not: with
 * ~17,600 blocks under the root a selection's frame took four frames' time, with ~180 groups under it
 * (all but the few near the view undrawn, see nearBlocks.ts) it fits in one. The groups are the
 * editor's own: the Markdown read is grouped and the Markdown written is not, so they never reach a
 * file, and the keys that join blocks join them across a group's edge as between any two blocks.
 */
import { Extension, Node } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import { Plugin, PluginKey, Selection, type EditorState, type Transaction } from "@tiptap/pm/state";
import type { DocNode } from "../markdown/nodes";

/** Blocks per group as read; edits keep each group between a quarter and twice that. */
export const GROUP_SIZE = 100;
const SMALLEST = GROUP_SIZE / 4;
const LARGEST = GROUP_SIZE * 2;

export const BLOCK_GROUP = "blockGroup";

/** The document's top-level blocks in groups of `GROUP_SIZE`. */
export function groupBlocks(doc: DocNode): DocNode {
  const blocks = doc.content ?? [];
  const groups: DocNode[] = [];
  for (let i = 0; i < blocks.length; i += GROUP_SIZE)
    groups.push({ type: BLOCK_GROUP, content: blocks.slice(i, i + GROUP_SIZE) });
  return { ...doc, content: groups.length ? groups : [{ type: BLOCK_GROUP, content: [{ type: "paragraph" }] }] };
}

/** The document's top-level blocks out of their groups; a document without groups is returned as it is. */
export function ungroupBlocks(doc: DocNode): DocNode {
  if (!doc.content?.some((node) => node.type === BLOCK_GROUP)) return doc;
  return {
    ...doc,
    content: doc.content.flatMap((node) => (node.type === BLOCK_GROUP ? (node.content ?? []) : [node])),
  };
}

/**
 * With the caret at the first place of a group (Backspace) or its last (Delete), the transaction that
 * joins that group with the one before (after) it; otherwise null. The key's own command then joins
 * the blocks on either side of the former edge as it joins any two blocks.
 */
export function joinGroupsAt(state: EditorState, forward: boolean): Transaction | null {
  const { selection, doc } = state;
  if (!selection.empty) return null;
  const $at = selection.$head;
  if ($at.depth < 1) return null;
  const index = $at.index(0);
  if (forward ? index >= doc.childCount - 1 : index === 0) return null;
  const start = $at.before(1);
  const end = $at.after(1);
  const edge = forward
    ? Selection.findFrom(doc.resolve(end - 1), -1, true)
    : Selection.findFrom(doc.resolve(start + 1), 1, true);
  if (!edge || edge.head !== $at.pos) return null;
  return state.tr.join(forward ? end : start);
}

/** The changes keeping every group between `SMALLEST` and `LARGEST` blocks, or null when all are. */
function balanceGroups(state: EditorState): Transaction | null {
  const { doc } = state;
  const tr = state.tr;
  // From the end, so that positions before the one being changed stay where they are.
  let pos = doc.content.size;
  for (let i = doc.childCount - 1; i >= 0; i--) {
    const group = doc.child(i);
    pos -= group.nodeSize;
    if (group.type.name !== BLOCK_GROUP) continue;
    if (group.childCount > LARGEST) {
      const cuts: number[] = [];
      let offset = pos + 1;
      group.forEach((block, _o, n) => {
        if (n > 0 && n % GROUP_SIZE === 0) cuts.push(offset);
        offset += block.nodeSize;
      });
      for (const cut of cuts.reverse()) tr.split(cut, 1);
    } else if (group.childCount < SMALLEST && doc.childCount > 1) {
      const other = i > 0 ? doc.child(i - 1) : doc.child(i + 1);
      if (other.childCount + group.childCount <= LARGEST) tr.join(i > 0 ? pos : pos + group.nodeSize);
    }
  }
  return tr.docChanged ? tr : null;
}

const blockGroupsKey = new PluginKey("blockGroups");

const groupsPlugin = new Plugin({
  key: blockGroupsKey,
  // Not after the join made for a key: a group split again at the joined edge would leave the key's
  // own command the groups to join instead of the blocks. The key's change balances them.
  appendTransaction: (transactions, _old, state) =>
    transactions.some((tr) => tr.docChanged && !tr.getMeta(blockGroupsKey)) ? balanceGroups(state) : null,
  props: {
    handleKeyDown: (view, event) => {
      const forward = event.key === "Delete";
      if (event.key !== "Backspace" && !forward) return false;
      const tr = joinGroupsAt(view.state, forward);
      // The join is no step of its own in the history: the key's own change is.
      if (tr) view.dispatch(tr.setMeta("addToHistory", false).setMeta(blockGroupsKey, "join"));
      return false;
    },
  },
});

/** The paragraph kept after a final list, table or code block, as the editor keeps one without groups. */
function trailingParagraph(state: EditorState): Transaction | null {
  const last = state.doc.lastChild;
  const block = last?.lastChild;
  if (!last || !block || block.type.name === "paragraph") return null;
  return state.tr.insert(state.doc.content.size - 1, state.schema.nodes.paragraph.create());
}

const trailingPlugin = new Plugin({
  key: new PluginKey("groupedTrailingParagraph"),
  appendTransaction: (_transactions, _old, state) => trailingParagraph(state),
});

/** The group node: no Markdown of its own, drawn as a plain container. */
export const BlockGroup = Node.create({
  name: BLOCK_GROUP,
  content: "block+",
  parseHTML: () => [{ tag: "div[data-block-group]" }],
  renderHTML: () => ["div", { "data-block-group": "", class: "block-group" }, 0],
});

/** The document, grouping its blocks, and the upkeep of the groups. */
export const BlockGroups = [
  Document.extend({ content: `${BLOCK_GROUP}+` }),
  BlockGroup,
  Extension.create({
    name: "blockGroups",
    // Before the editor's own keys: Backspace and Delete find the groups already joined.
    priority: 1000,
    addProseMirrorPlugins: () => [groupsPlugin, trailingPlugin],
  }),
];
