/**
 * One open document: loads its file through the file-type registry, holds its model, saves it and
 * reports each step to the workspace.
 */
import { assign, fromPromise, sendParent, setup } from "xstate";
import { fileTypeForKind } from "../editors/fileTypes";
import { fs } from "../plugins";
import type { DocumentInput, Entry } from "./types";

type Ctx = DocumentInput & { model: unknown; meta: unknown; dirty: boolean };

const describe = (e: unknown) =>
  e instanceof Error ? e.message : typeof e === "object" && e && "details" in e ? String((e as { details: unknown }).details) : String(e);

export const documentMachine = setup({
  types: {
    context: {} as Ctx,
    input: {} as DocumentInput,
    events: {} as
      | { type: "CLOSE" }
      | { type: "SAVE" }
      | { type: "EDIT" }
      | { type: "MODEL_CHANGED"; model: unknown }
      | { type: "PATH_CHANGED"; path: string },
  },
  actors: {
    load: fromPromise(async ({ input }: { input: DocumentInput }) => {
      const type = fileTypeForKind(input.kind);
      if (!type) throw new Error(`no file type registered for kind '${input.kind}'`);
      const text = type.readMode === "text" ? await fs.readTextFile(input.path) : "";
      const parsed = type.parse(text);
      if (!parsed.ok) throw new Error(parsed.error ?? `failed to parse '${input.path}'`);
      return { model: parsed.model, meta: parsed.meta };
    }),
    save: fromPromise(async ({ input }: { input: Ctx }) => {
      const type = fileTypeForKind(input.kind);
      if (!type) throw new Error(`no file type registered for kind '${input.kind}'`);
      await fs.writeTextFile(input.path, type.serialize(input.model, input.meta));
    }),
  },
}).createMachine({
  id: "document",
  context: ({ input }) => ({ ...input, model: null, meta: null, dirty: false }),
  initial: "loading",
  on: {
    CLOSE: ".closed",
    PATH_CHANGED: { actions: assign({ path: ({ event }) => event.path }) },
  },
  states: {
    loading: {
      invoke: {
        src: "load",
        input: ({ context }) => context,
        onDone: {
          target: "ready",
          actions: [
            assign({ model: ({ event }) => event.output.model, meta: ({ event }) => event.output.meta }),
            sendParent(({ context, event }) => ({
              type: "doc.ready",
              path: context.path,
              entry: { path: context.path, name: context.name, kind: context.kind, status: "ready", dirty: false, model: event.output.model, meta: event.output.meta, view: null } satisfies Entry,
            })),
            sendParent(({ context }) => ({ type: "doc.opened", path: context.path, language: context.language })),
          ],
        },
        onError: { target: "failed", actions: sendParent(({ context, event }) => ({ type: "doc.failed", path: context.path, error: describe(event.error) })) },
      },
    },
    failed: {},
    ready: {
      on: {
        MODEL_CHANGED: {
          actions: [assign({ model: ({ event }) => event.model, dirty: true }), sendParent(({ context, event }) => ({ type: "doc.model", path: context.path, model: event.model }))],
        },
        EDIT: { actions: [assign({ dirty: true }), sendParent(({ context }) => ({ type: "doc.dirty", path: context.path }))] },
        SAVE: "saving",
      },
    },
    saving: {
      invoke: {
        src: "save",
        input: ({ context }) => context,
        onDone: { target: "ready", actions: [assign({ dirty: false }), sendParent(({ context }) => ({ type: "doc.saved", path: context.path }))] },
        // A failed write leaves the document dirty.
        onError: { target: "ready", actions: ({ event }) => console.error("Failed to save", event.error) },
      },
      on: { MODEL_CHANGED: { actions: assign({ model: ({ event }) => event.model }) } },
    },
    closed: { type: "final", entry: sendParent(({ context }) => ({ type: "doc.closed", path: context.path })) },
  },
});
