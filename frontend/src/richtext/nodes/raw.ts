/**
 * Verbatim atoms: Markdown the editor has no kind for (HTML, comments, reference definitions,
 * footnotes, reference links) is shown as its text, cannot be edited in place, and is written back
 * exactly as it was read.
 */
import { Node } from "@tiptap/core";

export const RawBlock = Node.create({
  name: "rawBlock",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes: () => ({ text: { default: "" } }),
  parseHTML: () => [{ tag: "pre[data-raw-block]", getAttrs: (el) => ({ text: (el as HTMLElement).textContent ?? "" }) }],
  renderHTML: ({ node }) => ["pre", { "data-raw-block": "", class: "raw-block" }, node.attrs.text],
});

export const RawInline = Node.create({
  name: "rawInline",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes: () => ({ text: { default: "" } }),
  parseHTML: () => [{ tag: "code[data-raw-inline]", getAttrs: (el) => ({ text: (el as HTMLElement).textContent ?? "" }) }],
  renderHTML: ({ node }) => ["code", { "data-raw-inline": "", class: "raw-inline" }, node.attrs.text],
});
