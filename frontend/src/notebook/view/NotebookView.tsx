/** The notebook view: toolbar, cells and the notebook's key bindings. */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { Trash2 } from "lucide-react";
import { useSelector } from "@xstate/react";
import { useNotebookRuntime } from "../notebookRuntime";
import { FindBar } from "../../richtext/find/FindBar";
import { notebookFindTarget, scrollToCell } from "./notebookFind";
import { revealFilePlace } from "./revealPlace";
import { workspaceOperations } from "../../workspace/operations";
import type { Entry } from "../../workspace/types";
import type { NotebookEditor } from "../cells/editor";
import { CELL_KIND_LABELS, cellKind, type CellKind } from "../model";
import {
  convertCellTo,
  copyCell,
  cutCell,
  deleteCell,
  focusCellDown,
  focusCellUp,
  insertCellAbove,
  insertCellBelow,
  mergeCellDown,
  moveCellDown,
  moveCellUp,
  pasteCell,
} from "../cells/operations";
import { DoublePress, notebookAction, type NotebookAction } from "../cells/keys";
import { KernelToolbar, type RunAction } from "../kernel/KernelToolbar";
import { useKernelSelector } from "../kernel/useKernel";
import { CodeCellView } from "./CodeCellView";
import { useKeptScroll } from "../../services/viewMemory";
import { useNotebookLsp } from "./notebookLsp";
import { MarkdownCellView, RawCellView } from "./TextCellViews";
import { cellCaret, cellView } from "./cellRegistry";
import { proseEditor } from "./proseEditors";
import { drawingAnew, drawnView, handedPlace, leavingView } from "../../services/redrawnFocus";
import type { KeysOwner } from "../../richtext/find/keysReturn";
import { useDrawnAnew } from "../../workspace/useDrawnAnew";
import type { Caret } from "../../services/caret";
import {
  clearAllOutputs,
  enterCommandMode,
  enterEditMode,
  runActive,
  runActiveAdvance,
  runActiveInsertBelow,
  runRange,
  type NotebookContext,
} from "./actions";

export function performRunAction(ctx: NotebookContext, action: RunAction): void {
  const { runtime, path } = ctx;
  switch (action) {
    case "Rerun All":
      return runRange(ctx, "all");
    case "Run All Above":
      return runRange(ctx, "above");
    case "Run All Below":
      return runRange(ctx, "below");
    case "Restart & Run All":
      runtime.kernel.send({ type: "kernel.restartRequested", path });
      return runRange(ctx, "all");
    case "Restart & Clear":
      runtime.kernel.send({ type: "kernel.restartRequested", path });
      return clearAllOutputs(ctx);
    case "Interrupt Kernel":
      return runtime.kernel.send({ type: "kernel.interruptRequested", path });
    case "Clear Outputs":
      return clearAllOutputs(ctx);
  }
}

/** Carries out one key action of the notebook. */
export function performKeyAction(ctx: NotebookContext, action: NotebookAction): void {
  const e = ctx.editor;
  switch (action) {
    case "run_active":
      return runActive(ctx);
    case "run_active_advance":
      return runActiveAdvance(ctx);
    case "run_active_insert_below":
      return runActiveInsertBelow(ctx);
    case "command_mode":
      return enterCommandMode(ctx);
    case "edit_mode":
      return enterEditMode(ctx);
    case "insert_above":
      return void e.run(insertCellAbove("code"));
    case "insert_below":
      return void e.run(insertCellBelow("code"));
    case "to_markdown":
      return void e.run(convertCellTo("markdown"));
    case "to_code":
      return void e.run(convertCellTo("code"));
    case "to_raw":
      return void e.run(convertCellTo("raw"));
    case "copy":
      return void e.run(copyCell);
    case "cut":
      return void e.run(cutCell);
    case "paste":
      return void e.run(pasteCell);
    case "merge":
      return void e.run(mergeCellDown);
    case "select_up":
      return void e.run(focusCellUp);
    case "select_down":
      return void e.run(focusCellDown);
    case "undo":
      return void e.undo();
    case "delete":
      return void e.run(deleteCell);
    case "move_up":
      return void e.run(moveCellUp);
    case "move_down":
      return void e.run(moveCellDown);
    case "first_d":
      return;
  }
}

/**
 * Where a notebook drawn anew gives the keys: the cell that had them, whether it was being edited,
 * and where its caret was.
 */
type NotebookPlace = { cellId: string | undefined; commandMode: boolean; caret: Caret | undefined };

export function NotebookView({ entry }: { entry: Entry }) {
  const runtime = useNotebookRuntime();
  const editor = entry.view?.editor as NotebookEditor;
  const state = useSyncExternalStore(
    useCallback((l) => editor.subscribe(l), [editor]),
    () => editor.getState(),
  );
  const ctx = useMemo<NotebookContext>(() => ({ runtime, path: entry.path, editor }), [runtime, entry.path, editor]);
  // Only what the cells need of the kernel: its busy and idle redraw the toolbar, not the notebook.
  const runs = useKernelSelector(runtime, entry.path, (s) => s?.context.cells);
  const interrupting = useKernelSelector(runtime, entry.path, (s) =>
    Boolean(s?.matches({ live: { op: "interrupting" } })),
  );
  const kernelLanguage = useKernelSelector(runtime, entry.path, (s) => s?.context.kernel?.language ?? null);
  const lsp = useNotebookLsp(runtime, entry.path, editor, kernelLanguage);
  // Stable, so that typing in one cell does not redraw the others.
  const interrupt = useCallback(
    () => runtime.kernel.send({ type: "kernel.interruptRequested", path: entry.path }),
    [runtime, entry.path],
  );
  const container = useRef<HTMLDivElement>(null);
  const doubleD = useRef(new DoublePress());
  // Drawn again after leaving the drawn documents, the notebook comes back where it was scrolled.
  const cameBack = useRef(useKeptScroll("notebookScroll", entry.path, container, "[data-cell-index]") !== undefined);

  // Drawn anew (its file read again), the notebook takes the keys only when the one before had them,
  // at the cell that had them and in its mode: an opened notebook's taking them in command mode would
  // turn the letters typed next into cell commands.
  const root = useRef<HTMLDivElement>(null);
  const redrawn = useRef(false);
  const anew = useDrawnAnew(runtime.workspace, entry.path);
  useLayoutEffect(() => {
    redrawn.current = drawingAnew(entry.path);
    const holder = root.current!;
    return () => {
      const { cells, current, commandMode } = editor.getState();
      const cellId = cells[current]?.attrs.id;
      const caret = cellId === undefined ? undefined : cellCaret(cellId);
      leavingView<NotebookPlace>(entry.path, holder, { cellId, commandMode, caret }, anew());
    };
  }, [entry.path]); // eslint-disable-line react-hooks/exhaustive-deps
  /** Gives the keys to the notebook at `place`: the cell, its mode and its caret. */
  const takeKeysAt = ({ cellId, commandMode, caret }: NotebookPlace) => {
    const index = cellId === undefined ? -1 : editor.cellIndex(cellId);
    if (index >= 0 && !commandMode)
      return void (editor.setSelection(index, false), enterEditMode(ctx, caret ?? "start"));
    if (index >= 0) editor.setSelection(index, true);
    container.current?.focus({ preventScroll: true });
  };
  useEffect(
    () => drawnView<NotebookPlace>(entry.path, root.current!, takeKeysAt),
    [entry.path], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const { commandMode, current: currentCell } = state;
  // In command mode the notebook itself holds the keyboard focus, taken before the key that entered
  // command mode is done (see `enterCommandMode`).
  useLayoutEffect(() => {
    const drawing = redrawn.current;
    redrawn.current = false;
    if (commandMode && !drawing && container.current && !container.current.contains(document.activeElement))
      container.current.focus({ preventScroll: true });
    if (
      commandMode &&
      document.activeElement instanceof HTMLElement &&
      container.current?.contains(document.activeElement) &&
      document.activeElement !== container.current
    ) {
      container.current.focus({ preventScroll: true });
    }
    const el = container.current?.querySelector(`[data-cell-index="${currentCell}"]`);
    // Drawn again, the notebook stays where it was scrolled instead of going to its current cell.
    if (cameBack.current) cameBack.current = false;
    else (el as HTMLElement | null)?.scrollIntoView?.({ block: "nearest" });
  }, [commandMode, currentCell]);

  const onKeyDown = (ev: React.KeyboardEvent) => {
    // The element typed in: a key from inside an HTML output's shadow root reaches here as if
    // typed on the output itself.
    const origin = (ev.nativeEvent.composedPath()[0] ?? ev.target) as HTMLElement;
    // Keys typed into a field or list of an output (a widget's) are that control's own.
    if (ev.key !== "Escape" && origin.closest?.("input, select")) return;
    const inMarkdown = !state.commandMode && state.cells[state.current]?.type === "ipyblock";
    const fromCodeEditor = origin.closest?.(".cm-editor");
    if (fromCodeEditor && !state.commandMode) return;
    // Typing in a cell's own editor while the notebook still thinks it is in command mode.
    if (state.commandMode && origin.closest?.(".ProseMirror, textarea")) return;
    const action = notebookAction(
      { key: ev.key, mod: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey, alt: ev.altKey },
      state.commandMode,
      inMarkdown,
      doubleD.current,
      ev.timeStamp,
    );
    if (action !== "first_d" && action !== "delete") doubleD.current.reset();
    if (!action) return;
    ev.preventDefault();
    ev.stopPropagation();
    performKeyAction(ctx, action);
  };

  // The run keys of a markdown cell are taken before the rich-text editor sees them: its own
  // Shift-Enter would also insert a hard break into the cell.
  const onKeyDownCapture = (ev: React.KeyboardEvent) => {
    if (state.commandMode || state.cells[state.current]?.type !== "ipyblock") return;
    if (!(ev.target as HTMLElement).closest?.('[data-testid="markdown-cell"] .ProseMirror')) return;
    const action = notebookAction(
      { key: ev.key, mod: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey, alt: ev.altKey },
      false,
      true,
    );
    if (action !== "run_active_advance") return;
    ev.preventDefault();
    ev.stopPropagation();
    performKeyAction(ctx, action);
  };

  const active = useSelector(runtime.workspace, (s) => s.context.active === entry.path);
  /** Gives the keys to the current cell's editor, or to the notebook itself in command mode. */
  const takeKeysBack = () => {
    const { cells, current, commandMode } = editor.getState();
    const cellId = cells[current]?.attrs.id;
    const editing = cellId === undefined || commandMode ? undefined : (cellView(cellId) ?? proseEditor(cellId)?.view);
    if (editing) editing.focus();
    // A raw cell has no editor view to focus: its field is focused at the caret it kept.
    else if (cellId !== undefined && !commandMode) enterEditMode(ctx, cellCaret(cellId) ?? "end");
    else container.current?.focus({ preventScroll: true });
  };
  // Brought to the front again, the notebook takes the keys back where it had them (the tab hidden,
  // they fell to the page's body): the current cell's editor, or the notebook itself in command mode.
  // Its first drawing has its own rule, above.
  const drawnBefore = useRef(false);
  useEffect(() => {
    const first = !drawnBefore.current;
    drawnBefore.current = true;
    if (!active || first) return;
    const id = requestAnimationFrame(() => void (root.current?.contains(document.activeElement) || takeKeysBack()));
    return () => cancelAnimationFrame(id);
  }, [active]); // eslint-disable-line react-hooks/exhaustive-deps
  // A place to go to (a search result), taken once: kept, it would move the notebook again when drawn anew.
  const navigation = useSelector(runtime.workspace, (s) =>
    s.context.pendingNavigation?.path === entry.path ? s.context.pendingNavigation : null,
  );
  const revealing = useRef(() => {});
  useEffect(() => {
    if (!navigation) return;
    workspaceOperations(runtime.workspace).consumeNavigation(entry.path);
    revealing.current();
    revealing.current = revealFilePlace(ctx, navigation, (index) => scrollToCell(container.current, index));
  }, [navigation, ctx, runtime.workspace, entry.path]);
  useEffect(() => () => revealing.current(), []);
  // The target reads the ref only when the find bar searches, highlights or scrolls, never while drawing.
  // eslint-disable-next-line react-hooks/refs
  const findTarget = useMemo(() => notebookFindTarget(ctx, () => container.current), [ctx]);
  // The find bar closing after the cell that had the keys has gone gives them to the current cell, or
  // to the notebook in command mode; drawn anew with the notebook, to where the old one had them.
  const findOwner: KeysOwner = {
    area: () => container.current,
    giveKeys: (anew) => {
      const place = anew && root.current ? handedPlace<NotebookPlace>(root.current) : undefined;
      if (place) takeKeysAt(place);
      else takeKeysBack();
    },
  };
  const currentKind: CellKind | null = state.cells[state.current] ? cellKind(state.cells[state.current]) : null;
  return (
    <div ref={root} className="flex h-full flex-col" data-testid="notebook-view">
      <div className="flex shrink-0 items-center gap-2 border-b px-3 py-1 text-xs">
        {/* An action chosen, the keys go back into the notebook, as a cell kind chosen does: the menu
            item that had them is gone, and the button is disabled while a restart runs. */}
        <KernelToolbar path={entry.path} onAction={(a) => (performRunAction(ctx, a), takeKeysBack())} />
        <div className="flex-1" />
        <select
          aria-label="Cell kind"
          disabled={currentKind === null}
          value={currentKind ?? ""}
          onChange={(e) => {
            editor.run(convertCellTo(e.target.value as CellKind));
            container.current?.focus();
          }}
          className="rounded border bg-transparent px-1"
        >
          {currentKind === null && <option value="">Cell</option>}
          {(Object.keys(CELL_KIND_LABELS) as CellKind[]).map((k) => (
            <option key={k} value={k}>
              {CELL_KIND_LABELS[k]}
            </option>
          ))}
        </select>
        <button
          title="Add code cell below"
          className="rounded border px-2"
          onClick={() => (editor.run(insertCellBelow("code")), enterEditMode(ctx))}
        >
          Code
        </button>
        <button
          title="Add markdown cell below"
          className="rounded border px-2"
          onClick={() => (editor.run(insertCellBelow("markdown")), enterEditMode(ctx))}
        >
          Markdown
        </button>
        <button title="Delete cell" onClick={() => editor.run(deleteCell)}>
          <Trash2 className="size-3.5" />
        </button>
      </div>
      <div className="pointer-events-none relative z-30 flex h-0 items-start justify-end overflow-visible pt-2 pr-4">
        <FindBar target={findTarget} active={active} path={entry.path} owner={findOwner} />
      </div>
      <div
        ref={container}
        tabIndex={0}
        data-notebook-scroll
        data-command-mode={state.commandMode}
        className="flex-1 overflow-auto py-4 outline-none"
        onKeyDown={onKeyDown}
        onKeyDownCapture={onKeyDownCapture}
      >
        {state.cells.map((cell, i) => {
          const selected = i === state.current;
          const cls = `mx-2 my-1 rounded border-l-2 py-1 ${selected ? "is-active-block border-blue-500" : "border-transparent"} ${selected && state.commandMode ? "cell-command-selected bg-blue-500/5" : ""}`;
          return (
            <div
              key={cell.attrs.id}
              data-cell-index={i}
              className={cls}
              onMouseDown={(e) => {
                const inEditor = (e.target as HTMLElement).closest(
                  "textarea, .cm-editor, .ProseMirror, button, input, select, a",
                );
                if (!inEditor) editor.setSelection(i, true);
                else if (!(e.target as HTMLElement).closest("button")) editor.setSelection(i, false);
              }}
            >
              {cell.type === "codeBlockAtom" ? (
                <CodeCellView
                  ctx={ctx}
                  cell={cell}
                  selected={selected}
                  run={runs?.[cell.attrs.id] ?? null}
                  interrupting={interrupting}
                  onInterrupt={interrupt}
                  kernelLanguage={kernelLanguage}
                  lsp={lsp}
                />
              ) : cell.type === "ipyblock" ? (
                <MarkdownCellView ctx={ctx} cell={cell} editing={selected && !state.commandMode} selected={selected} />
              ) : (
                <RawCellView ctx={ctx} cell={cell} editing={selected && !state.commandMode} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
