/**
 * `CellOutputStore`: every open notebook's cell outputs, keyed by path and cell id, with one
 * subscription per cell. An absent list is always the same empty list, so subscribers of cells
 * without outputs are never woken.
 *
 * Arriving outputs are appended to the store's own list in place: a cell that prints thousands of
 * lines must not copy its whole list per line. Every other change (a clear, a replaced display, a
 * list set from outside) gives the cell a new list object, so a view that has drawn a list object
 * up to some length only has to draw the outputs past that length while the object stays the same.
 */
import type { CellOutput } from "../bindings";
import type { KeptOutput } from "./model";
import { changedList, outputChange } from "./outputs/reducer";
import { movedPath } from "../workspace/paths";

const EMPTY: readonly KeptOutput[] = Object.freeze([]);
const key = (path: string, cellId: string) => `${path}\u0000${cellId}`;

type Listener = () => void;

export class CellOutputStore {
  private lists = new Map<string, KeptOutput[]>();
  /** The lists this store made itself, and may therefore grow in place. */
  private owned = new WeakSet<KeptOutput[]>();
  private listeners = new Map<string, Set<Listener>>();
  /** Per notebook path, the cells whose list empties when their next output arrives. */
  readonly pendingClear = new Map<string, Set<string>>();

  get(path: string, cellId: string): readonly KeptOutput[] {
    return this.lists.get(key(path, cellId)) ?? EMPTY;
  }

  /**
   * Applies one arriving output to the cell (the output reducer, with the cell's pending flag),
   * growing the list in place when the output is appended. True when the list changed.
   */
  apply(path: string, cellId: string, output: CellOutput): boolean {
    const k = key(path, cellId);
    const list = this.lists.get(k) ?? EMPTY;
    const { change, pending } = outputChange(list, this.isPending(path, cellId), output);
    this.setPending(path, cellId, pending);
    if (change.kind === "none") return false;
    if (change.kind === "append" && change.onto === "list" && this.owned.has(list as KeptOutput[]))
      (list as KeptOutput[]).push(change.output);
    else {
      const next = changedList(list, change) as KeptOutput[];
      if (next.length === 0) this.lists.delete(k);
      else this.lists.set(k, this.own(next));
    }
    this.notify(k);
    return true;
  }

  outputsForDoc(path: string): Record<string, KeptOutput[]> {
    const prefix = path + "\u0000";
    const out: Record<string, KeptOutput[]> = {};
    for (const [k, v] of this.lists) if (k.startsWith(prefix)) out[k.slice(prefix.length)] = v;
    return out;
  }

  set(path: string, cellId: string, outputs: KeptOutput[]): void {
    const k = key(path, cellId);
    if (this.lists.get(k) === outputs) return;
    if (outputs.length === 0) this.lists.delete(k);
    else this.lists.set(k, outputs);
    this.notify(k);
  }

  clearCell(path: string, cellId: string): void {
    const k = key(path, cellId);
    if (this.lists.delete(k)) this.notify(k);
  }

  seedDoc(path: string, outputs: Record<string, KeptOutput[]>): void {
    for (const [cellId, list] of Object.entries(outputs)) this.set(path, cellId, list);
  }

  clearDoc(path: string): void {
    const prefix = path + "\u0000";
    for (const k of [...this.lists.keys()]) {
      if (!k.startsWith(prefix)) continue;
      this.lists.delete(k);
      this.notify(k);
    }
    this.pendingClear.delete(path);
  }

  /** Re-keys the notebooks at `from` (or below it, for a folder) to their paths under `to`. */
  movePaths(from: string, to: string): void {
    const moves: Array<[string, string]> = [];
    for (const k of this.lists.keys()) {
      const cut = k.indexOf("\u0000");
      const path = movedPath(k.slice(0, cut), from, to);
      if (path !== k.slice(0, cut)) moves.push([k, path + k.slice(cut)]);
    }
    const lists = moves.map(([k]) => this.lists.get(k)!);
    for (const [k] of moves) this.lists.delete(k);
    moves.forEach(([, next], i) => this.lists.set(next, lists[i]));
    for (const [path, cells] of [...this.pendingClear]) {
      const next = movedPath(path, from, to);
      if (next === path) continue;
      this.pendingClear.delete(path);
      this.pendingClear.set(next, cells);
    }
    for (const [k, next] of moves) {
      this.notify(k);
      this.notify(next);
    }
  }

  isPending(path: string, cellId: string): boolean {
    return this.pendingClear.get(path)?.has(cellId) ?? false;
  }

  setPending(path: string, cellId: string, pending: boolean): void {
    let set = this.pendingClear.get(path);
    if (pending) {
      if (!set) this.pendingClear.set(path, (set = new Set()));
      set.add(cellId);
    } else set?.delete(cellId);
  }

  subscribe(path: string, cellId: string, listener: Listener): () => void {
    const k = key(path, cellId);
    let set = this.listeners.get(k);
    if (!set) this.listeners.set(k, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(k);
    };
  }

  private own(list: KeptOutput[]): KeptOutput[] {
    this.owned.add(list);
    return list;
  }

  private notify(k: string) {
    this.listeners.get(k)?.forEach((l) => l());
  }
}

/** The application's one store. */
export const cellOutputStore = new CellOutputStore();
