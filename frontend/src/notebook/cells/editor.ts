/**
 * The notebook editor of one open notebook: its cells, the current cell, command mode, an undo
 * history, and the listeners that views and the document machine subscribe to. Every change goes
 * through `apply`, which is what marks the document dirty.
 */
import { cellKind, type Cell, type NotebookDoc } from "../model";
import type { CellOperation, CellState } from "./operations";

type Listener = () => void;

const HISTORY_LIMIT = 100;
/** Typing into one cell within this long of its last change joins the same undo step, as the cell editors group it. */
export const TYPING_GROUP_MS = 500;

/** The cells before a change, and the cell that was current then (selected again when the change is undone). */
type HistoryEntry = { cells: Cell[]; current: number };

export class NotebookEditor {
  private state: CellState;
  private history: HistoryEntry[] = [];
  /** The cell and time of the last typed change while typing there may still join its undo step. */
  private typing: { id: string; at: number } | null = null;
  private listeners = new Set<Listener>();
  private updateListeners = new Set<Listener>();

  constructor(
    readonly path: string,
    doc: NotebookDoc,
  ) {
    // A new notebook view starts with its first cell selected in command mode.
    this.state = { cells: doc.content, current: 0, commandMode: true };
  }

  getState(): CellState {
    return this.state;
  }

  getJSON(): NotebookDoc {
    return { type: "doc", content: this.state.cells };
  }

  cellIndex(id: string): number {
    return this.state.cells.findIndex((c) => c.attrs.id === id);
  }

  currentCell(): Cell | undefined {
    return this.state.cells[this.state.current];
  }

  /** Runs a cell operation; false when it does not apply. */
  run(op: CellOperation): boolean {
    const next = op(this.state);
    if (next === false) return false;
    this.commit(next);
    return true;
  }

  /** Selection and mode changes that leave the document alone. */
  setSelection(current: number, commandMode: boolean): void {
    if (current === this.state.current && commandMode === this.state.commandMode) return;
    this.state = { ...this.state, current: Math.max(0, Math.min(current, this.state.cells.length - 1)), commandMode };
    this.notify(false);
  }

  /**
   * Changes one cell's attributes; ignored when no cell has that id. A new source is typing and
   * is undone with it; other attributes (a run's count and time) are no edit of the user's and
   * stay what they are when an earlier change is undone, unless `undoable` makes them a step.
   * `undone` says the cell's own editor took its typing back.
   */
  setCellAttrs(
    id: string,
    attrs: Record<string, unknown>,
    options: { undoable?: boolean; undone?: boolean } = {},
  ): boolean {
    const at = this.cellIndex(id);
    if (at < 0) return false;
    const cell = this.state.cells[at];
    const changed = Object.entries(attrs).some(([k, v]) => (cell.attrs as Record<string, unknown>)[k] !== v);
    if (!changed) return true;
    const cells = this.state.cells.slice();
    cells[at] = withAttrs(cell, attrs);
    if ("src" in attrs && options.undone && this.takesBackLatest(id, attrs.src)) {
      // The cell editor keeps a history of its own: its undo back to where the latest step began is
      // that step taken back, not new typing, or a `z` after it would put the text back again.
      this.history.pop();
      this.typing = null;
      this.commit({ ...this.state, cells }, false);
    } else if ("src" in attrs) this.type(id, { ...this.state, cells });
    else if (options.undoable) this.commit({ ...this.state, cells });
    else {
      this.history = this.history.map((entry) => ({ ...entry, cells: patched(entry.cells, id, attrs) }));
      this.commit({ ...this.state, cells }, false);
    }
    return true;
  }

  /** Replaces one cell (same id) with new content, as typing does. */
  replaceCell(id: string, cell: Cell): void {
    const at = this.cellIndex(id);
    if (at < 0) return;
    const cells = this.state.cells.slice();
    cells[at] = cell;
    this.type(id, { ...this.state, cells, commandMode: false });
  }

  /** Takes back the latest change: a cell operation, or a run of typing in one cell. */
  undo(): boolean {
    const previous = this.history.pop();
    if (!previous) return false;
    this.typing = null;
    const { cells, current } = previous;
    this.state = { cells, current: Math.max(0, Math.min(current, cells.length - 1)), commandMode: true };
    this.notify(true);
    return true;
  }

  kindOfCurrent() {
    const cell = this.currentCell();
    return cell ? cellKind(cell) : null;
  }

  /** Subscribes to every change, selection included. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Subscribes to changes of the document (what makes it dirty). */
  onUpdate(listener: Listener): () => void {
    this.updateListeners.add(listener);
    return () => this.updateListeners.delete(listener);
  }

  destroy(): void {
    this.listeners.clear();
    this.updateListeners.clear();
  }

  /** Whether the latest step began with the cell of that id holding `src`, the other cells as they are. */
  private takesBackLatest(id: string, src: unknown): boolean {
    const before = this.history.at(-1)?.cells;
    const now = this.state.cells;
    if (!before || before.length !== now.length) return false;
    return before.every((cell, i) =>
      cell.attrs.id === id
        ? now[i].attrs.id === id && cell.type === "codeBlockAtom" && cell.attrs.src === src
        : sameCell(cell, now[i]),
    );
  }

  /** A typed change in one cell: it joins the undo step of the typing just before it in the same cell. */
  private type(id: string, next: CellState) {
    const now = Date.now();
    const joins = this.typing !== null && this.typing.id === id && now - this.typing.at < TYPING_GROUP_MS;
    // Undoing it selects the cell typed in, wherever the selection is now.
    this.commit(next, !joins, this.cellIndex(id));
    this.typing = { id, at: now };
  }

  private commit(next: CellState, undoable = true, current = this.state.current) {
    const docChanged = next.cells !== this.state.cells;
    if (docChanged && undoable) {
      this.history.push({ cells: this.state.cells, current });
      if (this.history.length > HISTORY_LIMIT) this.history.shift();
      this.typing = null;
    }
    this.state = next;
    this.notify(docChanged);
  }

  private notify(docChanged: boolean) {
    if (docChanged) this.updateListeners.forEach((l) => l());
    this.listeners.forEach((l) => l());
  }
}

/** A run's results set on a cell replace it in the history too, so a cell equal in content is the same. */
function sameCell(a: Cell, b: Cell): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function withAttrs(cell: Cell, attrs: Record<string, unknown>): Cell {
  return { ...cell, attrs: { ...cell.attrs, ...attrs } } as Cell;
}

/** The cells with `attrs` set on the cell of that id, where it is there. */
function patched(cells: Cell[], id: string, attrs: Record<string, unknown>): Cell[] {
  const at = cells.findIndex((c) => c.attrs.id === id);
  if (at < 0) return cells;
  const next = cells.slice();
  next[at] = withAttrs(cells[at], attrs);
  return next;
}
