/**
 * The in-memory notebook: the editor's JSON document whose top-level blocks are cells, and the
 * notebook-level record kept beside it.
 */
import type { CellOutput, JsonValue } from "../bindings";
import type { DocNode } from "../markdown/nodes";

export type JsonObject = { [key: string]: JsonValue };

/** The output types a cell keeps (nbformat's output_type names them alike); the kernel's execute_input, execute_reply and clear_output never stay. */
const KEPT_OUTPUT_TYPES = [
  "stream",
  "execute_result",
  "display_data",
  "error",
] as const satisfies readonly CellOutput["type"][];

/** The outputs a cell keeps. */
export type KeptOutput = Extract<CellOutput, { type: (typeof KEPT_OUTPUT_TYPES)[number] }>;

const keptTypes: ReadonlySet<unknown> = new Set(KEPT_OUTPUT_TYPES);

/** Whether an output of this type (a `CellOutput`'s type or a file's output_type) stays in its cell. */
export function isKeptOutputType(type: unknown): type is KeptOutput["type"] {
  return keptTypes.has(type);
}

export type CodeCell = {
  type: "codeBlockAtom";
  attrs: {
    id: string;
    src: string;
    language: string;
    executionCount: number | null;
    /** Duration of the last run; never written to the file. */
    executionTimeMs: number | null;
    /** Whether the last run's reply was an error or an abort; never written to the file. */
    executionFailed: boolean;
    /** Why the last run ended without a reply (its kernel died or was let go); never written to the file. */
    executionError?: string | null;
    metadata: JsonObject;
  };
};

export type MarkdownCell = {
  type: "ipyblock";
  attrs: {
    id: string;
    metadata: JsonObject | null;
    /** The source as read, written back unchanged until the cell is edited. */
    originalSource: string | null;
    /** The attachments as read, written back with the original source. */
    attachments: JsonObject | null;
  };
  content: DocNode[];
};

export type RawCell = {
  type: "rawBlock";
  /** `attachments`: those the file gave the cell, which nothing here shows but saving keeps. */
  attrs: { id: string; metadata: JsonObject; attachments?: JsonObject | null };
  content?: DocNode[];
};

export type Cell = CodeCell | MarkdownCell | RawCell;
export type NotebookDoc = { type: "doc"; content: Cell[] };

export type CellKind = "code" | "markdown" | "raw";
export const CELL_KIND_LABELS: Record<CellKind, string> = { code: "Code", markdown: "Markdown", raw: "Raw" };

export type NotebookMeta = {
  metadata: JsonObject;
  nbformat: number;
  nbformat_minor: number;
  defaultLanguage: string;
  /** The file's integers that reading rounded, written back with their own digits. */
  exactIntegers?: Record<string, string>;
};

export const DEFAULT_META: NotebookMeta = { metadata: {}, nbformat: 4, nbformat_minor: 5, defaultLanguage: "python" };

export function freshId(): string {
  return crypto.randomUUID();
}

export function cellKind(cell: Cell): CellKind {
  return cell.type === "codeBlockAtom" ? "code" : cell.type === "ipyblock" ? "markdown" : "raw";
}

export function codeCell(src = "", attrs: Partial<CodeCell["attrs"]> = {}): CodeCell {
  return {
    type: "codeBlockAtom",
    attrs: {
      id: freshId(),
      src,
      language: "python",
      executionCount: null,
      executionTimeMs: null,
      executionFailed: false,
      metadata: {},
      ...attrs,
    },
  };
}

export function markdownCell(
  content: DocNode[] = [{ type: "paragraph" }],
  attrs: Partial<MarkdownCell["attrs"]> = {},
): MarkdownCell {
  return {
    type: "ipyblock",
    attrs: { id: freshId(), metadata: {}, originalSource: null, attachments: null, ...attrs },
    content,
  };
}

export function rawCell(text = "", attrs: Partial<RawCell["attrs"]> = {}): RawCell {
  const cell: RawCell = { type: "rawBlock", attrs: { id: freshId(), metadata: {}, ...attrs } };
  if (text) cell.content = [{ type: "text", text }];
  return cell;
}

/** A raw cell's text. */
export function rawText(cell: RawCell): string {
  return (cell.content ?? []).map((n) => n.text ?? "").join("");
}
