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
  /** The whole text as read: written as is when no block changed. */
  text: string;
  /** How many top-level blocks were read. */
  count: number;
  byContent: Map<string, Array<{ index: number } & BlockSource>>;
};

/** Pairs the blocks of a document, in order, with the text they were read from. */
export function sourceMap(text: string, nodes: readonly DocNode[], sources: readonly (BlockSource | null)[]): SourceMap | null {
  if (nodes.length !== sources.length) return null;
  const byContent = new Map<string, Array<{ index: number } & BlockSource>>();
  nodes.forEach((node, index) => {
    const source = sources[index];
    if (!source) return;
    const key = fingerprint(node);
    const list = byContent.get(key) ?? [];
    list.push({ index, ...source });
    byContent.set(key, list);
  });
  return { text, count: nodes.length, byContent };
}

/**
 * The text of each top-level block: `write` gives the normal form of a block that changed.
 * Neighbouring unchanged blocks keep the exact text between them; others are one blank line apart.
 */
export function writeBlocks(nodes: readonly DocNode[], map: SourceMap | null, write: (node: DocNode) => string): string {
  const taken = new Map<string, number>();
  const pieces = nodes.map((node) => {
    const key = map ? fingerprint(node) : "";
    const candidates = map?.byContent.get(key);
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

/** A key that is the same for equal content whatever the order of keys or unset attributes. */
export function fingerprint(node: unknown): string {
  return JSON.stringify(canonical(node));
}

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value).sort()) {
      const v = (value as Record<string, unknown>)[key];
      if (v === null || v === undefined) continue;
      if (Array.isArray(v) && v.length === 0 && (key === "marks" || key === "content")) continue;
      const c = canonical(v);
      if (key === "attrs" && Object.keys(c as object).length === 0) continue;
      out[key] = c;
    }
    return out;
  }
  return value;
}
