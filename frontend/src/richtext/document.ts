/**
 * The conversion between Markdown text and the editor's document, kept per editor: the text each
 * top-level block was read from, keyed by the block as the editor's schema holds it, so that
 * unchanged blocks are written back exactly as read.
 */
import type { Schema } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { readMarkdown, type ReadMarkdown } from "../markdown/parse";
import { serializeMarkdown } from "../markdown/serialize";
import { sourceMap, type SourceMap } from "../markdown/source";
import type { DocNode } from "../markdown/nodes";
import { BLOCK_GROUP, groupBlocks, ungroupBlocks } from "./blockGroups";

export type MarkdownDocument = {
  /** The document as the schema holds it. */
  doc: DocNode;
  sources: SourceMap | null;
};

/** Reads Markdown (or an already read document) into the schema's form with its source map. */
export function loadMarkdown(schema: Schema, input: string | ReadMarkdown): MarkdownDocument {
  const read = typeof input === "string" ? readMarkdown(input) : input;
  const node = schema.nodeFromJSON(schema.nodes[BLOCK_GROUP] ? groupBlocks(read.doc) : read.doc);
  node.check();
  const doc = node.toJSON() as DocNode;
  const blocks = ungroupBlocks(doc).content ?? [];
  return { doc, sources: sourceMap(read.text, blocks, read.blocks, read.sources?.lineEnd, read.sources?.asRead) };
}

/** Writes the editor's document as Markdown, unchanged blocks as they were read. */
export function writeMarkdown(doc: DocNode, sources: SourceMap | null): string {
  return serializeMarkdown(ungroupBlocks(doc), sources);
}

/**
 * Whether an update of the editor is the user's edit. A transaction that changes nothing itself
 * (a click, a refresh of the highlighting) can still get a change appended by the editor's own
 * upkeep, such as the empty paragraph kept after a final list or code block; that is no edit, and the
 * Markdown written afterwards does not hold it.
 */
export function isEdit(transaction: Transaction): boolean {
  return transaction.docChanged;
}
