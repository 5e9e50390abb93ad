/** The block types of the format toolbar's picker: which one the cursor is in, and switching to one. */
import type { Editor } from "@tiptap/core";

export const BLOCK_TYPES = [
  "Text",
  "Heading 1",
  "Heading 2",
  "Heading 3",
  "Bullet List",
  "Numbered List",
  "Task List",
  "Blockquote",
] as const;
export type BlockType = (typeof BLOCK_TYPES)[number];

const ACTIVE: Array<[BlockType, string, Record<string, unknown>?]> = [
  ["Heading 1", "heading", { level: 1 }],
  ["Heading 2", "heading", { level: 2 }],
  ["Heading 3", "heading", { level: 3 }],
  ["Bullet List", "bulletList"],
  ["Numbered List", "orderedList"],
  ["Task List", "taskList"],
  ["Blockquote", "blockquote"],
];

/** The first of the headings, lists and blockquote that is active at the selection, else "Text". */
export function currentBlockType(editor: Editor): BlockType {
  return ACTIVE.find(([, name, attrs]) => editor.isActive(name, attrs))?.[0] ?? "Text";
}

/** "Text" makes the block a paragraph; a heading toggles its level; lists and the blockquote toggle themselves. */
export function setBlockType(editor: Editor, type: BlockType): void {
  const chain = editor.chain().focus(null, { scrollIntoView: false });
  switch (type) {
    case "Text":
      return void chain.setParagraph().run();
    case "Heading 1":
      return void chain.toggleHeading({ level: 1 }).run();
    case "Heading 2":
      return void chain.toggleHeading({ level: 2 }).run();
    case "Heading 3":
      return void chain.toggleHeading({ level: 3 }).run();
    case "Bullet List":
      return void chain.toggleBulletList().run();
    case "Numbered List":
      return void chain.toggleOrderedList().run();
    case "Task List":
      return void chain.toggleTaskList().run();
    case "Blockquote":
      return void chain.toggleBlockquote().run();
  }
}
