/**
 * The rich-text document as plain JSON, in the editor's node and mark names: what Markdown is read
 * into and written from.
 */

export type Mark = { type: string; attrs?: Record<string, unknown> };

export type DocNode = {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  text?: string;
  marks?: Mark[];
};

export const ALERT_TYPES = ["note", "tip", "important", "warning", "caution"] as const;
export type AlertType = (typeof ALERT_TYPES)[number];

export function text(value: string, marks: Mark[] = []): DocNode {
  return marks.length ? { type: "text", text: value, marks } : { type: "text", text: value };
}

export function paragraph(content: DocNode[] = []): DocNode {
  return content.length ? { type: "paragraph", content } : { type: "paragraph" };
}
