/** What the find bar works on: a drawn document that lays out its parts and shows, reveals and replaces matches. */
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import type { FindMatch, FindPart, ProseMatch } from "./matches";
import { replaceRanges } from "./matches";
import { setHighlights } from "./highlights";

export interface FindTarget {
  /** The document's searchable parts, in document order. */
  parts(): FindPart[];
  /** Highlights the prose matches, the one at `active` (an index into `matches`) apart; no matches clears them. */
  highlight(matches: FindMatch[], active: number): void;
  /** Brings a match into view and selects it. */
  reveal(match: FindMatch): void;
  /** Replaces prose matches of one part with `text`, in one step. */
  replace(part: number, matches: ProseMatch[], text: string): void;
  /** Calls `listener` after each change of the document; returns what stops it. */
  onChange(listener: () => void): () => void;
}

/** Whether the parts hold the same documents and sources, so that positions found in one fit the other. */
function sameParts(a: FindPart[], b: FindPart[]): boolean {
  return (
    a.length === b.length &&
    a.every((p, i) => {
      const q = b[i];
      if (p.kind === "cell") return q.kind === "cell" && q.cellId === p.cellId && q.source === p.source;
      return q.kind === "prose" && (q.doc === p.doc || q.doc.eq(p.doc));
    })
  );
}

/**
 * Replaces the prose among `matches` with `text`, each part in one step. Matches found in parts
 * that have changed since (`searched`) would land on other text, so then nothing is replaced and
 * the answer is false: the caller searches again.
 */
export function replaceProse(target: FindTarget, searched: FindPart[], matches: FindMatch[], text: string): boolean {
  if (!sameParts(searched, target.parts())) return false;
  const byPart = new Map<number, ProseMatch[]>();
  for (const m of matches) if (m.kind === "prose") byPart.set(m.part, [...(byPart.get(m.part) ?? []), m]);
  for (const [part, list] of byPart) target.replace(part, list, text);
  return true;
}

/** The prose matches of one part, and the index among them of the active match (-1 when it is elsewhere). */
export function proseOfPart(
  matches: FindMatch[],
  active: number,
  part: number,
): { ranges: ProseMatch[]; active: number } {
  const ranges: ProseMatch[] = [];
  let at = -1;
  matches.forEach((m, i) => {
    if (m.kind !== "prose" || m.part !== part) return;
    if (i === active) at = ranges.length;
    ranges.push(m);
  });
  return { ranges, active: at };
}

/** Highlights one editor's share of the matches. */
export function highlightEditor(editor: Editor, part: number, matches: FindMatch[], active: number): void {
  if (editor.isDestroyed) return;
  const own = proseOfPart(matches, active, part);
  editor.view.dispatch(setHighlights(editor.state.tr, own).setMeta("addToHistory", false));
}

/** Selects a range of an editor and scrolls it into view, leaving the keyboard where it is. */
export function revealInEditor(editor: Editor, from: number, to: number): void {
  if (editor.isDestroyed) return;
  const tr = editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)).scrollIntoView();
  editor.view.dispatch(tr.setMeta("addToHistory", false));
  const dom = editor.view.domAtPos(from).node;
  (dom instanceof Element ? dom : dom.parentElement)?.scrollIntoView({ block: "center" });
}

/** Replaces ranges in an editor as one edit. */
export function replaceInEditor(editor: Editor, matches: ProseMatch[], text: string): void {
  if (editor.isDestroyed) return;
  editor.view.dispatch(replaceRanges(editor.state.tr, matches, text));
}

/** A document with one rich-text editor (a Markdown file). */
export function editorFindTarget(editor: () => Editor | null): FindTarget {
  return {
    parts: () => {
      const e = editor();
      return e ? [{ kind: "prose", doc: e.state.doc }] : [];
    },
    highlight: (matches, active) => {
      const e = editor();
      if (e) highlightEditor(e, 0, matches, active);
    },
    reveal: (match) => {
      const e = editor();
      if (e && match.kind === "prose") revealInEditor(e, match.from, match.to);
    },
    replace: (_part, matches, text) => {
      const e = editor();
      if (e) replaceInEditor(e, matches, text);
    },
    onChange: (listener) => {
      const e = editor();
      e?.on("update", listener);
      return () => e?.off("update", listener);
    },
  };
}
