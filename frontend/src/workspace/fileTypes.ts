/**
 * The file-type registry: from a path, which kind of document a file is, how it is read and
 * written back, and what it may do. The first type whose test matches wins; a type a feature
 * registers (the notebook) comes before the ones the workspace knows itself.
 */
import { readMarkdown, type ReadMarkdown } from "../markdown/parse";
import { serializeMarkdown } from "../markdown/serialize";
import type { DocNode } from "../markdown/nodes";
import type { DocumentView, FileKind } from "./types";
import { languageForPath } from "../services/languages";
import { BYTE_ORDER_MARK, splitByteOrderMark } from "../services/byteOrderMark";

export type ParseResult = {
  ok: boolean;
  model?: unknown;
  meta?: unknown;
  outputs?: Record<string, unknown[]>;
  error?: string;
};

/** What a file type's view is built from: the loaded document and how the view reports edits. */
export type ViewCallbacks = {
  path: string;
  model: unknown;
  outputs?: Record<string, unknown[]>;
  onChange: (model: unknown) => void;
  onDirty: () => void;
};

export type FileType = {
  kind: FileKind;
  match: (path: string) => boolean;
  readMode: "text" | "none";
  /** `path` is the file's own, for kinds that keep state beside the document (a notebook's widgets). */
  parse: (text: string, path?: string) => ParseResult;
  /** `path` is the document's current one, for kinds that write state kept beside the model (a notebook's outputs and widgets). */
  serialize: (model: unknown, meta?: unknown, path?: string) => string;
  /** Builds the editor of a loaded document, for kinds whose view owns an editor. */
  createView?: (callbacks: ViewCallbacks) => DocumentView;
  capabilities: { editable: boolean; savable: boolean; kernelAware: boolean };
};

const endsWithAny = (path: string, endings: string[]) => {
  const lower = path.toLowerCase();
  return endings.some((e) => lower.endsWith(e));
};

const noContent = { parse: () => ({ ok: true, model: null }), serialize: () => "" };
const READ_ONLY = { editable: false, savable: false, kernelAware: false };

const BUILT_IN: readonly FileType[] = [
  {
    kind: "markdown",
    match: (p) => endsWithAny(p, [".md", ".markdown"]),
    readMode: "text",
    // The model is the document read at load, and the editor's Markdown text once it has handed it over.
    // A byte-order mark is no part of the Markdown (it would keep a first heading from being one); the
    // file gets it back when written.
    parse: (text) => {
      const { body, marked: bom } = splitByteOrderMark(text);
      const read = readMarkdown(body);
      return { ok: true, model: read.doc, meta: { ...read, bom } };
    },
    serialize: (model, meta) => {
      const read = meta as (ReadMarkdown & { bom?: boolean }) | undefined;
      const markdown = typeof model === "string" ? model : serializeMarkdown(model as DocNode, read?.sources ?? null);
      return read?.bom ? BYTE_ORDER_MARK + markdown : markdown;
    },
    capabilities: { editable: true, savable: true, kernelAware: false },
  },
  {
    kind: "table",
    match: (p) => endsWithAny(p, [".csv", ".tsv", ".xlsx", ".xlsm"]),
    readMode: "none",
    ...noContent,
    capabilities: READ_ONLY,
  },
  {
    kind: "image",
    match: (p) => endsWithAny(p, [".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".avif", ".ico"]),
    readMode: "none",
    ...noContent,
    capabilities: READ_ONLY,
  },
  {
    kind: "code",
    match: (p) => languageForPath(p) !== undefined,
    readMode: "text",
    // The editor holds the text after a byte-order mark, where search results count their columns
    // (the mark would stand as a character before the first line's); the file gets it back when written.
    parse: (text) => {
      const { body, marked: bom } = splitByteOrderMark(text);
      return { ok: true, model: body, meta: { bom } };
    },
    serialize: (model, meta) =>
      ((meta as { bom?: boolean } | undefined)?.bom ? BYTE_ORDER_MARK : "") + String(model ?? ""),
    capabilities: { editable: true, savable: true, kernelAware: false },
  },
  { kind: "view", match: (p) => p.startsWith("view://"), readMode: "none", ...noContent, capabilities: READ_ONLY },
  { kind: "unsupported", match: () => true, readMode: "none", ...noContent, capabilities: READ_ONLY },
];

const registered: FileType[] = [];

/** Adds the file type of a feature, in place of one registered before for the same kind. */
export function registerFileType(type: FileType): void {
  const at = registered.findIndex((t) => t.kind === type.kind);
  if (at >= 0) registered[at] = type;
  else registered.push(type);
}

export function fileTypeForPath(path: string): FileType {
  return registered.find((t) => t.match(path)) ?? BUILT_IN.find((t) => t.match(path))!;
}

export function fileTypeForKind(kind: string): FileType | undefined {
  return registered.find((t) => t.kind === kind) ?? BUILT_IN.find((t) => t.kind === kind);
}

/** The language a document announces to the language-server side. */
export function documentLanguage(path: string, kind: FileKind): string {
  if (kind === "notebook") return "python";
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  const byExt: Record<string, string> = {
    py: "python",
    js: "javascript",
    jsx: "javascript",
    ts: "typescript",
    tsx: "typescript",
    rs: "rust",
    r: "r",
    jl: "julia",
  };
  return path.includes(".") ? (byExt[ext] ?? kind) : kind;
}
