/**
 * One open document: loads its file through the file-type registry, holds its model and view,
 * applies the cell run events of notebooks, saves it and reports each step to the workspace.
 * It remembers the identity of the file it read or wrote: a file another program changed is
 * taken in when the document holds no edits, and is never overwritten without asking when it does.
 */
import { errorText } from "../errorText";
import { assign, enqueueActions, fromPromise, sendParent, setup, type DoneActorEvent } from "xstate";
import type { CellOutput, ExecuteStatus } from "../bindings";
import { fileTypeForKind } from "./fileTypes";
import { toast } from "../services/toasts";
import { NotebookEditor } from "../notebook/cells/editor";
import { cellOutputStore } from "../notebook/outputStore";
import type { CellOutputItem } from "../notebook/kernel/supervisorMachine";
import { inspectFile, readWithIdentity, writeWithIdentity, type DiskState, type FileIdentity } from "./fileIdentity";
import type { ConflictAnswer, DocumentInput, DocumentView, Entry } from "./types";

type Ctx = DocumentInput & {
  view: DocumentView | null;
  model: unknown;
  meta: unknown;
  editedWhileSaving: boolean;
  error: string | null;
  /** The file as last read or written; null for kinds that read nothing. */
  identity: FileIdentity | null;
  /** Counts the loads, so that views drawn from an earlier read are built again. */
  revision: number;
  /** Whether the document held edits when its save (or look at the disk) began. */
  hadEdits: boolean;
  /** Set by "keep mine": the next write replaces the file whatever it holds now. */
  overwrite: boolean;
};

type Loaded = { model: unknown; meta: unknown; outputs: Record<string, unknown[]> | undefined; view: DocumentView | null; identity: FileIdentity | null };
type Saved = { kind: "written"; identity: FileIdentity } | { kind: "changed" };

type CellEvent =
  | { type: "CELL_RUN_STARTED"; cellId: string }
  | { type: "CELL_OUTPUT"; cellId: string; output: CellOutput }
  | { type: "CELL_OUTPUTS"; outputs: CellOutputItem[] }
  | { type: "CELL_EXEC_COUNT"; cellId: string; count: number }
  | { type: "CELL_EXEC_TIME"; cellId: string; ms: number; status: ExecuteStatus };

export type DocumentEvent =
  | { type: "CLOSE" }
  | { type: "SAVE" }
  | { type: "EDIT" }
  | { type: "RETRY" }
  /** The window came back to the front: a document without edits takes in what changed on disk. */
  | { type: "CHECK_DISK" }
  | { type: "RESOLVE_CONFLICT"; answer: ConflictAnswer }
  | { type: "MODEL_CHANGED"; model: unknown }
  | { type: "PATH_CHANGED"; path: string }
  | CellEvent
  | { type: "cell.runStarted"; path: string; cellId: string }
  | { type: "cell.output"; path: string; cellId: string; output: CellOutput }
  | { type: "cell.outputs"; path: string; outputs: CellOutputItem[] }
  | { type: "cell.executionCount"; path: string; cellId: string; count: number }
  | { type: "cell.executionTime"; path: string; cellId: string; ms: number; status: ExecuteStatus };

const missingType = (kind: string) => new Error(`no file type registered for kind '${kind}'`);

/** The document's current JSON: the editor's after a flush, else the last model. */
function currentModel(ctx: Ctx): unknown {
  ctx.view?.flush();
  const editor = ctx.view?.editor;
  return editor instanceof NotebookEditor ? editor.getJSON() : ctx.model;
}

function notebookEditor(ctx: Ctx): NotebookEditor | null {
  return ctx.view?.editor instanceof NotebookEditor ? ctx.view.editor : null;
}

/** The workspace forwards cell events under their runtime names. */
function asCellEvent(e: DocumentEvent): CellEvent | null {
  switch (e.type) {
    case "cell.runStarted":
      return { type: "CELL_RUN_STARTED", cellId: e.cellId };
    case "cell.output":
      return { type: "CELL_OUTPUT", cellId: e.cellId, output: e.output };
    case "cell.outputs":
      return { type: "CELL_OUTPUTS", outputs: e.outputs };
    case "cell.executionCount":
      return { type: "CELL_EXEC_COUNT", cellId: e.cellId, count: e.count };
    case "cell.executionTime":
      return { type: "CELL_EXEC_TIME", cellId: e.cellId, ms: e.ms, status: e.status };
    case "CELL_RUN_STARTED":
    case "CELL_OUTPUT":
    case "CELL_OUTPUTS":
    case "CELL_EXEC_COUNT":
    case "CELL_EXEC_TIME":
      return e;
    default:
      return null;
  }
}

export const documentMachine = setup({
  types: { context: {} as Ctx, input: {} as DocumentInput, events: {} as DocumentEvent },
  actors: {
    load: fromPromise(async ({ input }: { input: DocumentInput & { parent: { send: (e: DocumentEvent) => void } } }) => {
      const type = fileTypeForKind(input.kind);
      if (!type) throw missingType(input.kind);
      const read = type.readMode === "text" ? await readWithIdentity(input.path) : { text: "", identity: null };
      const parsed = type.parse(read.text, input.path);
      if (!parsed.ok) throw new Error(parsed.error || `failed to parse '${input.path}'`);
      const view =
        type.createView?.({
          path: input.path,
          model: parsed.model,
          onChange: (model) => input.parent.send({ type: "MODEL_CHANGED", model }),
          onDirty: () => input.parent.send({ type: "EDIT" }),
        }) ?? null;
      return { model: parsed.model, meta: parsed.meta, outputs: parsed.outputs, view, identity: read.identity } satisfies Loaded;
    }),
    /** Writes the document, unless the file changed on disk since `identity` (null: write regardless). */
    save: fromPromise(
      async ({ input }: { input: { path: string; kind: string; model: unknown; meta: unknown; identity: FileIdentity | null } }): Promise<Saved> => {
        const type = fileTypeForKind(input.kind);
        if (!type) throw missingType(input.kind);
        const text = type.serialize(input.model, input.meta, cellOutputStore.outputsForDoc(input.path), input.path);
        // A file gone from disk holds nothing of anyone's to lose: it is written again.
        if (input.identity && (await inspectFile(input.path, input.identity)).kind === "changed") return { kind: "changed" };
        return { kind: "written", identity: await writeWithIdentity(input.path, text) };
      },
    ),
    inspect: fromPromise(async ({ input }: { input: { path: string; identity: FileIdentity } }): Promise<DiskState> => inspectFile(input.path, input.identity)),
  },
  actions: {
    applyCellEvent: enqueueActions(({ context, event, enqueue, self }) => {
      const cell = asCellEvent(event);
      const editor = notebookEditor(context);
      if (!cell || !editor) return;
      const path = context.path;
      switch (cell.type) {
        case "CELL_RUN_STARTED":
          cellOutputStore.setPending(path, cell.cellId, false);
          cellOutputStore.clearCell(path, cell.cellId);
          editor.setCellAttrs(cell.cellId, { executionTimeMs: null, executionFailed: false });
          return;
        case "CELL_OUTPUT":
        case "CELL_OUTPUTS": {
          const items = cell.type === "CELL_OUTPUT" ? [cell] : cell.outputs;
          const isCodeCell = new Map<string, boolean>();
          let changed = false;
          for (const { cellId, output } of items) {
            let code = isCodeCell.get(cellId);
            if (code === undefined) {
              const at = editor.cellIndex(cellId);
              isCodeCell.set(cellId, (code = at >= 0 && editor.getState().cells[at].type === "codeBlockAtom"));
            }
            if (code && cellOutputStore.apply(path, cellId, output)) changed = true;
          }
          if (changed) enqueue.sendTo(self, { type: "EDIT" });
          return;
        }
        case "CELL_EXEC_COUNT":
          editor.setCellAttrs(cell.cellId, { executionCount: cell.count });
          return;
        case "CELL_EXEC_TIME":
          editor.setCellAttrs(cell.cellId, { executionTimeMs: cell.ms, executionFailed: cell.status !== "ok" });
          return;
      }
    }),
    disposeView: ({ context }) => context.view?.dispose(),
    /** Puts a loaded read in place: the earlier view (of a reload) goes, with the outputs it showed. */
    install: assign(({ context, event }) => {
      const loaded = (event as unknown as DoneActorEvent<Loaded>).output;
      if (context.view && context.view !== loaded.view) {
        context.view.dispose();
        cellOutputStore.clearDoc(context.path);
      }
      if (loaded.outputs) cellOutputStore.seedDoc(context.path, loaded.outputs as never);
      return { model: loaded.model, meta: loaded.meta, view: loaded.view, identity: loaded.identity, revision: context.revision + 1 };
    }),
    tellReady: sendParent(({ context }) => ({
      type: "doc.ready",
      path: context.path,
      entry: {
        path: context.path,
        name: context.name,
        kind: context.kind,
        status: "ready",
        dirty: false,
        model: context.model,
        meta: context.meta,
        view: context.view,
        revision: context.revision,
      } satisfies Entry,
    })),
    keepIdentity: assign({
      identity: ({ context, event }) => {
        const saved = (event as unknown as DoneActorEvent<Saved>).output;
        return saved.kind === "written" ? saved.identity : context.identity;
      },
    }),
    tellDirty: sendParent(({ context }) => ({ type: "doc.dirty", path: context.path })),
    tellModel: sendParent(({ context, event }) => ({ type: "doc.model", path: context.path, model: (event as { model: unknown }).model })),
    keepModel: assign({ model: ({ event }) => (event as { model: unknown }).model }),
  },
}).createMachine({
  id: "document",
  context: ({ input }) => ({
    ...input,
    view: null,
    model: null,
    meta: null,
    editedWhileSaving: false,
    error: null,
    identity: null,
    revision: 0,
    hadEdits: false,
    overwrite: false,
  }),
  initial: "loading",
  on: {
    PATH_CHANGED: { actions: assign({ path: ({ event }) => event.path }) },
    CELL_RUN_STARTED: { actions: "applyCellEvent" },
    CELL_OUTPUT: { actions: "applyCellEvent" },
    CELL_OUTPUTS: { actions: "applyCellEvent" },
    CELL_EXEC_COUNT: { actions: "applyCellEvent" },
    CELL_EXEC_TIME: { actions: "applyCellEvent" },
    "cell.runStarted": { actions: "applyCellEvent" },
    "cell.output": { actions: "applyCellEvent" },
    "cell.outputs": { actions: "applyCellEvent" },
    "cell.executionCount": { actions: "applyCellEvent" },
    "cell.executionTime": { actions: "applyCellEvent" },
  },
  states: {
    loading: {
      invoke: {
        src: "load",
        input: ({ context, self }) => ({ path: context.path, name: context.name, kind: context.kind, language: context.language, parent: self }),
        onDone: {
          target: "ready",
          actions: ["install", "tellReady", sendParent(({ context }) => ({ type: "doc.opened", path: context.path, language: context.language }))],
        },
        onError: {
          target: "loadFailed",
          actions: [
            assign({ error: ({ event }) => errorText(event.error) }),
            sendParent(({ context, event }) => ({ type: "doc.failed", path: context.path, error: errorText(event.error) })),
          ],
        },
      },
      on: { CLOSE: "closed" },
    },
    loadFailed: { on: { RETRY: "loading", CLOSE: "closed" } },
    ready: {
      on: {
        EDIT: { target: "dirty", actions: "tellDirty" },
        MODEL_CHANGED: { target: "dirty", actions: ["keepModel", "tellModel", "tellDirty"] },
        SAVE: { target: "saving", actions: assign({ hadEdits: false }) },
        CHECK_DISK: { guard: ({ context }) => context.identity !== null, target: "checking", actions: assign({ hadEdits: false, editedWhileSaving: false }) },
        CLOSE: "closed",
      },
    },
    dirty: {
      on: {
        MODEL_CHANGED: { actions: ["keepModel", "tellModel"] },
        SAVE: { target: "saving", actions: assign({ hadEdits: true }) },
        CLOSE: "closed",
      },
    },
    checking: {
      invoke: {
        src: "inspect",
        input: ({ context }) => ({ path: context.path, identity: context.identity! }),
        onDone: [
          { guard: ({ event }) => event.output.kind === "changed", target: "reloading" },
          { target: "ready", actions: assign({ identity: ({ context, event }) => (event.output.kind === "unchanged" ? event.output.identity : context.identity) }) },
        ],
        onError: "ready",
      },
      on: {
        EDIT: { target: "dirty", actions: "tellDirty" },
        MODEL_CHANGED: { target: "dirty", actions: ["keepModel", "tellModel", "tellDirty"] },
        SAVE: { target: "saving", actions: assign({ hadEdits: false }) },
        CLOSE: "closed",
      },
    },
    saving: {
      entry: assign({ editedWhileSaving: false }),
      exit: assign({ overwrite: false }),
      invoke: {
        src: "save",
        input: ({ context }) => ({
          path: context.path,
          kind: context.kind,
          model: currentModel(context),
          meta: context.meta,
          identity: context.overwrite ? null : context.identity,
        }),
        onDone: [
          { guard: ({ context, event }) => event.output.kind === "changed" && !context.hadEdits && !context.editedWhileSaving, target: "reloading" },
          { guard: ({ event }) => event.output.kind === "changed", target: "conflict" },
          { guard: ({ context }) => context.editedWhileSaving, target: "dirty", actions: "keepIdentity" },
          { target: "ready", actions: ["keepIdentity", sendParent(({ context }) => ({ type: "doc.saved", path: context.path }))] },
        ],
        onError: {
          target: "dirty",
          actions: ({ context, event }) => toast.error(`Couldn't save ${context.name}`, { description: errorText(event.error) }),
        },
      },
      on: {
        EDIT: { actions: [assign({ editedWhileSaving: true }), "tellDirty"] },
        MODEL_CHANGED: { actions: ["keepModel", "tellModel"] },
        CLOSE: "closed",
      },
    },
    // Another program changed the file while the document holds edits: the user decides.
    conflict: {
      entry: sendParent(({ context }) => ({ type: "doc.conflict", path: context.path, conflict: true })),
      exit: sendParent(({ context }) => ({ type: "doc.conflict", path: context.path, conflict: false })),
      on: {
        RESOLVE_CONFLICT: [
          { guard: ({ event }) => event.answer === "keep", target: "saving", actions: assign({ overwrite: true, hadEdits: true }) },
          { guard: ({ event }) => event.answer === "theirs", target: "reloading" },
          { target: "dirty" },
        ],
        MODEL_CHANGED: { actions: ["keepModel", "tellModel"] },
        CLOSE: "closed",
      },
    },
    // Reads the file again and puts it in place of what the document showed.
    reloading: {
      invoke: {
        src: "load",
        input: ({ context, self }) => ({ path: context.path, name: context.name, kind: context.kind, language: context.language, parent: self }),
        onDone: { target: "ready", actions: ["install", "tellReady"] },
        onError: [
          {
            guard: ({ context }) => context.hadEdits || context.editedWhileSaving,
            target: "dirty",
            actions: ({ context, event }) => toast.error(`Couldn't reload ${context.name}`, { description: errorText(event.error) }),
          },
          { target: "ready", actions: ({ context, event }) => toast.error(`Couldn't reload ${context.name}`, { description: errorText(event.error) }) },
        ],
      },
      on: {
        MODEL_CHANGED: { actions: "keepModel" },
        CLOSE: "closed",
      },
    },
    closed: { type: "final", entry: ["disposeView", sendParent(({ context }) => ({ type: "doc.closed", path: context.path }))] },
  },
});
