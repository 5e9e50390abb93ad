/** A code cell: gutter label, source editor, output bar and outputs. */
import { memo, useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { Compartment, EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { basicSetup } from "codemirror";
import { Check, ChevronDown, ChevronRight, Clock, Copy, Loader2, Play, Square, Trash2, Plus, X } from "lucide-react";
import { CodeViewParts, useCodeViewTheme } from "../../editors/codeView";
import { notebookFindKeys } from "../../editors/findKeys";
import { codeWindowKeys } from "../../services/windowKeys";
import type { CodeLanguage } from "../../services/languages";
import { cellLanguage } from "./cellLanguage";
import { useEditorThemeId } from "../../services/editorTheme";
import { kernelInspection } from "./inspection";
import { copyText } from "../../plugins";
import type { CodeCell, JsonObject } from "../model";
import type { CellRun } from "../kernel/kernelMachine";
import { OutputArea, useCellOutputs } from "../outputs/OutputArea";
import { OutputLinks } from "../outputs/links";
import { openLinkTarget } from "../../editors/links";
import { workspaceOperations } from "../../workspace/operations";
import { outputText } from "../outputs/copyText";
import {
  deleteCell,
  insertCellAbove,
  insertCellBelow,
  moveCellDown,
  moveCellUp,
  splitCell,
  type CellOperation,
} from "../cells/operations";
import { registerCellView, registerHiddenSource } from "./cellRegistry";
import {
  clearCellOutputs,
  enterCommandMode,
  enterEditMode,
  inspectCode,
  runActiveAdvance,
  runActiveInsertBelow,
  runCell,
  type NotebookContext,
} from "./actions";
import { formatDuration, gutterLabel } from "./format";
import { useNearView } from "./useNearView";
import { keptLineEnds } from "../../services/lineEnds";
import type { NotebookSync } from "../../lsp/notebookSync";
import { languageFeatures } from "../../lsp/editor/features";
import { cellServerLanguage } from "./notebookLsp";
import { cellUri } from "../../lsp/uri";

type Props = {
  ctx: NotebookContext;
  cell: CodeCell;
  /** The notebook's current cell, whose editor exists wherever it is. */
  selected: boolean;
  run: CellRun | null;
  interrupting: boolean;
  onInterrupt: () => void;
  /** The language of the notebook's kernel while one is connected; else the cell's own. */
  kernelLanguage: string | null;
  /** The notebook's language-server synchroniser; null for a language without a server. Cells of another language stay out of it. */
  lsp: NotebookSync | null;
};

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(() => performance.now());
  useEffect(() => {
    const t = setInterval(() => setNow(performance.now()), 100);
    return () => clearInterval(t);
  }, []);
  return <span data-testid="elapsed">{formatDuration(Math.max(0, now - since))}</span>;
}

/**
 * One theme for every cell: a theme made per editor adds its own rules to the page's style sheet,
 * and each addition makes the browser work out the style of the whole page again.
 */
const CELL_THEME = EditorView.theme({ "&": { fontSize: "13px" }, ".cm-gutters": { display: "none" } });

// Given only the cell's id and source, so that a run's count and time do not redraw it: the editor's
// text, focus and selection are its own.
const SourceEditor = memo(function SourceEditor({
  ctx,
  cellId,
  src,
  language,
  lsp,
}: {
  ctx: NotebookContext;
  cellId: string;
  src: string;
  language: CodeLanguage;
  lsp: NotebookSync | null;
}) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const [shown, setShown] = useState<EditorView | null>(null);
  const [parts] = useState(() => new CodeViewParts());
  // The editor is made once per cell id; its keys and listeners read the props of the latest render.
  const latest = useEffectEvent(() => ({ ctx, cellId, lsp }));
  const [lspPart] = useState(() => new Compartment());

  useEffect(() => {
    const select = () => {
      const { ctx, cellId } = latest();
      ctx.editor.setSelection(ctx.editor.cellIndex(cellId), false);
    };
    const text = () => view.current!.state.doc.toString();
    const runHere = () => runCell(latest().ctx, latest().cellId, text());
    // Moving the cell is the notebook's key in every mode: the editor's own meaning (select to the
    // start or end) gives way, also at the first or last cell.
    const move = (op: CellOperation) => (select(), latest().ctx.editor.run(op), true);
    const keys = keymap.of([
      { key: "Mod-Enter", run: () => (runHere(), true) },
      { key: "Shift-Enter", run: () => (select(), runActiveAdvance(latest().ctx), true) },
      { key: "Alt-Enter", run: () => (select(), runActiveInsertBelow(latest().ctx), true) },
      {
        key: "Mod-Shift--",
        // The editor counts a CRLF line end as one position; the source holds both characters.
        run: (v) => (
          select(),
          latest().ctx.editor.run(splitCell(v.state.sliceDoc(0, v.state.selection.main.head).length))
        ),
      },
      { key: "Mod-Shift-ArrowUp", run: () => move(moveCellUp) },
      { key: "Mod-Shift-ArrowDown", run: () => move(moveCellDown) },
      { key: "ArrowUp", run: (v) => leave(v, -1) },
      { key: "ArrowLeft", run: (v) => leave(v, -1) },
      { key: "ArrowDown", run: (v) => leave(v, 1) },
      { key: "ArrowRight", run: (v) => leave(v, 1) },
    ]);
    // Escape closes the editor's open popup first (completion and inspection at the highest
    // precedence, the language features' lists and tooltips at high); only when none is open does
    // it select the cell in command mode.
    const escape = keymap.of([
      {
        key: "Escape",
        run: () => {
          const { ctx, cellId } = latest();
          enterCommandMode(ctx, ctx.editor.cellIndex(cellId));
          return true;
        },
      },
    ]);
    const leave = (v: EditorView, dir: -1 | 1) => {
      const head = v.state.selection.main;
      if (!head.empty || head.head !== (dir < 0 ? 0 : v.state.doc.length)) return false;
      const { ctx, cellId } = latest();
      const i = ctx.editor.cellIndex(cellId) + dir;
      if (i < 0 || i >= ctx.editor.getState().cells.length) return false;
      ctx.editor.setSelection(i, false);
      // The nearest position: the end of the cell above, the start of the cell below.
      enterEditMode(ctx, dir < 0 ? "end" : "start");
      return true;
    };
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: src,
        extensions: [
          // A source's line ends, CRLF or mixed, are edited and written back as written.
          keptLineEnds(src),
          Prec.highest([kernelInspection((code, cursor) => inspectCode(latest().ctx, code, cursor)), keys]),
          escape,
          keymap.of(notebookFindKeys),
          keymap.of(codeWindowKeys),
          basicSetup,
          parts.extensions(language),
          lspPart.of([]),
          EditorView.lineWrapping,
          CELL_THEME,
          EditorView.updateListener.of((u) => {
            if (u.docChanged) {
              const { ctx, cellId } = latest();
              const undone = u.transactions.some((tr) => tr.isUserEvent("undo"));
              ctx.editor.setCellAttrs(cellId, { src: u.state.sliceDoc() }, { undone });
            }
            if (u.focusChanged && u.view.hasFocus) select();
          }),
        ],
      }),
    });
    view.current = v;
    setShown(v);
    const unregister = registerCellView(cellId, v);
    // Language features come with the first pointer entry or focus, so a long notebook does not
    // register every cell with the server at once.
    let bound = false;
    const bind = () => {
      const { ctx, cellId, lsp: sync } = latest();
      if (bound || !sync) return;
      bound = true;
      v.dispatch({
        effects: lspPart.reconfigure(languageFeatures(sync, cellUri(ctx.path, cellId), sync.language)),
      });
    };
    const hostElement = host.current!;
    hostElement.addEventListener("pointerenter", bind);
    v.contentDOM.addEventListener("focus", bind);
    if (v.hasFocus) bind();
    return () => {
      hostElement.removeEventListener("pointerenter", bind);
      v.contentDOM.removeEventListener("focus", bind);
      unregister();
      v.destroy();
    };
    // One editor per cell id; text changes from other operations are synced below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cellId]);

  useEffect(() => {
    if (shown) parts.setLanguage(shown, language);
  }, [shown, parts, language]);
  useCodeViewTheme(shown, parts, useEditorThemeId());

  useEffect(() => {
    const v = view.current;
    // Compared as lines: a source whose line ends the editor reads differently is not a change.
    if (v && !v.state.doc.eq(v.state.toText(src)))
      v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: src } });
  }, [src]);

  return <div ref={host} data-testid="cell-source" className="rounded border bg-black/[0.02] dark:bg-white/[0.03]" />;
});

/** The source as plain text, standing in for the editor until the cell comes near the view. */
function StaticSource({ src }: { src: string }) {
  return (
    <div data-testid="cell-source" className="rounded border bg-black/[0.02] dark:bg-white/[0.03]">
      <pre className="px-[6px] py-[4px] font-mono text-[13px] leading-[1.4] break-words whitespace-pre-wrap">
        {src || " "}
      </pre>
    </div>
  );
}

/** The bar standing in for a hidden source; a click shows the source. */
function HiddenSource({ src, onShow }: { src: string; onShow: () => void }) {
  const lines = src.split("\n").length;
  return (
    <button
      data-testid="cell-source-hidden"
      title="Show source"
      onClick={onShow}
      className="flex w-full items-center gap-1 rounded border bg-black/[0.02] px-[6px] py-[2px] text-left text-xs opacity-70 dark:bg-white/[0.03]"
    >
      <ChevronRight className="size-3" /> Source hidden ({lines === 1 ? "1 line" : `${lines} lines`})
    </button>
  );
}

function CodeCellViewImpl({ ctx, cell, selected, run, interrupting, onInterrupt, kernelLanguage, lsp }: Props) {
  const language = cellLanguage(kernelLanguage, cell.attrs.language);
  const outputs = useCellOutputs(ctx.path, cell.attrs.id);
  // A link in an output finds the notebook's files as one in a Markdown cell does.
  const openOutputLink = useCallback(
    (href: string) => void openLinkTarget(href, ctx.path, workspaceOperations(ctx.runtime.workspace)),
    [ctx],
  );
  const { ref, near } = useNearView<HTMLDivElement>(400, selected);
  // A source or outputs another tool saved hidden open hidden; the flags stay in the metadata as read.
  const [expanded, setExpanded] = useState(() => !savedHidden(cell.attrs.metadata, "outputs_hidden"));
  const [sourceShown, setSourceShown] = useState(() => !savedHidden(cell.attrs.metadata, "source_hidden"));
  const cellId = cell.attrs.id;
  // Edit mode and a search result in a hidden source show it, as the hidden source's bar does.
  useEffect(
    () => (sourceShown ? undefined : registerHiddenSource(cellId, () => setSourceShown(true))),
    [sourceShown, cellId],
  );
  const [copied, setCopied] = useState(false);
  const act = (fn: () => void, edit: boolean) => {
    ctx.editor.setSelection(ctx.editor.cellIndex(cell.attrs.id), true);
    fn();
    if (edit) enterEditMode(ctx);
  };
  const label = gutterLabel(cell.attrs.executionCount, run?.status ?? null);
  return (
    <div ref={ref} className="group relative flex gap-2" data-testid="code-cell" data-cell-id={cell.attrs.id}>
      <div
        data-testid="gutter"
        className={`w-10 shrink-0 pt-1 text-right font-mono text-xs ${run?.status === "queued" ? "opacity-40" : "opacity-70"}`}
      >
        {label}
      </div>
      <div className="min-w-0 flex-1">
        <div className="absolute -top-3 right-2 z-10 hidden gap-1 rounded border bg-white px-1 group-hover:flex dark:bg-neutral-900">
          <button title="Add code cell above" onClick={() => act(() => ctx.editor.run(insertCellAbove("code")), true)}>
            <Plus className="size-3" />
          </button>
          <button title="Add code cell below" onClick={() => act(() => ctx.editor.run(insertCellBelow("code")), true)}>
            <Plus className="size-3" />
          </button>
          <button title="Delete cell" onClick={() => act(() => ctx.editor.run(deleteCell), false)}>
            <Trash2 className="size-3" />
          </button>
          {sourceShown && (
            <button title="Hide source" onClick={() => setSourceShown(false)}>
              <ChevronDown className="size-3" />
            </button>
          )}
        </div>
        {!sourceShown ? (
          <HiddenSource src={cell.attrs.src} onShow={() => setSourceShown(true)} />
        ) : near ? (
          <SourceEditor
            ctx={ctx}
            cellId={cell.attrs.id}
            src={cell.attrs.src}
            language={language}
            lsp={lsp && cellServerLanguage(cell, lsp.language) === lsp.language ? lsp : null}
          />
        ) : (
          <StaticSource src={cell.attrs.src} />
        )}
        <div className="flex items-center gap-2 py-0.5 text-xs opacity-80" data-testid="output-bar">
          {run ? (
            <button title="Stop cell" disabled={interrupting} onClick={onInterrupt}>
              <Square className="size-3" />
            </button>
          ) : (
            <button title="Run cell" onClick={() => runCell(ctx, cell.attrs.id, cell.attrs.src)}>
              <Play className="size-3" />
            </button>
          )}
          {run?.status === "running" && (
            <span className="flex items-center gap-1" data-testid="cell-running">
              <Loader2 className="size-3 animate-spin" />
              <Elapsed since={run.startedAt} />
            </span>
          )}
          {run?.status === "queued" && (
            <span className="flex items-center gap-1" data-testid="cell-queued">
              <Clock className="size-3" /> Queued
            </span>
          )}
          {!run && cell.attrs.executionTimeMs !== null && (
            <span
              className="flex items-center gap-1"
              data-testid="cell-duration"
              title={
                cell.attrs.executionError ?? (cell.attrs.executionFailed ? "Execution failed" : "Executed successfully")
              }
            >
              {cell.attrs.executionFailed ? (
                <X className="size-3 text-red-600" />
              ) : (
                <Check className="size-3 text-green-600" />
              )}{" "}
              {formatDuration(cell.attrs.executionTimeMs)}
              {cell.attrs.executionError && <span className="text-red-600">{cell.attrs.executionError}</span>}
            </span>
          )}
          {outputs.length > 0 && (
            <span className="ml-auto flex gap-2">
              <button
                onClick={() =>
                  void copyText(outputText(outputs.list)).then(() => {
                    setCopied(true);
                    setTimeout(() => setCopied(false), 2000);
                  })
                }
              >
                <Copy className="inline size-3" /> {copied ? "Copied" : "Copy"}
              </button>
              <button onClick={() => clearCellOutputs(ctx, cell.attrs.id)}>Clear</button>
              <button onClick={() => setExpanded(!expanded)}>
                {expanded ? <ChevronDown className="inline size-3" /> : <ChevronRight className="inline size-3" />}{" "}
                {expanded ? "Collapse" : "Expand"}
              </button>
            </span>
          )}
        </div>
        {expanded && outputs.length > 0 && (
          <OutputLinks.Provider value={openOutputLink}>
            <OutputArea outputs={outputs} />
          </OutputLinks.Provider>
        )}
      </div>
    </div>
  );
}

export const CodeCellView = memo(CodeCellViewImpl);

/** Whether the cell's metadata says its source or its outputs are hidden, as other notebook tools save it. */
function savedHidden(metadata: JsonObject | undefined, part: "source_hidden" | "outputs_hidden"): boolean {
  const jupyter = metadata?.jupyter;
  return typeof jupyter === "object" && jupyter !== null && !Array.isArray(jupyter) && jupyter[part] === true;
}
