/**
 * What the notebook's buttons, keys and commands do: run requests through the kernel supervisor,
 * cell operations on the editor, output clearing through the output store.
 */
import { commands, type InspectResult } from "../../bindings";
import { toast } from "../../services/toasts";
import { drawNow } from "../../services/drawNow";
import type { NotebookRuntime } from "../notebookRuntime";
import type { NotebookEditor } from "../cells/editor";
import { insertCellBelow, focusCellDown } from "../cells/operations";
import { cellOutputStore } from "../outputStore";
import { focusCellEditor, type CellCursor } from "./cellRegistry";

export type NotebookContext = { runtime: NotebookRuntime; path: string; editor: NotebookEditor };

/** Whether the notebook has a kernel to run in: one that failed to start is none, and its runs would vanish unseen. */
export function hasKernel(runtime: NotebookRuntime, path: string): boolean {
  const actor = runtime.kernel.getSnapshot().context.kernels[path];
  return Boolean(actor && !actor.getSnapshot().matches("failed"));
}

export function runCell({ runtime, path }: NotebookContext, cellId: string, code: string): void {
  if (!hasKernel(runtime, path)) {
    toast.warning("No kernel selected", {
      description: "Choose an interpreter from the kernel selector in the notebook header to run code.",
      id: "no-kernel:" + path,
      important: true,
    });
    return;
  }
  runtime.kernel.send({ type: "kernel.cellExecutionRequested", path, cellId, code });
}

function runIndex(ctx: NotebookContext, index: number): void {
  const cell = ctx.editor.getState().cells[index];
  if (cell?.type === "codeBlockAtom") runCell(ctx, cell.attrs.id, cell.attrs.src);
}

export function runActive(ctx: NotebookContext): void {
  runIndex(ctx, ctx.editor.getState().current);
}

/** Runs the current cell, then moves on: a new code cell after the last one, else the next cell. */
export function runActiveAdvance(ctx: NotebookContext): void {
  const wasCommand = ctx.editor.getState().commandMode;
  runActive(ctx);
  const s = ctx.editor.getState();
  if (s.current >= s.cells.length - 1) ctx.editor.run(insertCellBelow("code"));
  else ctx.editor.run(focusCellDown);
  if (!wasCommand) enterEditMode(ctx);
}

export function runActiveInsertBelow(ctx: NotebookContext): void {
  runActive(ctx);
  ctx.editor.run(insertCellBelow("code"));
  enterEditMode(ctx);
}

/** Leaves command mode with the cursor in the current cell, at the end unless told otherwise. */
export function enterEditMode({ editor }: NotebookContext, at: CellCursor = "end"): void {
  const s = editor.getState();
  editor.setSelection(s.current, false);
  const cell = s.cells[s.current];
  if (!cell || focusCellEditor(cell.attrs.id, at)) return;
  // A cell just inserted is drawn now rather than at the next frame, so that its editor takes the
  // focus before the keys typed next arrive: they would go to the cell the insertion came from.
  drawNow();
  if (!focusCellEditor(cell.attrs.id, at)) requestAnimationFrame(() => focusCellEditor(cell.attrs.id, at));
}

/**
 * Selects the cell at `index` in command mode with the notebook holding the focus before returning:
 * the keys typed right after Escape are commands (x cuts the cell), never text for the cell left.
 */
export function enterCommandMode({ editor }: NotebookContext, index = editor.getState().current): void {
  drawNow(() => editor.setSelection(index, true));
}

export function runRange(ctx: NotebookContext, which: "all" | "above" | "below"): void {
  const { cells, current } = ctx.editor.getState();
  cells.forEach((c, i) => {
    if (which === "above" && i >= current) return;
    if (which === "below" && i < current) return;
    if (c.type === "codeBlockAtom") runCell(ctx, c.attrs.id, c.attrs.src);
  });
}

export function clearAllOutputs({ runtime, path }: NotebookContext): void {
  const had = Object.keys(cellOutputStore.outputsForDoc(path)).length > 0;
  cellOutputStore.clearDoc(path);
  if (had) runtime.workspace.send({ type: "document.dirty", path });
}

export function clearCellOutputs({ runtime, path }: NotebookContext, cellId: string): void {
  cellOutputStore.clearCell(path, cellId);
  runtime.workspace.send({ type: "document.dirty", path });
}

/**
 * Asks the notebook's connected kernel to inspect `code` at a UTF-16 offset (the kernel counts
 * code points); null when no kernel is connected. A failed request answers null.
 */
export function inspectCode(
  { runtime, path }: NotebookContext,
  code: string,
  cursor: number,
): Promise<InspectResult | null> | null {
  const snapshot = runtime.kernel.getSnapshot().context.kernels[path]?.getSnapshot();
  const session = snapshot?.matches("live") ? snapshot.context.kernel?.session_id : undefined;
  if (!session) return null;
  const cursorPos = [...code.slice(0, cursor)].length;
  return commands.getInspect(session, code, cursorPos, 0).then(
    (r) => (r.status === "ok" ? r.data : null),
    () => null,
  );
}
