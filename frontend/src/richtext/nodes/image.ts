/** `image` (a block) and `imageInline`: shown from `displaySrc` or from `src` resolved against the document. */
import { InputRule } from "@tiptap/core";
import Image, { type ImageOptions as BaseImageOptions } from "@tiptap/extension-image";
import type { Node as PmNode } from "@tiptap/pm/model";
import { cssLength, imageDisplayUrl } from "../resolve";

export type ImageOptions = BaseImageOptions & { documentPath: () => string | null };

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

/** Tiptap's image node with this document's attributes, drawing and Markdown typing rules. */
export const BlockImage = Image.extend<ImageOptions>({
  name: "image",
  atom: true,
  addOptions() {
    return { ...this.parent!(), inline: false, allowBase64: true, documentPath: () => null };
  },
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
  // A typed "![alt](src)" makes an inline image (below), never a block.
  addInputRules: () => [],
});

export const InlineImage = Image.extend<ImageOptions>({
  name: "imageInline",
  atom: true,
  addOptions() {
    return { ...this.parent!(), inline: true, allowBase64: true, documentPath: () => null };
  },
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
          state.tr.replaceWith(
            from,
            range.to,
            this.type.create({ src: match[3], alt: match[2] || null, title: match[4] ?? null }),
          );
        },
      }),
    ];
  },
});
