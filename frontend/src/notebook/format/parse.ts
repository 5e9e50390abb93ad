/**
 * Reading a notebook file: the checks in their order with the texts shown when a file is refused,
 * then the conversion into the editor's document, the notebook record and the outputs by cell id.
 */
import type { JsonValue } from "../../bindings";
import { parseMarkdown } from "../../markdown/parse";
import type { DocNode } from "../../markdown/nodes";
import {
  codeCell,
  isKeptOutputType,
  markdownCell,
  rawCell,
  freshId,
  type Cell,
  type JsonObject,
  type KeptOutput,
  type NotebookDoc,
  type NotebookMeta,
} from "../model";
import { notebookSchema, type FileCell, type NotebookFile } from "./schema";
import { showAttachments } from "./markdownCell";
import { outputFromNbformat } from "../outputs/normalize";
import { splitByteOrderMark } from "../../services/byteOrderMark";
import { exactIntegers } from "./exactIntegers";

export type NotebookParse =
  | { ok: true; model: NotebookDoc; meta: NotebookMeta; outputs: Record<string, KeptOutput[]> }
  | { ok: false; error: string };

/** The shape nbformat allows for a cell id. */
const VALID_ID = /^[a-zA-Z0-9-_]{1,64}$/;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const joined = (v: string | string[]) => (Array.isArray(v) ? v.join("") : v);

export function parseNotebook(file: string): NotebookParse {
  // JSON has no room for the mark, which a reader of UTF-8 text drops.
  const text = splitByteOrderMark(file).body;
  let value: unknown;
  if (text.trim() === "") {
    value = { cells: [], metadata: {}, nbformat: 4, nbformat_minor: 5 };
  } else {
    try {
      value = JSON.parse(text);
    } catch (e) {
      return {
        ok: false,
        error: `This file isn't valid JSON, so it can't be opened as a notebook (${(e as Error).message}).`,
      };
    }
  }
  if (typeof value !== "object" || value === null) {
    return {
      ok: false,
      error: "This file is valid JSON but isn't a notebook (the top level should be an object with a `cells` array).",
    };
  }
  const raw = value as Record<string, unknown>;
  if (typeof raw.nbformat === "number" && raw.nbformat !== 4) {
    return {
      ok: false,
      error: `This notebook uses an older format (version ${raw.nbformat}) that Zarvo can't open yet — only nbformat 4 is supported.`,
    };
  }
  dropUnknownOutputs(raw);
  const checked = notebookSchema.safeParse(raw);
  if (!checked.success) {
    const issues = checked.error.issues;
    const list = issues
      .map((i) => `${i.path.length ? i.path.map(String).join(".") : "notebook"}: ${i.message}`)
      .join("; ");
    if (issues.some((i) => i.path.length === 1 && i.path[0] === "cells")) {
      return {
        ok: false,
        error: `This file is valid JSON but doesn't look like a notebook — its \`cells\` field is missing or the wrong shape (${list}).`,
      };
    }
    return { ok: false, error: `This notebook's structure doesn't match the nbformat 4 schema (${list}).` };
  }
  try {
    const read = convert(checked.data);
    const integers = exactIntegers(text);
    if (integers) read.meta.exactIntegers = integers;
    return { ok: true, ...read };
  } catch (e) {
    return {
      ok: false,
      error: `Zarvo couldn't convert this notebook's cells into its editor format (${(e as Error).message}).`,
    };
  }
}

function dropUnknownOutputs(raw: Record<string, unknown>) {
  if (!Array.isArray(raw.cells)) return;
  for (const cell of raw.cells) {
    if (isObject(cell) && cell.cell_type === "code" && Array.isArray(cell.outputs)) {
      cell.outputs = cell.outputs.filter((o) => isObject(o) && isKeptOutputType(o.output_type));
    }
  }
}

export function defaultLanguage(metadata: Record<string, unknown>): string {
  const info = metadata.language_info;
  if (isObject(info) && typeof info.name === "string") return info.name;
  const spec = metadata.kernelspec;
  if (isObject(spec) && typeof spec.language === "string") return spec.language;
  return "python";
}

function convert(file: NotebookFile) {
  const meta: NotebookMeta = {
    metadata: file.metadata as JsonObject,
    nbformat: 4,
    nbformat_minor: file.nbformat_minor,
    defaultLanguage: defaultLanguage(file.metadata),
  };
  const outputs: Record<string, KeptOutput[]> = {};
  const seen = new Set<string>();
  // Ids nbformat would refuse, and ids another cell already took, are replaced so that every
  // saved file carries unique, valid ids.
  const idFor = (id: string | undefined) => {
    const use = id !== undefined && VALID_ID.test(id) && !seen.has(id) ? id : freshId();
    seen.add(use);
    return use;
  };
  const content: Cell[] = file.cells.map((c) => {
    const id = idFor(c.id);
    const metadata = (c.metadata ?? {}) as JsonObject;
    const source = joined(c.source);
    if (c.cell_type === "code") {
      const cellMeta = c.metadata ?? {};
      const language = typeof cellMeta.language === "string" ? cellMeta.language : meta.defaultLanguage;
      const list = (c.outputs ?? []).flatMap((o) => outputFromNbformat(o) ?? []);
      if (list.length) outputs[id] = list;
      return codeCell(source, { id, language, executionCount: c.execution_count ?? null, metadata });
    }
    if (c.cell_type === "raw") return rawCell(source, { id, metadata, attachments: attachmentsOf(c) });
    return markdownFromFile(c, id, metadata, source);
  });
  if (content.length === 0) content.push(markdownCell());
  return { model: { type: "doc", content } as NotebookDoc, meta, outputs };
}

const attachmentsOf = (c: FileCell) => ("attachments" in c && c.attachments ? (c.attachments as JsonObject) : null);

function markdownFromFile(c: FileCell, id: string, metadata: JsonObject, source: string): Cell {
  const attachments = attachmentsOf(c);
  let blocks: DocNode[];
  try {
    blocks = parseMarkdown(source).content ?? [];
    if (attachments) blocks = blocks.map((b) => showAttachments(b, attachments));
  } catch {
    blocks = [source ? { type: "paragraph", content: [{ type: "text", text: source }] } : { type: "paragraph" }];
  }
  return markdownCell(blocks, { id, metadata, originalSource: source, attachments });
}

export type { JsonValue };
