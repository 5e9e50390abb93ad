/**
 * The table menu's own operations on the row or column of the cursor's cell: moving, sorting and
 * duplicating. Each gives a transaction, or null where there is nothing to do.
 */
import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import { TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { CellSelection } from "@tiptap/pm/tables";

/** The table around the cursor's cell, with that cell's row and column. */
export type TableSpot = { table: PMNode; pos: number; row: number; column: number };

export function tableSpot(state: EditorState): TableSpot | null {
  const sel = state.selection;
  const $pos = sel instanceof CellSelection ? sel.$anchorCell : sel.$from;
  for (let d = $pos.depth; d > 0; d--) {
    if ($pos.node(d).type.spec.tableRole !== "table") continue;
    // Inside a cell the path runs table, row, cell; at a cell selection's anchor, table then row.
    const row = $pos.index(d);
    const column = $pos.depth > d ? $pos.index(d + 1) : 0;
    return { table: $pos.node(d), pos: $pos.before(d), row, column };
  }
  return null;
}

export function rowsOf(table: PMNode): PMNode[] {
  const rows: PMNode[] = [];
  table.forEach((r) => rows.push(r));
  return rows;
}

function cellsOf(row: PMNode): PMNode[] {
  const cells: PMNode[] = [];
  row.forEach((c) => cells.push(c));
  return cells;
}

/** The position just before the cell at (row, column) of a table of these rows standing at `tablePos`. */
export function cellPosition(tablePos: number, rows: PMNode[], row: number, column: number): number {
  let at = tablePos + 1;
  rows.slice(0, row).forEach((r) => (at += r.nodeSize));
  at += 1;
  cellsOf(rows[row] ?? rows[0])
    .slice(0, column)
    .forEach((c) => (at += c.nodeSize));
  return at;
}

/** Puts a table with new rows in place of the old one, the cursor in the cell at (row, column). */
function replaceTable(state: EditorState, spot: TableSpot, rows: PMNode[], row: number, column: number): Transaction {
  const table = spot.table.copy(Fragment.fromArray(rows));
  const tr = state.tr.replaceWith(spot.pos, spot.pos + spot.table.nodeSize, table);
  const at = cellPosition(spot.pos, rows, row, column);
  return tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(at + 1, tr.doc.content.size))));
}

/** Swaps the cursor's row with its neighbour above (-1) or below (1). */
export function moveRow(state: EditorState, by: -1 | 1): Transaction | null {
  const spot = tableSpot(state);
  if (!spot) return null;
  const rows = rowsOf(spot.table);
  const other = spot.row + by;
  if (other < 0 || other >= rows.length) return null;
  [rows[spot.row], rows[other]] = [rows[other], rows[spot.row]];
  return replaceTable(state, spot, rows, other, spot.column);
}

/** Swaps the cursor's column with its neighbour in every row long enough to hold both cells. */
export function moveColumn(state: EditorState, by: -1 | 1): Transaction | null {
  const spot = tableSpot(state);
  if (!spot) return null;
  const other = spot.column + by;
  const rows = rowsOf(spot.table);
  if (other < 0 || other >= Math.max(...rows.map((r) => r.childCount))) return null;
  const moved = rows.map((r) => {
    const cells = cellsOf(r);
    if (Math.max(spot.column, other) >= cells.length) return r;
    [cells[spot.column], cells[other]] = [cells[other], cells[spot.column]];
    return r.copy(Fragment.fromArray(cells));
  });
  return replaceTable(state, spot, moved, spot.row, other);
}

const isHeaderRow = (row: PMNode) =>
  row.childCount > 0 && cellsOf(row).every((c) => c.type.spec.tableRole === "header_cell");

/**
 * Sorts the rows by the lower-cased text of the cursor's column (a shorter row by its last cell),
 * ascending or descending, rows of equal text in their order; a header row stays first.
 */
export function sortByColumn(state: EditorState, descending: boolean): Transaction | null {
  const spot = tableSpot(state);
  if (!spot) return null;
  const rows = rowsOf(spot.table);
  const head = rows.length && isHeaderRow(rows[0]) ? [rows[0]] : [];
  const body = rows.slice(head.length);
  const key = (r: PMNode) =>
    r.childCount ? r.child(Math.min(spot.column, r.childCount - 1)).textContent.toLowerCase() : "";
  const sign = descending ? -1 : 1;
  const sorted = body
    .map((r, i) => ({ r, i, k: key(r) }))
    .sort((a, b) => (a.k < b.k ? -sign : a.k > b.k ? sign : a.i - b.i))
    .map((x) => x.r);
  return replaceTable(state, spot, [...head, ...sorted], spot.row, spot.column);
}

/** Inserts a copy of the cursor's row right after it. */
export function duplicateRow(state: EditorState): Transaction | null {
  const spot = tableSpot(state);
  if (!spot) return null;
  const rows = rowsOf(spot.table);
  const copy = isHeaderRow(rows[spot.row]) ? asBodyRow(state, rows[spot.row]) : rows[spot.row];
  rows.splice(spot.row + 1, 0, copy);
  return replaceTable(state, spot, rows, spot.row + 1, spot.column);
}

/** A header row's copy below it holds ordinary cells: a table has one header row. */
function asBodyRow(state: EditorState, row: PMNode): PMNode {
  const cellType = Object.values(state.schema.nodes).find((t) => t.spec.tableRole === "cell");
  if (!cellType) return row;
  return row.copy(Fragment.fromArray(cellsOf(row).map((c) => cellType.create(c.attrs, c.content, c.marks))));
}

/** Inserts a copy of each row's cell of the cursor's column right after it. */
export function duplicateColumn(state: EditorState): Transaction | null {
  const spot = tableSpot(state);
  if (!spot) return null;
  const rows = rowsOf(spot.table).map((r) => {
    const cells = cellsOf(r);
    if (spot.column >= cells.length) return r;
    cells.splice(spot.column + 1, 0, cells[spot.column]);
    return r.copy(Fragment.fromArray(cells));
  });
  return replaceTable(state, spot, rows, spot.row, spot.column + 1);
}
