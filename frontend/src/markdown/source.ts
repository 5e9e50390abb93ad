/**
 * Markdown text the user did not edit is written back exactly as it was read. Reading records each
 * top-level block's own text and the blank text after it; writing looks every top-level block up
 * by its content and, when it is unchanged, writes the recorded text instead of the normal form.
 */
import type { DocNode } from "./nodes";

/** One top-level block's text as read, and the text (blank lines) between it and the next block. */
export type BlockSource = { raw: string; gap: string };

/** The recorded text of a document's blocks, looked up by content. */
export type SourceMap = {
  /** The whole text as read, line ends normalised. */
  text: string;
  /** The whole text as the file held it: written as is when no block changed. */
  asRead: string;
  /** How many top-level blocks were read. */
  count: number;
  /** The file's line ending, written back as it was. */
  lineEnd: "\n" | "\r\n";
  /** The blocks as read, by their content's key; worked out on the first write and kept. */
  byContent: () => Map<string, Array<{ index: number } & BlockSource>>;
};

/**
 * Pairs the blocks of a document, in order, with the text they were read from. The blocks are keyed
 * only when the document is first written: opening a file (or a notebook's Markdown cells) pays
 * nothing for it, and most documents opened are never saved. The blocks themselves must not change.
 */
export function sourceMap(
  text: string,
  nodes: readonly DocNode[],
  sources: readonly (BlockSource | null)[],
  lineEnd: "\n" | "\r\n" = "\n",
  asRead = text,
): SourceMap | null {
  if (nodes.length !== sources.length) return null;
  let byContent: Map<string, Array<{ index: number } & BlockSource>> | null = null;
  const [held, heldSources] = [[...nodes], [...sources]];
  const build = () => {
    const map = new Map<string, Array<{ index: number } & BlockSource>>();
    held.forEach((node, index) => {
      const source = heldSources[index];
      if (!source) return;
      const key = fingerprint(node);
      const list = map.get(key);
      if (list) list.push({ index, ...source });
      else map.set(key, [{ index, ...source }]);
    });
    return map;
  };
  return { text, asRead, count: nodes.length, lineEnd, byContent: () => (byContent ??= build()) };
}

/**
 * The text of each top-level block: `write` gives the normal form of a block that changed.
 * Neighbouring unchanged blocks keep the exact text between them; others are one blank line apart.
 */
export function writeBlocks(
  nodes: readonly DocNode[],
  map: SourceMap | null,
  write: (node: DocNode) => string,
): string {
  const taken = new Map<string, number>();
  const recorded = map?.byContent();
  const pieces = nodes.map((node) => {
    const key = map ? fingerprint(node) : "";
    const candidates = recorded?.get(key);
    const used = taken.get(key) ?? 0;
    if (candidates && used < candidates.length) {
      taken.set(key, used + 1);
      return { text: candidates[used].raw, index: candidates[used].index, gap: candidates[used].gap };
    }
    return { text: write(node), index: -1, gap: "" };
  });
  if (map && pieces.length === map.count && pieces.every((p, i) => p.index === i)) return map.text;
  let out = "";
  pieces.forEach((piece, i) => {
    if (i > 0) {
      const prev = pieces[i - 1];
      out += prev.index >= 0 && piece.index === prev.index + 1 ? prev.gap : "\n\n";
    }
    out += piece.text;
  });
  return out;
}

/**
 * A key that is the same for equal content whatever the order of keys or unset attributes. Written
 * straight to text: reading a large file takes one key per block, and building a sorted copy of
 * every node first cost more than the rest of the lookup.
 */
export function fingerprint(node: unknown): string {
  return canonicalJson(node) ?? "null";
}

/** The JSON text of `value` with keys sorted and unset entries left out; undefined for nothing to write. */
function canonicalJson(value: unknown): string | undefined {
  if (Array.isArray(value)) return "[" + value.map((v) => canonicalJson(v) ?? "null").join(",") + "]";
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  let out = "";
  for (const key of Object.keys(value).sort()) {
    const v = (value as Record<string, unknown>)[key];
    if (v === null || v === undefined) continue;
    if (Array.isArray(v) && v.length === 0 && (key === "marks" || key === "content")) continue;
    const written = canonicalJson(v);
    if (written === undefined || (key === "attrs" && written === "{}")) continue;
    out += (out ? "," : "") + JSON.stringify(key) + ":" + written;
  }
  return "{" + out + "}";
}
