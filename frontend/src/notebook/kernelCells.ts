/**
 * Where a kernel's word about cells lands: the cells of the open notebook at a path. Outputs go
 * to the output store, execution counts and durations to the cells' attributes, and a change
 * marks the notebook edited. Only code cells take outputs; a cell the notebook no longer holds
 * takes nothing.
 */
import type { ExecuteStatus, KernelFrontendEvent } from "../bindings";
import type { WorkspaceActor } from "../workspace/machine";
import { NotebookEditor } from "./cells/editor";
import { cellOutputStore, type CellOutputStore } from "./outputStore";

/** One kernel event about one cell, as the bindings spell it. */
export type CellEvent = Extract<KernelFrontendEvent, { type: "cell_output" }>;

export type NotebookCells = {
  /** The kernel took a run of the cell: its outputs and its last run's marks go. */
  runStarted(path: string, cellId: string): void;
  /** The cell events of one frame for the notebook at `path`, in arrival order. */
  write(path: string, events: readonly CellEvent[]): void;
  /**
   * The cell's run ended `ms` after it was asked for, with its reply's status, or failed with
   * `reason` when it ended without a reply.
   */
  runEnded(path: string, cellId: string, ms: number, status: ExecuteStatus, reason?: string): void;
};

/** The cells of the notebooks open in `workspace`. */
export function notebookCells(workspace: WorkspaceActor, store: CellOutputStore = cellOutputStore): NotebookCells {
  const editorAt = (path: string): NotebookEditor | null => {
    const editor = workspace.getSnapshot().context.entries[path]?.view?.editor;
    return editor instanceof NotebookEditor ? editor : null;
  };
  return {
    runStarted(path, cellId) {
      const editor = editorAt(path);
      if (!editor) return;
      store.setPending(path, cellId, false);
      store.clearCell(path, cellId);
      editor.setCellAttrs(cellId, { executionTimeMs: null, executionFailed: false, executionError: null });
    },
    write(path, events) {
      const editor = editorAt(path);
      if (!editor) return;
      const isCodeCell = new Map<string, boolean>();
      let changed = false;
      for (const { cell_id: cellId, output } of events) {
        if (output.type === "execute_input") {
          editor.setCellAttrs(cellId, { executionCount: output.execution_count });
          continue;
        }
        let code = isCodeCell.get(cellId);
        if (code === undefined) {
          const at = editor.cellIndex(cellId);
          isCodeCell.set(cellId, (code = at >= 0 && editor.getState().cells[at].type === "codeBlockAtom"));
        }
        if (code && store.apply(path, cellId, output)) changed = true;
      }
      if (changed) workspace.send({ type: "document.dirty", path });
    },
    runEnded(path, cellId, ms, status, reason) {
      editorAt(path)?.setCellAttrs(cellId, {
        executionTimeMs: ms,
        executionFailed: status !== "ok",
        executionError: reason ?? null,
      });
    },
  };
}
