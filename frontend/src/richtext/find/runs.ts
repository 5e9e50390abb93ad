/** The prose of a rich-text document as runs of consecutive text, and matches mapped back to positions. */
import type { Node as PMNode } from "@tiptap/pm/model";

export type TextRun = { text: string; from: number };

// Documents never change, so each one's runs are found once, not again at every keystroke of a query.
const cache = new WeakMap<PMNode, TextRun[]>();

/** The runs of text of a document; a run ends at any node that is not text. */
export function textRuns(doc: PMNode): TextRun[] {
  const known = cache.get(doc);
  if (known) return known;
  const runs: TextRun[] = [];
  let last: TextRun | null = null;
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
    if (last && last.from + last.text.length === pos) last.text += node.text!;
    else runs.push((last = { text: node.text!, from: pos }));
    return false;
  });
  cache.set(doc, runs);
  return runs;
}
