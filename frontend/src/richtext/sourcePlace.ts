/**
 * Where a place in a Markdown file's text (a search match: a line, a character and where the match
 * ends on that line) lies in the rich-text document read from it. The rich text leaves out the
 * Markdown's marks, so a match is found again by its text inside the block read from its line.
 */
import type { Node as PmNode } from "@tiptap/pm/model";
import { Selection } from "@tiptap/pm/state";
import type { ReadMarkdown } from "../markdown/parse";
import { BLOCK_GROUP } from "./blockGroups";
import { placeOffset, type TextPlace } from "../services/textPlace";

/**
 * The range of `doc` (the document `read` was made into, grouped or not) showing `place`: the
 * matched text where the block read from that line shows it, else the first place of that block.
 */
export function placeOfSource(doc: PmNode, read: ReadMarkdown, place: TextPlace): { from: number; to: number } {
  const { offset, length } = placeOffset(read.text, place);
  const blocks = topLevelBlocks(doc);
  // The last block read from at or before the place; a token read into several blocks stands as one.
  let last = -1;
  read.starts.forEach((start, i) => {
    if (start >= 0 && start <= offset && i < blocks.length) last = i;
  });
  if (last < 0) return caretNear(doc, blocks[0]?.pos ?? 0);
  const start = read.starts[last];
  let first = last;
  while (first > 0 && read.starts[first - 1] === start) first--;
  const unit = blocks.slice(first, last + 1);
  const next = read.starts.find((s, i) => i > last && s > start);
  const source = read.text.slice(start, next ?? read.text.length);
  const found = findAgain(unit, source, offset - start, length || wordLength(source, offset - start));
  if (found) return length ? found : { from: found.from, to: found.from };
  return caretNear(doc, unit[0].pos);
}

/** The length of the word starting at `at`, for finding a bare place again. */
function wordLength(source: string, at: number): number {
  return /^[\p{L}\p{N}_]*/u.exec(source.slice(at))![0].length;
}

/**
 * The text `source.slice(at, at + length)` in the blocks' text: when the blocks show it as often as
 * the source holds it, the one at the same count as in the source; otherwise the nearest count shown.
 */
function findAgain(
  blocks: { node: PmNode; pos: number }[],
  source: string,
  at: number,
  length: number,
): { from: number; to: number } | null {
  if (length === 0) return null;
  const needle = source.slice(at, at + length);
  const before = occurrences(source.slice(0, at), needle).length;
  const inSource = occurrences(source, needle).length;
  const { text, positions } = shownText(blocks);
  const shown = occurrences(text, needle);
  if (shown.length === 0) return null;
  const index = shown.length === inSource ? before : Math.min(before, shown.length - 1);
  const found = shown[index];
  return { from: positions[found], to: positions[found + length - 1] + 1 };
}

/** Where `needle` starts in `text`, each match after the end of the one before. */
function occurrences(text: string, needle: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) found.push(at);
  return found;
}

/**
 * The text the blocks show, with the document position of each of its characters. Textblocks are
 * kept apart by a line end and inline leaves stand as one character, so nothing found spans them.
 */
function shownText(blocks: { node: PmNode; pos: number }[]): { text: string; positions: number[] } {
  let text = "";
  const positions: number[] = [];
  const add = (piece: string, pos: number) => {
    text += piece;
    for (let i = 0; i < piece.length; i++) positions.push(pos + i);
  };
  for (const block of blocks) {
    const visit = (node: PmNode, pos: number) => {
      if (node.isText) add(node.text!, pos);
      else if (node.isInline && node.isLeaf) add("\uFFFC", pos);
      else if (node.isTextblock) add("\n", -1);
      return true;
    };
    if (block.node.isTextblock) add("\n", -1);
    block.node.descendants((node, pos) => visit(node, block.pos + 1 + pos));
  }
  return { text, positions };
}

/** The first place for text at or after `pos`, or the nearest place at all. */
function caretNear(doc: PmNode, pos: number): { from: number; to: number } {
  const $pos = doc.resolve(Math.min(pos, doc.content.size));
  const selection = Selection.findFrom($pos, 1, true) ?? Selection.near($pos);
  return { from: selection.from, to: selection.from };
}

/** The blocks read from the Markdown, in order, with their positions: a group's blocks stand for it. */
function topLevelBlocks(doc: PmNode): { node: PmNode; pos: number }[] {
  const blocks: { node: PmNode; pos: number }[] = [];
  doc.forEach((child, offset) => {
    if (child.type.name !== BLOCK_GROUP) return void blocks.push({ node: child, pos: offset });
    child.forEach((inner, innerOffset) => blocks.push({ node: inner, pos: offset + 1 + innerOffset }));
  });
  return blocks;
}
