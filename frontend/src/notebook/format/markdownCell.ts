/**
 * A Markdown cell's text between the file and the rich-text editor: what the editor is given (the
 * source as read, attachment images shown from their data) and what an edit makes of the source.
 */
import { parseMarkdown, readMarkdown, type ReadMarkdown } from "../../markdown/parse";
import { serializeMarkdown } from "../../markdown/serialize";
import type { DocNode } from "../../markdown/nodes";
import { markdownCell, type JsonObject, type MarkdownCell } from "../model";
import { attachmentsShownIn, decodeAttachmentName } from "./attachments";
import { lineEndOf } from "../../services/lineEnds";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The cell's Markdown as the editor reads it: the source untrimmed, attachment images with their data. */
export function cellMarkdown(cell: MarkdownCell): ReadMarkdown {
  const source = cell.attrs.originalSource ?? serializeMarkdown({ type: "doc", content: cell.content });
  const read = readMarkdown(source);
  const attachments = cell.attrs.attachments;
  if (!attachments) return read;
  return {
    ...read,
    doc: { ...read.doc, content: (read.doc.content ?? []).map((b) => showAttachments(b, attachments)) },
  };
}

/** Images that name an attachment display its data. */
export function showAttachments(node: DocNode, attachments: JsonObject): DocNode {
  const src = node.attrs?.src;
  if (
    (node.type === "image" || node.type === "imageInline") &&
    typeof src === "string" &&
    src.startsWith("attachment:")
  ) {
    const bundle = attachments[decodeAttachmentName(src.slice("attachment:".length))];
    const first = isObject(bundle) ? Object.entries(bundle)[0] : undefined;
    if (first && typeof first[1] === "string") {
      return { ...node, attrs: { ...node.attrs, displaySrc: `data:${first[0]};base64,${first[1]}` } };
    }
  }
  return node.content ? { ...node, content: node.content.map((n) => showAttachments(n, attachments)) } : node;
}

/**
 * The source of an edited Markdown cell from the editor's Markdown: the blank lines around the
 * content are those the cell had (a cell read without a final line end keeps none), so that one
 * edit changes nothing else in the file. Leading blanks of the first line stay: they may make an
 * indented code block. A new cell ends in one line end.
 */
export function editedMarkdownSource(markdown: string, previous: string | null): string {
  const body = markdown.replace(/^(?:[ \t]*\r?\n)+/, "").replace(/\s+$/, "");
  if (body === "") return "";
  if (previous === null || previous.trim() === "") return body + lineEndOf(markdown);
  const lead = /^(?:[ \t]*\r?\n)*/.exec(previous)![0];
  const tail = /\s*$/.exec(previous)![0];
  return lead + body + tail;
}

/** The cell after an edit in its editor, which handed back `markdown`: same id, metadata and attachments. */
export function editedMarkdownCell(cell: MarkdownCell, markdown: string): MarkdownCell {
  const attachments = cell.attrs.attachments;
  const content = parseMarkdown(markdown).content ?? [{ type: "paragraph" }];
  // The images keep showing their attachment's data, which a merge of cells carries on.
  return markdownCell(attachments ? content.map((b) => showAttachments(b, attachments)) : content, {
    id: cell.attrs.id,
    metadata: cell.attrs.metadata,
    originalSource: editedMarkdownSource(markdown, cell.attrs.originalSource),
    attachments: cell.attrs.attachments,
  });
}

/**
 * The cell split where its editor's cursor is, from the Markdown before and after the cursor: the
 * part before keeps the cell's id and metadata, the part after is a new cell; an empty part is
 * null. Each part keeps the attachments its images show.
 */
export function splitMarkdownCell(
  cell: MarkdownCell,
  before: string,
  after: string,
): [MarkdownCell | null, MarkdownCell | null] {
  const part = (from: MarkdownCell, markdown: string): MarkdownCell | null => {
    if (markdown.trim() === "") return null;
    const edited = editedMarkdownCell(from, markdown);
    return {
      ...edited,
      attrs: { ...edited.attrs, attachments: attachmentsShownIn(edited.content, from.attrs.attachments) },
    };
  };
  return [part(cell, before), part(markdownCell([], { attachments: cell.attrs.attachments }), after)];
}
