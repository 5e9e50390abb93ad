/** `image` (a block) and `imageInline`: shown from `displaySrc` or from `src` resolved against the document. */
import { InputRule, Node } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { cssLength, imageDisplayUrl } from "../resolve";

export type ImageOptions = { documentPath: () => string | null };

const IMAGE_ATTRIBUTES = {
  src: { default: "" },
  alt: { default: null },
  title: { default: null },
  href: { default: null },
  width: { default: null },
  height: { default: null },
  displaySrc: { default: null },
};

function drawImage(node: PmNode, documentPath: string | null): HTMLImageElement {
  const img = document.createElement("img");
  img.src = imageDisplayUrl(String(node.attrs.src ?? ""), node.attrs.displaySrc, documentPath);
  if (node.attrs.alt) img.alt = node.attrs.alt;
  if (node.attrs.title) img.title = node.attrs.title;
  const width = cssLength(node.attrs.width);
  const height = cssLength(node.attrs.height);
  if (width) img.style.width = width;
  if (height) img.style.height = height;
  img.draggable = false;
  return img;
}

function wrap(node: PmNode, img: HTMLElement, tag: "div" | "span"): HTMLElement {
  const dom = document.createElement(tag);
  if (!node.attrs.href) {
    dom.append(img);
    return dom;
  }
  const a = document.createElement("a");
  a.href = node.attrs.href;
  a.append(img);
  dom.append(a);
  return dom;
}

export const BlockImage = Node.create<ImageOptions>({
  name: "image",
  group: "block",
  atom: true,
  draggable: true,
  addOptions: () => ({ documentPath: () => null }),
  addAttributes: () => ({ ...IMAGE_ATTRIBUTES, align: { default: "start" } }),
  parseHTML: () => [{ tag: "figure[data-image] img" }],
  renderHTML: ({ HTMLAttributes }) => ["figure", { "data-image": "" }, ["img", HTMLAttributes]],
  addNodeView() {
    return ({ node }) => {
      const dom = wrap(node, drawImage(node, this.options.documentPath()), "div");
      dom.className = "block-image";
      dom.style.textAlign = node.attrs.align === "center" ? "center" : node.attrs.align === "end" ? "right" : "left";
      return { dom };
    };
  },
});

export const InlineImage = Node.create<ImageOptions>({
  name: "imageInline",
  group: "inline",
  inline: true,
  atom: true,
  addOptions: () => ({ documentPath: () => null }),
  addAttributes: () => IMAGE_ATTRIBUTES,
  parseHTML: () => [{ tag: "img[src]" }],
  renderHTML: ({ HTMLAttributes }) => ["img", HTMLAttributes],
  addNodeView() {
    return ({ node }) => {
      const dom = wrap(node, drawImage(node, this.options.documentPath()), "span");
      dom.className = "inline-image";
      return { dom };
    };
  },
  addInputRules() {
    // "![alt](src)" or "![alt](src "title")" typed at the end of text, at its start or after whitespace.
    return [
      new InputRule({
        find: /(?:^|\s)(!\[([^\]]*)\]\(([^)\s]+)(?:\s+["']([^"']*)["'])?\))$/,
        handler: ({ state, range, match }) => {
          const from = range.from + (match[0].length - match[1].length);
          state.tr.replaceWith(from, range.to, this.type.create({ src: match[3], alt: match[2] || null, title: match[4] ?? null }));
        },
      }),
    ];
  },
});
