/** What the find bar searches in a document, and the matches it finds there. */
import type { Node as PMNode } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { textRuns, type TextRun } from "./runs";

/** A match in the prose of one rich-text document of the view (`part`: its place among the parts). */
export type ProseMatch = { kind: "prose"; part: number; from: number; to: number };
/** A match in a notebook code cell's source, by character offsets. */
export type CellMatch = { kind: "cell"; part: number; cellId: string; cellIndex: number; start: number; end: number };
export type FindMatch = ProseMatch | CellMatch;

/** One searchable piece of a document: the prose of a rich-text document, or a code cell's source. */
export type FindPart =
  { kind: "prose"; doc: PMNode } | { kind: "cell"; cellId: string; cellIndex: number; source: string };

/** The texts a search runs over, and how to map a hit in each back to a match. */
export type SearchSpace = { texts: string[]; origins: Array<{ part: number; run?: TextRun }> };

export function searchSpace(parts: FindPart[]): SearchSpace {
  const texts: string[] = [];
  const origins: SearchSpace["origins"] = [];
  parts.forEach((p, part) => {
    if (p.kind === "cell") {
      texts.push(p.source);
      origins.push({ part });
    } else {
      for (const run of textRuns(p.doc)) {
        texts.push(run.text);
        origins.push({ part, run });
      }
    }
  });
  return { texts, origins };
}

/**
 * The matches of a search's hits (triples of text index, start and end), in document order: the
 * parts in order, and within one, by position.
 */
export function matchesOf(parts: FindPart[], space: SearchSpace, triples: number[]): FindMatch[] {
  const out: FindMatch[] = [];
  for (let i = 0; i < triples.length; i += 3) {
    const origin = space.origins[triples[i]];
    const [start, end] = [triples[i + 1], triples[i + 2]];
    const part = parts[origin.part];
    if (part.kind === "cell")
      out.push({ kind: "cell", part: origin.part, cellId: part.cellId, cellIndex: part.cellIndex, start, end });
    else out.push({ kind: "prose", part: origin.part, from: origin.run!.from + start, to: origin.run!.from + end });
  }
  return out;
}

/** Replaces ranges of one document with `text`, from the last to the first, in one transaction. */
export function replaceRanges(tr: Transaction, ranges: Array<{ from: number; to: number }>, text: string): Transaction {
  for (const { from, to } of [...ranges].sort((a, b) => b.from - a.from)) {
    if (text === "") tr.delete(from, to);
    else tr.insertText(text, from, to);
  }
  return tr;
}
