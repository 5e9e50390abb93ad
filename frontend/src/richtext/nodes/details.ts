/** `details` with `detailsSummary` and `detailsContent`: a collapsible section, open or closed while editing. */
import { Node } from "@tiptap/core";

export const Details = Node.create({
  name: "details",
  group: "block",
  content: "detailsSummary detailsContent",
  defining: true,
  parseHTML: () => [{ tag: "details" }],
  renderHTML: () => ["details", { open: "" }, 0],
  addNodeView() {
    return () => {
      const dom = document.createElement("details");
      dom.open = true;
      return { dom, contentDOM: dom, ignoreMutation: (m) => m.type === "attributes" && m.attributeName === "open" };
    };
  },
});

export const DetailsSummary = Node.create({
  name: "detailsSummary",
  content: "inline*",
  defining: true,
  parseHTML: () => [{ tag: "summary" }],
  renderHTML: () => ["summary", 0],
});

export const DetailsContent = Node.create({
  name: "detailsContent",
  content: "block+",
  parseHTML: () => [{ tag: "div[data-details-content]" }],
  renderHTML: () => ["div", { "data-details-content": "" }, 0],
});
