/**
 * Writing a notebook file: nbformat 4 JSON with a fixed key order, indented by one space per
 * level, followed by one newline.
 */
import type { JsonValue } from "../../bindings";
import { serializeMarkdown } from "../../markdown/serialize";
import type { DocNode } from "../../markdown/nodes";
import {
  DEFAULT_META,
  freshId,
  rawText,
  type Cell,
  type JsonObject,
  type KeptOutput,
  type MarkdownCell,
  type NotebookMeta,
} from "../model";
import { decodeAttachmentName } from "./attachments";
import { outputToFile } from "./outputFile";
import { restoreIntegers } from "./exactIntegers";
import { writeWidgetState } from "../widgets/metadata";
import type { WidgetModel } from "../widgets/model";

/** Ids are invalid before nbformat 4.5, and every cell is written with one. */
const MINOR_WITH_IDS = 5;

/** The file text; the metadata's widget state becomes exactly `widgets`, the notebook's own models. */
export function serializeNotebook(
  model: { content?: unknown[] } | null,
  meta: NotebookMeta | null,
  outputs: Record<string, KeptOutput[]>,
  widgets: readonly WidgetModel[] = [],
): string {
  const m = meta ?? DEFAULT_META;
  const metadata: JsonObject = writeWidgetState(m.metadata, widgets);
  if (!("language_info" in metadata)) metadata.language_info = { name: m.defaultLanguage };
  const cells = ((model?.content ?? []) as Cell[]).map((c) => cellToFile(c, outputs));
  const file = { cells, metadata, nbformat: 4, nbformat_minor: Math.max(m.nbformat_minor, MINOR_WITH_IDS) };
  return restoreIntegers(JSON.stringify(file, null, 1), m.exactIntegers) + "\n";
}

function cellToFile(cell: Cell | DocNode, outputs: Record<string, KeptOutput[]>): JsonObject {
  const id = typeof cell.attrs?.id === "string" && cell.attrs.id ? cell.attrs.id : freshId();
  switch (cell.type) {
    case "codeBlockAtom": {
      const a = (cell as Extract<Cell, { type: "codeBlockAtom" }>).attrs;
      return {
        cell_type: "code",
        id,
        source: a.src ?? "",
        outputs: (outputs[id] ?? []).map(outputToFile),
        execution_count: a.executionCount ?? null,
        metadata: a.metadata ?? {},
      };
    }
    case "rawBlock": {
      const a = (cell as Extract<Cell, { type: "rawBlock" }>).attrs;
      const out: JsonObject = {
        cell_type: "raw",
        id,
        source: rawText(cell as Extract<Cell, { type: "rawBlock" }>),
        metadata: a.metadata ?? {},
      };
      if (a.attachments) out.attachments = a.attachments;
      return out;
    }
    case "ipyblock":
      return markdownToFile(cell as MarkdownCell, id);
    default:
      return markdownToFile(
        {
          type: "ipyblock",
          attrs: { id: freshId(), metadata: {}, originalSource: null, attachments: null },
          content: [cell as DocNode],
        },
        null,
      );
  }
}

function markdownToFile(cell: MarkdownCell, id: string | null): JsonObject {
  const out: JsonObject = {
    cell_type: "markdown",
    id: id ?? cell.attrs.id,
    source: "",
    metadata: cell.attrs.metadata ?? {},
  };
  // An untouched cell keeps the text it was read with, so that opening and saving never rewrites
  // Markdown the user did not edit.
  if (typeof cell.attrs.originalSource === "string") {
    out.source = cell.attrs.originalSource;
    if (cell.attrs.attachments) out.attachments = cell.attrs.attachments;
    return out;
  }
  const text = serializeMarkdown({ type: "doc", content: cell.content }).trim();
  out.source = text ? text + "\n" : "";
  const attachments = collectAttachments(cell.content);
  if (Object.keys(attachments).length) out.attachments = attachments;
  return out;
}

function collectAttachments(nodes: DocNode[] | undefined, into: JsonObject = {}): JsonObject {
  for (const n of nodes ?? []) {
    const src = n.attrs?.src;
    const shown = n.attrs?.displaySrc;
    if (
      (n.type === "image" || n.type === "imageInline") &&
      typeof src === "string" &&
      src.startsWith("attachment:") &&
      typeof shown === "string"
    ) {
      const m = /^data:([^;,]+);base64,(.*)$/s.exec(shown);
      if (m) into[decodeAttachmentName(src.slice("attachment:".length))] = { [m[1]]: m[2] };
    }
    collectAttachments(n.content, into);
  }
  return into;
}

export type { JsonValue };
