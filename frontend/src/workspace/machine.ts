/**
 * The workspace machine: the open folder, the open documents with one document actor each, the
 * tab order and the active tab. Other parts read its context and send it the events below.
 */
import { assign, emit, enqueueActions, setup, type ActorRefFrom, type AnyActorLogic, type AnyActorRef } from "xstate";
import { flushDocument } from "./flush";
import { isViewPath, movedPath } from "./paths";
import type { ConflictAnswer, DocumentInput, Entry, FileKind, PendingNavigation } from "./types";
import type { TextPlace } from "../services/textPlace";

export type WorkspaceContext = {
  root: string | null;
  documents: Record<string, AnyActorRef>;
  entries: Record<string, Entry>;
  order: string[];
  active: string | null;
  pendingNavigation: PendingNavigation | null;
};

type Opening = { path: string; name: string; kind: FileKind; language: string };

export type WorkspaceEvent =
  | { type: "workspace.rootChanged"; root: string | null }
  | ({ type: "document.openRequested" } & Opening)
  | ({ type: "document.navigationRequested" } & TextPlace & Opening)
  | { type: "document.activateRequested"; path: string }
  | { type: "workspace.filesFocused" }
  | { type: "document.closeRequested"; path: string }
  | { type: "document.closeAllRequested" }
  | { type: "document.saveRequested"; path: string }
  | { type: "document.saveActiveRequested" }
  | { type: "document.modelChanged"; path: string; model: unknown }
  | { type: "document.dirty"; path: string }
  | { type: "document.navigationConsumed"; path: string }
  | { type: "document.conflictAnswered"; path: string; answer: ConflictAnswer }
  | { type: "workspace.focused" }
  | { type: "document.pathsMoved"; from: string; to: string }
  | { type: "document.pathsDeleted"; path: string }
  | { type: "doc.ready"; path: string; entry: Entry }
  | { type: "doc.failed"; path: string; error: string }
  | { type: "doc.model"; path: string; model: unknown }
  | { type: "doc.dirty"; path: string }
  | { type: "doc.opened"; path: string; language: string }
  | { type: "doc.saved"; path: string }
  | { type: "doc.saveAgain"; path: string }
  | { type: "doc.saving"; path: string; saving: boolean }
  | { type: "doc.conflict"; path: string; conflict: boolean }
  | { type: "doc.closed"; path: string };

export type WorkspaceEmitted =
  | { type: "document.opened"; path: string; language: string }
  | { type: "document.saved"; path: string }
  | { type: "document.closed"; path: string }
  | { type: "document.moved"; from: string; to: string };

/** The index-based choice of the next active tab after `path` at index `i` was removed. */
/** How many open documents hold changes not yet written. */
export function unsavedCount(context: WorkspaceContext): number {
  return context.order.filter((p) => context.entries[p]?.dirty).length;
}

/**
 * Whether closing the document must ask first: it holds edits that no save is writing. One whose
 * running save holds all of them is not asked about; it closes once the write is done.
 */
export function asksBeforeClose(entry: Entry | undefined): boolean {
  return !!entry?.dirty && !entry.saving;
}

/** How many open documents closing all would ask about. */
export function closeAllAsksFor(context: WorkspaceContext): number {
  return context.order.filter((p) => asksBeforeClose(context.entries[p])).length;
}

export function nextActiveAfterClose(order: string[], active: string | null, path: string): string | null {
  const i = order.indexOf(path);
  if (i < 0) return active;
  const rest = order.filter((p) => p !== path);
  if (active !== path) return active;
  if (rest.length === 0) return null;
  return rest[Math.min(i, rest.length - 1)];
}

function patchEntry(context: WorkspaceContext, path: string, patch: Partial<Entry>): Record<string, Entry> {
  const entry = context.entries[path];
  if (!entry) return context.entries;
  return { ...context.entries, [path]: { ...entry, ...patch } };
}

/** The pending navigation, unless it is for `path`. */
function placeKept(context: WorkspaceContext, path: string): PendingNavigation | null {
  return context.pendingNavigation?.path === path ? null : context.pendingNavigation;
}

/**
 * The kinds whose view reveals a pending navigation and consumes it. Another kind's view never reads
 * one, so a place kept for it would wait until a view that does shows the path (a code tab renamed
 * onto it, say) and would move that view's cursor to a place found in another file.
 */
const REVEALS_PLACE: ReadonlySet<FileKind> = new Set(["code", "notebook", "markdown"]);

export const workspaceMachine = setup({
  types: {
    context: {} as WorkspaceContext,
    events: {} as WorkspaceEvent,
    emitted: {} as WorkspaceEmitted,
  },
  actors: {
    // The document machine; the application provides the real one.
    document: {} as AnyActorLogic,
  },
  actions: {
    open: enqueueActions(({ context, event, enqueue }) => {
      if (event.type !== "document.openRequested" && event.type !== "document.navigationRequested") return;
      const kind = context.entries[event.path]?.kind ?? event.kind;
      const navigation =
        event.type !== "document.navigationRequested"
          ? context.pendingNavigation
          : REVEALS_PLACE.has(kind)
            ? {
                path: event.path,
                line: event.line,
                character: event.character,
                ...(event.end === undefined ? {} : { end: event.end }),
              }
            : null;
      const opened = context.documents[event.path];
      if (opened) {
        // A file that could not be opened is read again when asked for: it may have been mended since.
        const failed = context.entries[event.path]?.status === "error";
        if (failed) enqueue.sendTo(opened, { type: "RETRY" });
        enqueue.assign({
          active: event.path,
          pendingNavigation: navigation,
          entries: failed ? patchEntry(context, event.path, { status: "loading", error: undefined }) : context.entries,
        });
        return;
      }
      const input: DocumentInput = { path: event.path, name: event.name, kind: event.kind, language: event.language };
      enqueue.assign(({ spawn }) => ({
        documents: { ...context.documents, [event.path]: spawn("document", { id: "doc:" + event.path, input }) },
        entries: {
          ...context.entries,
          [event.path]: { path: event.path, name: event.name, kind: event.kind, status: "loading", dirty: false },
        },
        order: [...context.order, event.path],
        active: event.path,
        pendingNavigation: navigation,
      }));
    }),
  },
}).createMachine({
  id: "workspace",
  initial: "empty",
  context: { root: null, documents: {}, entries: {}, order: [], active: null, pendingNavigation: null },
  on: {
    "workspace.rootChanged": [
      {
        guard: ({ event }) => event.root !== null,
        target: ".folderOpen",
        actions: assign({ root: ({ event }) => event.root }),
      },
      { target: ".empty", actions: assign({ root: null }) },
    ],
    "document.openRequested": { actions: "open" },
    "document.navigationRequested": { actions: "open" },
    "document.activateRequested": { actions: assign({ active: ({ event }) => event.path }) },
    "workspace.filesFocused": {
      actions: assign({
        active: ({ context }) => {
          if (context.active === null || !isViewPath(context.active)) return context.active;
          const files = context.order.filter((p) => !isViewPath(p));
          return files.length ? files[files.length - 1] : null;
        },
      }),
    },
    "document.closeRequested": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const doc = context.documents[event.path];
        if (doc) enqueue.sendTo(doc, { type: "CLOSE" });
      }),
    },
    "document.closeAllRequested": {
      actions: enqueueActions(({ context, enqueue }) => {
        for (const path of context.order) {
          const doc = context.documents[path];
          if (doc) enqueue.sendTo(doc, { type: "CLOSE" });
        }
      }),
    },
    "document.saveRequested": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const doc = context.documents[event.path];
        if (doc) enqueue.sendTo(doc, { type: "SAVE" });
      }),
    },
    "document.saveActiveRequested": {
      actions: enqueueActions(({ context, enqueue }) => {
        const doc = context.active === null ? undefined : context.documents[context.active];
        if (doc) enqueue.sendTo(doc, { type: "SAVE" });
      }),
    },
    "document.modelChanged": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const doc = context.documents[event.path];
        if (doc) enqueue.sendTo(doc, { type: "MODEL_CHANGED", model: event.model });
      }),
    },
    "document.dirty": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const doc = context.documents[event.path];
        if (doc) enqueue.sendTo(doc, { type: "EDIT" });
      }),
    },
    "document.conflictAnswered": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const doc = context.documents[event.path];
        if (doc) enqueue.sendTo(doc, { type: "RESOLVE_CONFLICT", answer: event.answer });
      }),
    },
    // Back in front, every document looks at its file: one without edits takes in another program's change.
    "workspace.focused": {
      actions: enqueueActions(({ context, enqueue }) => {
        for (const doc of Object.values(context.documents)) enqueue.sendTo(doc, { type: "CHECK_DISK" });
      }),
    },
    "document.navigationConsumed": {
      actions: assign({
        pendingNavigation: ({ context, event }) => placeKept(context, event.path),
      }),
    },
    // Tabs follow a renamed or moved file (or the files of a moved folder) to the new path; the
    // runtime moves what else is keyed by path (outputs, kernel sessions) on the emitted events,
    // one per document that moved. A tab already open at the new path (its own file was deleted)
    // stays as it is, and the moved tab keeps its old path, marked deleted: both keep their content.
    "document.pathsMoved": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const target = (k: string) => movedPath(k, event.from, event.to);
        const m = (k: string) => (context.documents[target(k)] ? k : target(k));
        const stayed = (k: string) => target(k) !== k && m(k) === k;
        const remap = <T>(record: Record<string, T>, fix: (v: T, k: string) => T) =>
          Object.fromEntries(Object.entries(record).map(([k, v]) => [m(k), fix(v, m(k))]));
        for (const [k, doc] of Object.entries(context.documents)) {
          if (m(k) === k) continue;
          enqueue.sendTo(doc, { type: "PATH_CHANGED", path: m(k) });
          enqueue.emit({ type: "document.moved", from: k, to: m(k) });
        }
        enqueue.assign({
          documents: remap(context.documents, (v) => v),
          entries: remap(context.entries, (e, k) =>
            stayed(e.path)
              ? { ...e, deleted: true }
              : k === e.path
                ? e
                : { ...e, path: k, name: k.slice(Math.max(k.lastIndexOf("/"), k.lastIndexOf("\\")) + 1) },
          ),
          order: context.order.map(m),
          active: context.active === null ? null : m(context.active),
        });
      }),
    },
    "document.pathsDeleted": {
      actions: assign({
        entries: ({ context, event }) =>
          Object.fromEntries(
            Object.entries(context.entries).map(([k, e]) => [
              k,
              movedPath(k, event.path, "\0") !== k ? { ...e, deleted: true } : e,
            ]),
          ),
      }),
    },
    "doc.ready": {
      actions: assign({
        entries: ({ context, event }) =>
          context.entries[event.path] ? { ...context.entries, [event.path]: event.entry } : context.entries,
      }),
    },
    // A document that shows no view, failed or closed, takes no place: it would wait for another at its path.
    "doc.failed": {
      actions: assign({
        entries: ({ context, event }) => patchEntry(context, event.path, { status: "error", error: event.error }),
        pendingNavigation: ({ context, event }) => placeKept(context, event.path),
      }),
    },
    "doc.model": {
      actions: assign({
        entries: ({ context, event }) => patchEntry(context, event.path, { model: event.model, dirty: true }),
      }),
    },
    // An edit told while a save writes is not in that write.
    "doc.dirty": {
      actions: assign({
        entries: ({ context, event }) => patchEntry(context, event.path, { dirty: true, saving: false }),
      }),
    },
    "doc.saving": {
      actions: assign({
        entries: ({ context, event }) => patchEntry(context, event.path, { saving: event.saving }),
      }),
    },
    "doc.conflict": {
      actions: assign({
        entries: ({ context, event }) => patchEntry(context, event.path, { conflict: event.conflict }),
      }),
    },
    "doc.opened": {
      actions: emit(({ event }) => ({ type: "document.opened" as const, path: event.path, language: event.language })),
    },
    "doc.saved": {
      actions: [
        assign({ entries: ({ context, event }) => patchEntry(context, event.path, { dirty: false, deleted: false }) }),
        emit(({ event }) => ({ type: "document.saved" as const, path: event.path })),
      ],
    },
    // Sent to itself, after the flush's model, so the document writes what its editor holds now.
    "doc.saveAgain": {
      actions: ({ event, self }) => {
        flushDocument(event.path);
        self.send({ type: "document.saveRequested", path: event.path });
      },
    },
    "doc.closed": {
      actions: [
        emit(({ event }) => ({ type: "document.closed" as const, path: event.path })),
        enqueueActions(({ context, event, enqueue }) => {
          const doc = context.documents[event.path];
          if (doc) enqueue.stopChild(doc);
          const documents = { ...context.documents };
          delete documents[event.path];
          const entries = { ...context.entries };
          delete entries[event.path];
          enqueue.assign({
            documents,
            entries,
            order: context.order.filter((p) => p !== event.path),
            active: nextActiveAfterClose(context.order, context.active, event.path),
            pendingNavigation: placeKept(context, event.path),
          });
        }),
      ],
    },
  },
  states: { empty: {}, folderOpen: {} },
});

export type WorkspaceActor = ActorRefFrom<typeof workspaceMachine>;
