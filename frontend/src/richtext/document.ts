/**
 * The conversion between Markdown text and the editor's document, kept per editor: the text each
 * top-level block was read from, keyed by the block as the editor's schema holds it, so that
 * unchanged blocks are written back exactly as read.
 */
import type { Schema } from "@tiptap/pm/model";
import { readMarkdown, type ReadMarkdown } from "../markdown/parse";
import { serializeMarkdown } from "../markdown/serialize";
import { sourceMap, type SourceMap } from "../markdown/source";
import type { DocNode } from "../markdown/nodes";

export type MarkdownDocument = {
  /** The document as the schema holds it. */
  doc: DocNode;
  sources: SourceMap | null;
};

/** Reads Markdown (or an already read document) into the schema's form with its source map. */
export function loadMarkdown(schema: Schema, input: string | ReadMarkdown): MarkdownDocument {
  const read = typeof input === "string" ? readMarkdown(input) : input;
  const node = schema.nodeFromJSON(read.doc);
  node.check();
  const doc = node.toJSON() as DocNode;
  return { doc, sources: sourceMap(read.text, doc.content ?? [], read.blocks) };
}

/** Writes the editor's document as Markdown, unchanged blocks as they were read. */
export function writeMarkdown(doc: DocNode, sources: SourceMap | null): string {
  return serializeMarkdown(doc, sources);
}
