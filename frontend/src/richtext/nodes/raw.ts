/**
 * Verbatim atoms: Markdown the editor has no kind for (HTML, comments, reference definitions,
 * footnotes, reference links, autolinks, entities) cannot be edited in place and is written back
 * exactly as it was read. Where it has a rendering (`html`: HTML, a link, a character), that is
 * shown through the output sanitiser, as Jupyter shows it; otherwise its text is.
 */
import { Node } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { sanitizeHtml } from "../sanitize";
import { imageDisplayUrl } from "../resolve";

export type RawOptions = { documentPath: () => string | null };

const ATTRIBUTES = { text: { default: "" }, html: { default: null, renderHTML: () => ({}) } };

function draw(
  node: PmNode,
  tag: "div" | "span",
  fallback: "pre" | "code",
  className: string,
  documentPath: string | null,
): HTMLElement {
  const html = node.attrs.html;
  if (typeof html !== "string") {
    const dom = document.createElement(fallback);
    dom.className = className;
    dom.textContent = node.attrs.text;
    return dom;
  }
  const dom = document.createElement(tag);
  dom.className = `${className} raw-html`;
  dom.contentEditable = "false";
  dom.innerHTML = sanitizeHtml(html);
  // Images of the HTML are found beside the document, as those written in Markdown are.
  for (const img of dom.querySelectorAll("img[src]"))
    img.setAttribute("src", imageDisplayUrl(img.getAttribute("src") ?? "", null, documentPath));
  return dom;
}

export const RawBlock = Node.create<RawOptions>({
  name: "rawBlock",
  group: "block",
  atom: true,
  selectable: true,
  addAttributes: () => ATTRIBUTES,
  parseHTML: () => [
    { tag: "pre[data-raw-block]", getAttrs: (el) => ({ text: (el as HTMLElement).textContent ?? "" }) },
  ],
  renderHTML: ({ node }) => ["pre", { "data-raw-block": "", class: "raw-block" }, node.attrs.text],
  addOptions: () => ({ documentPath: () => null }),
  addNodeView() {
    return ({ node }) => ({ dom: draw(node, "div", "pre", "raw-block", this.options.documentPath()) });
  },
});

export const RawInline = Node.create<RawOptions>({
  name: "rawInline",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addAttributes: () => ATTRIBUTES,
  parseHTML: () => [
    { tag: "code[data-raw-inline]", getAttrs: (el) => ({ text: (el as HTMLElement).textContent ?? "" }) },
  ],
  renderHTML: ({ node }) => ["code", { "data-raw-inline": "", class: "raw-inline" }, node.attrs.text],
  addOptions: () => ({ documentPath: () => null }),
  addNodeView() {
    return ({ node }) => ({ dom: draw(node, "span", "code", "raw-inline", this.options.documentPath()) });
  },
});
