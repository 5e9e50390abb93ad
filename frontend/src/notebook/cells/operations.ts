/**
 * The cell operations as pure functions of the notebook's cell state. Each returns the new state,
 * or false where it does not apply (then nothing changes).
 */
import type { DocNode } from "../../markdown/nodes";
import { parseMarkdown } from "../../markdown/parse";
import { serializeMarkdown } from "../../markdown/serialize";
import { attachmentsShownIn } from "../format/attachments";
import { showAttachments } from "../format/markdownCell";
import {
  cellKind,
  codeCell,
  freshId,
  markdownCell,
  rawCell,
  rawText,
  type Cell,
  type CellKind,
  type JsonObject,
} from "../model";

export type CellState = { cells: Cell[]; current: number; commandMode: boolean };
export type CellOperation = (state: CellState) => CellState | false;

/** The one in-memory cell clipboard, shared by every notebook for the application's run. */
let clipboard: Cell | null = null;

export function clearCellClipboard(): void {
  clipboard = null;
}

/** After an operation the affected cell is selected as a whole in command mode. */
const select = (cells: Cell[], current: number): CellState => ({ cells, current, commandMode: true });

export function emptyCell(kind: CellKind): Cell {
  return kind === "code" ? codeCell() : kind === "markdown" ? markdownCell() : rawCell();
}

/** A cell's text: code source, raw text, or markdown content written as Markdown and trimmed. */
export function cellText(cell: Cell): string {
  if (cell.type === "codeBlockAtom") return cell.attrs.src;
  if (cell.type === "rawBlock") return rawText(cell);
  if (cell.attrs.originalSource !== null) return cell.attrs.originalSource.trim();
  return serializeMarkdown({ type: "doc", content: cell.content }).trim();
}

/** A markdown cell from Markdown text; images that name one of `attrs.attachments` show its data. */
export function markdownFromText(
  text: string,
  attrs: Partial<Extract<Cell, { type: "ipyblock" }>["attrs"]> = {},
): Cell {
  const blocks = parseMarkdown(text).content ?? [{ type: "paragraph" }];
  const attachments = attrs.attachments;
  return markdownCell(attachments ? blocks.map((b) => showAttachments(b, attachments)) : blocks, attrs);
}

/** The attachments a markdown or raw cell holds; a code cell holds none. */
function attachmentsOf(cell: Cell): JsonObject | null {
  return cell.type === "codeBlockAtom" ? null : (cell.attrs.attachments ?? null);
}

function replace(cells: Cell[], at: number, count: number, ...items: Cell[]): Cell[] {
  const next = cells.slice();
  next.splice(at, count, ...items);
  return next;
}

export const moveCellUp: CellOperation = (s) => {
  if (s.current <= 0) return false;
  return select(replace(s.cells, s.current - 1, 2, s.cells[s.current], s.cells[s.current - 1]), s.current - 1);
};

export const moveCellDown: CellOperation = (s) => {
  if (s.current >= s.cells.length - 1) return false;
  return select(replace(s.cells, s.current, 2, s.cells[s.current + 1], s.cells[s.current]), s.current + 1);
};

export const insertCellAbove =
  (kind: CellKind = "code"): CellOperation =>
  (s) =>
    select(replace(s.cells, s.current, 0, emptyCell(kind)), s.current);

export const insertCellBelow =
  (kind: CellKind = "code"): CellOperation =>
  (s) =>
    select(replace(s.cells, s.current + 1, 0, emptyCell(kind)), s.current + 1);

export const deleteCell: CellOperation = (s) => {
  if (s.cells.length === 0) return false;
  if (s.cells.length === 1) return select([codeCell()], 0);
  const cells = replace(s.cells, s.current, 1);
  return select(cells, Math.min(s.current, cells.length - 1));
};

export const copyCell: CellOperation = (s) => {
  const cell = s.cells[s.current];
  if (!cell) return false;
  clipboard = structuredClone(cell);
  return s;
};

export const cutCell: CellOperation = (s) => {
  const copied = copyCell(s);
  return copied && deleteCell(copied);
};

export const pasteCell: CellOperation = (s) => {
  if (!clipboard) return false;
  const cell = structuredClone(clipboard);
  cell.attrs.id = freshId();
  return select(replace(s.cells, s.current + 1, 0, cell), s.current + 1);
};

export const mergeCellDown: CellOperation = (s) => {
  const a = s.cells[s.current];
  const b = s.cells[s.current + 1];
  if (!a || !b || a.type !== b.type) return false;
  let merged: Cell;
  if (a.type === "codeBlockAtom" && b.type === "codeBlockAtom")
    merged = { ...a, attrs: { ...a.attrs, src: `${a.attrs.src}\n${b.attrs.src}` } };
  else if (a.type === "rawBlock" && b.type === "rawBlock")
    merged = rawCell(`${rawText(a)}\n${rawText(b)}`, {
      ...a.attrs,
      attachments: mergedAttachments(a.attrs.attachments ?? null, b.attrs.attachments ?? null),
    });
  else if (a.type === "ipyblock" && b.type === "ipyblock")
    merged = {
      ...a,
      // Both cells' images go on showing their data; on a name both use, the first cell's stays.
      attrs: {
        ...a.attrs,
        originalSource: null,
        attachments: mergedAttachments(a.attrs.attachments, b.attrs.attachments),
      },
      content: [...a.content, ...b.content],
    };
  else return false;
  return select(replace(s.cells, s.current, 2, merged), s.current);
};

function mergedAttachments(first: JsonObject | null, second: JsonObject | null): JsonObject | null {
  return first || second ? { ...second, ...first } : null;
}

/** Splits a code cell at a cursor offset strictly inside its source, or a markdown cell before one of its blocks (not the first). */
export const splitCell =
  (at: number): CellOperation =>
  (s) => {
    const cell = s.cells[s.current];
    if (cell?.type === "codeBlockAtom") {
      if (at <= 0 || at >= cell.attrs.src.length) return false;
      const first: Cell = { ...cell, attrs: { ...cell.attrs, src: cell.attrs.src.slice(0, at) } };
      const second = codeCell(cell.attrs.src.slice(at));
      return select(replace(s.cells, s.current, 1, first, second), s.current + 1);
    }
    if (cell?.type === "ipyblock") {
      if (at <= 0 || at >= cell.content.length) return false;
      const split = (content: DocNode[]) =>
        markdownCell(content, { attachments: attachmentsShownIn(content, cell.attrs.attachments) });
      return select(
        replace(s.cells, s.current, 1, split(cell.content.slice(0, at)), split(cell.content.slice(at))),
        s.current + 1,
      );
    }
    return false;
  };

/**
 * Puts a new code cell in place of the current cell, between what is kept of it before and after
 * (a markdown cell split where the code cell goes); the code cell is selected.
 */
export const insertCodeCellBetween =
  (before: Cell | null, after: Cell | null): CellOperation =>
  (s) => {
    const code = codeCell();
    const cells = [before, code, after].filter((c): c is Cell => c !== null);
    return select(replace(s.cells, s.current, 1, ...cells), s.current + cells.indexOf(code));
  };

export const convertCellTo =
  (kind: CellKind): CellOperation =>
  (s) => {
    const cell = s.cells[s.current];
    if (!cell || cellKind(cell) === kind) return false;
    const text = cellText(cell);
    // Markdown and raw cells both hold attachments, which their text's images name: a cell turned
    // from one kind into the other keeps them, so that its images still have their data.
    const attachments = attachmentsOf(cell);
    const next =
      kind === "code"
        ? codeCell(text)
        : kind === "raw"
          ? rawCell(text, { attachments })
          : markdownFromText(text, { attachments });
    return select(replace(s.cells, s.current, 1, next), s.current);
  };

/** Moves the whole-cell selection up or down; consumed even at the first or last cell. */
export const focusCellUp: CellOperation = (s) => select(s.cells, Math.max(0, s.current - 1));
export const focusCellDown: CellOperation = (s) => select(s.cells, Math.min(s.cells.length - 1, s.current + 1));

export const enterCellCommandMode: CellOperation = (s) => (s.commandMode ? false : { ...s, commandMode: true });
export const enterCellEditMode: CellOperation = (s) => ({ ...s, commandMode: false });
