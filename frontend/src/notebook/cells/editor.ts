/**
 * The notebook editor of one open notebook: its cells, the current cell, command mode, an undo
 * history, and the listeners that views and the document machine subscribe to. Every change goes
 * through `apply`, which is what marks the document dirty.
 */
import { cellKind, type Cell, type NotebookDoc } from "../model";
import type { CellOperation, CellState } from "./operations";

type Listener = () => void;

const HISTORY_LIMIT = 100;

export class NotebookEditor {
  private state: CellState;
  private history: Cell[][] = [];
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

  /** Changes one cell's attributes; ignored when no cell has that id. */
  setCellAttrs(id: string, attrs: Record<string, unknown>, options: { undoable?: boolean } = {}): boolean {
    const at = this.cellIndex(id);
    if (at < 0) return false;
    const cell = this.state.cells[at];
    const changed = Object.entries(attrs).some(([k, v]) => (cell.attrs as Record<string, unknown>)[k] !== v);
    if (!changed) return true;
    const cells = this.state.cells.slice();
    cells[at] = { ...cell, attrs: { ...cell.attrs, ...attrs } } as Cell;
    this.commit({ ...this.state, cells }, options.undoable ?? false);
    return true;
  }

  /** Replaces one cell (same id) with new content, as typing does. */
  replaceCell(id: string, cell: Cell): void {
    const at = this.cellIndex(id);
    if (at < 0) return;
    const cells = this.state.cells.slice();
    cells[at] = cell;
    this.commit({ ...this.state, cells, commandMode: false }, false);
  }

  undo(): boolean {
    const previous = this.history.pop();
    if (!previous) return false;
    this.state = { cells: previous, current: Math.min(this.state.current, previous.length - 1), commandMode: true };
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

  private commit(next: CellState, undoable = true) {
    const docChanged = next.cells !== this.state.cells;
    if (docChanged && undoable) {
      this.history.push(this.state.cells);
      if (this.history.length > HISTORY_LIMIT) this.history.shift();
    }
    this.state = next;
    this.notify(docChanged);
  }

  private notify(docChanged: boolean) {
    if (docChanged) this.updateListeners.forEach((l) => l());
    this.listeners.forEach((l) => l());
  }
}
