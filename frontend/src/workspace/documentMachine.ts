/**
 * One open document: loads its file through the file-type registry, holds its model and view,
 * saves it and reports each step to the workspace.
 * It remembers the identity of the file it read or wrote: a file another program changed is
 * taken in when the document holds no edits, and is never overwritten without asking when it does.
 */
import { errorText } from "../errorText";
import { assign, fromPromise, sendParent, setup, type DoneActorEvent } from "xstate";
import { fileTypeForKind } from "./fileTypes";
import { toast } from "../services/toasts";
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
  /** The model a running save writes, for the kinds that hand over their whole text on each change. */
  savingModel: unknown;
  /** The user edited while the file was read again: what they see wins over the read. */
  editedWhileReloading: boolean;
  /** A save asked for while one writes: what was typed since is written once that write ends. */
  saveAgain: boolean;
  /** Closing was asked for while a save wrote every edit: the document closes once that write is done. */
  closeWhenSaved: boolean;
};

type Loaded = { model: unknown; meta: unknown; view: DocumentView | null; identity: FileIdentity | null };
type Saved = { kind: "written"; identity: FileIdentity } | { kind: "changed" };

export type DocumentEvent =
  | { type: "CLOSE" }
  | { type: "SAVE" }
  | { type: "EDIT" }
  | { type: "RETRY" }
  /** The window came back to the front: a document without edits takes in what changed on disk. */
  | { type: "CHECK_DISK" }
  | { type: "RESOLVE_CONFLICT"; answer: ConflictAnswer }
  | { type: "MODEL_CHANGED"; model: unknown }
  | { type: "PATH_CHANGED"; path: string };

const missingType = (kind: string) => new Error(`no file type registered for kind '${kind}'`);

/** The document's current model: the editor's after a flush, else the last one handed over. */
function currentModel(ctx: Ctx): unknown {
  ctx.view?.flush();
  return ctx.view?.model ? ctx.view.model() : ctx.model;
}

/** What a load reads: the document's file, and the document to report the view's edits to. */
const loadInput = ({ context, self }: { context: Ctx; self: { send: (e: DocumentEvent) => void } }) => ({
  path: context.path,
  name: context.name,
  kind: context.kind,
  language: context.language,
  parent: self,
});

export const documentMachine = setup({
  types: { context: {} as Ctx, input: {} as DocumentInput, events: {} as DocumentEvent },
  actors: {
    load: fromPromise(
      async ({ input }: { input: DocumentInput & { parent: { send: (e: DocumentEvent) => void } } }) => {
        const type = fileTypeForKind(input.kind);
        if (!type) throw missingType(input.kind);
        const read = type.readMode === "text" ? await readWithIdentity(input.path) : { text: "", identity: null };
        const parsed = type.parse(read.text, input.path);
        if (!parsed.ok) throw new Error(parsed.error || `failed to parse '${input.path}'`);
        const view =
          type.createView?.({
            path: input.path,
            model: parsed.model,
            outputs: parsed.outputs,
            onChange: (model) => input.parent.send({ type: "MODEL_CHANGED", model }),
            onDirty: () => input.parent.send({ type: "EDIT" }),
          }) ?? null;
        return { model: parsed.model, meta: parsed.meta, view, identity: read.identity } satisfies Loaded;
      },
    ),
    /** Writes the document, unless the file changed on disk since `identity` (null: write regardless). */
    save: fromPromise(
      async ({
        input,
      }: {
        input: { path: string; kind: string; model: unknown; meta: unknown; identity: FileIdentity | null };
      }): Promise<Saved> => {
        const type = fileTypeForKind(input.kind);
        if (!type) throw missingType(input.kind);
        const text = type.serialize(input.model, input.meta, input.path);
        // A file gone from disk holds nothing of anyone's to lose: it is written again.
        if (input.identity && (await inspectFile(input.path, input.identity)).kind === "changed")
          return { kind: "changed" };
        return { kind: "written", identity: await writeWithIdentity(input.path, text) };
      },
    ),
    inspect: fromPromise(async ({ input }: { input: { path: string; identity: FileIdentity } }): Promise<DiskState> =>
      inspectFile(input.path, input.identity),
    ),
  },
  actions: {
    disposeView: ({ context }) => context.view?.dispose(),
    /** Puts a loaded read in place: the earlier view (of a reload) goes, with what it showed. */
    install: assign(({ context, event }) => {
      const loaded = (event as unknown as DoneActorEvent<Loaded>).output;
      if (context.view && context.view !== loaded.view) context.view.dispose();
      loaded.view?.installed?.();
      return {
        model: loaded.model,
        meta: loaded.meta,
        view: loaded.view,
        identity: loaded.identity,
        revision: context.revision + 1,
      };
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
    tellSaved: sendParent(({ context }) => ({ type: "doc.saved", path: context.path })),
    tellModel: sendParent(({ context, event }) => ({
      type: "doc.model",
      path: context.path,
      model: (event as { model: unknown }).model,
    })),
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
    savingModel: null,
    editedWhileReloading: false,
    saveAgain: false,
    closeWhenSaved: false,
  }),
  initial: "loading",
  on: {
    PATH_CHANGED: {
      actions: [assign({ path: ({ event }) => event.path }), ({ context }) => context.view?.moved?.(context.path)],
    },
  },
  states: {
    loading: {
      invoke: {
        src: "load",
        input: loadInput,
        onDone: {
          target: "ready",
          actions: [
            "install",
            "tellReady",
            sendParent(({ context }) => ({ type: "doc.opened", path: context.path, language: context.language })),
          ],
        },
        onError: {
          target: "loadFailed",
          actions: [
            assign({ error: ({ event }) => errorText(event.error) }),
            sendParent(({ context, event }) => ({
              type: "doc.failed",
              path: context.path,
              error: errorText(event.error),
            })),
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
        CHECK_DISK: {
          guard: ({ context }) => context.identity !== null,
          target: "checking",
          actions: assign({ hadEdits: false, editedWhileSaving: false }),
        },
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
          {
            target: "ready",
            actions: assign({
              identity: ({ context, event }) =>
                event.output.kind === "unchanged" ? event.output.identity : context.identity,
            }),
          },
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
    // The workspace knows while the write holds every edit: closing then waits for it, not asking.
    saving: {
      entry: [
        assign({
          editedWhileSaving: false,
          saveAgain: false,
          closeWhenSaved: false,
          savingModel: ({ context }) => context.model,
        }),
        sendParent(({ context }) => ({ type: "doc.saving", path: context.path, saving: true })),
      ],
      exit: [
        assign({ overwrite: false }),
        sendParent(({ context }) => ({ type: "doc.saving", path: context.path, saving: false })),
      ],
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
          {
            guard: ({ context, event }) =>
              event.output.kind === "changed" && !context.hadEdits && !context.editedWhileSaving,
            target: "reloading",
          },
          { guard: ({ event }) => event.output.kind === "changed", target: "conflict" },
          // The workspace asks again as a save does, so an editor that keeps its text to itself hands
          // over what was typed since, not only what it held at the second request.
          {
            guard: ({ context }) => context.editedWhileSaving && context.saveAgain,
            target: "dirty",
            actions: ["keepIdentity", sendParent(({ context }) => ({ type: "doc.saveAgain", path: context.path }))],
          },
          { guard: ({ context }) => context.editedWhileSaving, target: "dirty", actions: "keepIdentity" },
          {
            guard: ({ context }) => context.closeWhenSaved,
            target: "closed",
            actions: ["keepIdentity", "tellSaved"],
          },
          {
            target: "ready",
            actions: ["keepIdentity", "tellSaved"],
          },
        ],
        onError: {
          target: "dirty",
          actions: ({ context, event }) =>
            toast.error(`Couldn't save ${context.name}`, { description: errorText(event.error) }),
        },
      },
      on: {
        SAVE: { actions: assign({ saveAgain: true }) },
        EDIT: { actions: [assign({ editedWhileSaving: true }), "tellDirty"] },
        // A text typed while the write runs is not in it: the document stays unsaved. (A view's own
        // flush at the start of the save hands over what is being written, or an editor's model,
        // which its EDIT reports instead.)
        MODEL_CHANGED: [
          {
            guard: ({ context, event }) => typeof event.model === "string" && event.model !== context.savingModel,
            actions: ["keepModel", "tellModel", assign({ editedWhileSaving: true }), "tellDirty"],
          },
          { actions: ["keepModel", "tellModel"] },
        ],
        // Nothing typed since the save began: the write holds it all, and a write that fails keeps the
        // document open with its edits. Otherwise the user was asked and chose to discard them.
        CLOSE: [
          { guard: ({ context }) => !context.editedWhileSaving, actions: assign({ closeWhenSaved: true }) },
          { target: "closed" },
        ],
      },
    },
    // Another program changed the file while the document holds edits: the user decides.
    conflict: {
      entry: sendParent(({ context }) => ({ type: "doc.conflict", path: context.path, conflict: true })),
      exit: sendParent(({ context }) => ({ type: "doc.conflict", path: context.path, conflict: false })),
      on: {
        RESOLVE_CONFLICT: [
          {
            guard: ({ event }) => event.answer === "keep",
            target: "saving",
            actions: assign({ overwrite: true, hadEdits: true }),
          },
          { guard: ({ event }) => event.answer === "theirs", target: "reloading" },
          { target: "dirty" },
        ],
        MODEL_CHANGED: { actions: ["keepModel", "tellModel"] },
        CLOSE: "closed",
      },
    },
    // Reads the file again and puts it in place of what the document showed, unless the user
    // edited meanwhile: their text stays, unsaved, and the changed file is asked about on save.
    reloading: {
      entry: assign({ editedWhileReloading: false }),
      invoke: {
        src: "load",
        input: loadInput,
        onDone: [
          {
            guard: ({ context }) => context.editedWhileReloading,
            target: "dirty",
            actions: ({ context, event }) => {
              if (event.output.view !== context.view) event.output.view?.dispose();
            },
          },
          { target: "ready", actions: ["install", "tellReady"] },
        ],
        onError: [
          {
            guard: ({ context }) => context.hadEdits || context.editedWhileSaving || context.editedWhileReloading,
            target: "dirty",
            actions: ({ context, event }) =>
              toast.error(`Couldn't reload ${context.name}`, { description: errorText(event.error) }),
          },
          {
            target: "ready",
            actions: ({ context, event }) =>
              toast.error(`Couldn't reload ${context.name}`, { description: errorText(event.error) }),
          },
        ],
      },
      on: {
        EDIT: { actions: [assign({ editedWhileReloading: true }), "tellDirty"] },
        // A whole text that differs from the model is typing; an editor's own hand-over is not.
        MODEL_CHANGED: [
          {
            guard: ({ context, event }) => typeof event.model === "string" && event.model !== context.model,
            actions: ["keepModel", "tellModel", assign({ editedWhileReloading: true }), "tellDirty"],
          },
          { actions: "keepModel" },
        ],
        CLOSE: "closed",
      },
    },
    closed: {
      type: "final",
      entry: ["disposeView", sendParent(({ context }) => ({ type: "doc.closed", path: context.path }))],
    },
  },
});
