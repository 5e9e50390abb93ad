/**
 * `WidgetStore`: the application's widget models, the kernel session that opened each, and which
 * notebook each belongs to. It applies the kernel's comm messages, sends the user's changes back,
 * keeps linked properties in step and collects the outputs that Output widgets capture.
 */
import { createStore } from "@xstate/store";
import {
  commands,
  type CellOutput,
  type CommEvent,
  type CommandResult,
  type JsonValue,
  type KernelError,
} from "../../bindings";
import { isKeptOutputType } from "../model";
import { reduceOutput } from "../outputs/reducer";
import { movedPath } from "../../workspace/paths";
import { placeBuffers } from "./buffers";
import { propagate, type Change } from "./links";
import { isSafeKey, linkOf, own, safeState, type WidgetModel, type WidgetState } from "./model";
import { shownModels } from "./shown";

/** Sends one comm message to a kernel session ("send_comm_msg"). */
export type CommSender = (
  sessionId: string,
  commId: string,
  data: JsonValue,
) => Promise<CommandResult<null, KernelError | string>>;

export type WidgetContext = {
  models: Record<string, WidgetModel>;
  /** The kernel session of each model a comm opened; models read from a file have none. */
  modelSession: Record<string, string>;
  /** The notebooks whose files each seeded model was read from. */
  seededFrom: Record<string, string[]>;
  /** The notebook each kernel session belongs to. */
  sessionNotebook: Record<string, string>;
  /** The kernel session each notebook holds now: the one last bound to it. */
  notebookSession: Record<string, string>;
  /** Per model and property, how many updates sent from here the kernel has yet to echo. */
  pendingEchoes: Record<string, Record<string, number>>;
};

const TARGET = "jupyter.widget";

const without = <T>(record: Record<string, T>, gone: (key: string) => boolean): Record<string, T> =>
  Object.fromEntries(Object.entries(record).filter(([k]) => !gone(k)));

/** The context without the models `gone` names. */
const forget = (context: WidgetContext, gone: (modelId: string) => boolean): WidgetContext => ({
  ...context,
  models: without(context.models, gone),
  modelSession: without(context.modelSession, gone),
  seededFrom: without(context.seededFrom, gone),
  pendingEchoes: without(context.pendingEchoes, gone),
});

const changesOf = (modelId: string, state: WidgetState): Change[] =>
  Object.entries(state).map(([property, value]) => ({ modelId, property, value }));

const updateMessage = (state: WidgetState): JsonValue => ({ method: "update", state, buffer_paths: [] });

type Send = { modelId: string; state: WidgetState };

/** The echoes the kernel owes after `sends` went out. */
function expectEchoes(pending: WidgetContext["pendingEchoes"], sends: readonly Send[]): WidgetContext["pendingEchoes"] {
  if (sends.length === 0) return pending;
  const next = { ...pending };
  for (const { modelId, state } of sends) {
    const counts = { ...own(next, modelId) };
    for (const k of Object.keys(state)) counts[k] = (own(counts, k) ?? 0) + 1;
    next[modelId] = counts;
  }
  return next;
}

/**
 * An echo of a value sent from here while a newer one is on its way is no news: the page holds
 * that newer value, which the older echo must not overwrite (a slider dragged faster than the
 * kernel answers would jump back, and a link would carry the old value on to the kernel again).
 * Such properties leave the echo, and the echoes still owed are counted down. The echo of the last
 * value sent is kept: it is what the kernel holds now, even where the kernel's own update of the
 * property reached the page after that value left it.
 */
function acceptEcho(context: WidgetContext, modelId: string, state: WidgetState) {
  const counts = { ...own(context.pendingEchoes, modelId) };
  const accepted: WidgetState = {};
  for (const [k, v] of Object.entries(state)) {
    const owed = own(counts, k) ?? 0;
    if (owed > 0) counts[k] = owed - 1;
    if (owed <= 1) accepted[k] = v;
  }
  return { state: accepted, pendingEchoes: { ...context.pendingEchoes, [modelId]: counts } };
}

export function createWidgetStore(send: CommSender) {
  const deliver = (sessionId: string, modelId: string, data: JsonValue, failure: string) =>
    send(sessionId, modelId, data).then(
      (r) => r.status === "error" && console.error(failure, r.error),
      (e) => console.error(failure, e),
    );

  /** The effect that sends one update to the kernel session. */
  const sendUpdateTo = (sessionId: string, s: Send) => () =>
    deliver(sessionId, s.modelId, updateMessage(s.state), "[widgets] sendUpdate failed");

  /** Applies the change to `modelId` and carries it along the links; returns the context and what to send. */
  const change = (context: WidgetContext, modelId: string, partial: WidgetState) => {
    const model = own(context.models, modelId)!;
    const models = { ...context.models, [modelId]: { ...model, state: { ...model.state, ...partial } } };
    const propagated = propagate(models, changesOf(modelId, partial));
    return { context: { ...context, models: propagated.models }, sends: propagated.sends };
  };

  const store = createStore({
    context: {
      models: {},
      modelSession: {},
      seededFrom: {},
      sessionNotebook: {},
      notebookSession: {},
      pendingEchoes: {},
    } as WidgetContext,
    on: {
      commReceived: (context, event: { sessionId: string; comm: CommEvent }, enq) => {
        const { sessionId, comm } = event;
        if (!isSafeKey(comm.comm_id)) return context;
        let next = context;
        let sends: Send[] = [];
        switch (comm.type) {
          case "open": {
            if (comm.target_name !== TARGET) return context;
            const state = placeBuffers(safeState(comm.data.state), comm.data.buffer_paths, comm.buffers);
            next = {
              ...context,
              models: { ...context.models, [comm.comm_id]: { modelId: comm.comm_id, state } },
              modelSession: { ...context.modelSession, [comm.comm_id]: sessionId },
            };
            const link = linkOf(state);
            const source = link && own(next.models, link.source.modelId);
            if (link && source && Object.hasOwn(source.state, link.source.property)) {
              const propagated = propagate(next.models, [
                { ...link.source, value: source.state[link.source.property] },
              ]);
              next = { ...next, models: propagated.models };
              sends = propagated.sends;
            }
            break;
          }
          case "msg": {
            const model = own(context.models, comm.comm_id);
            const method = comm.data.method;
            if (!model || (method !== "update" && method !== "echo_update")) return context;
            let incoming = safeState(comm.data.state);
            if (method === "echo_update") {
              const echo = acceptEcho(context, comm.comm_id, incoming);
              incoming = echo.state;
              next = { ...context, pendingEchoes: echo.pendingEchoes };
            }
            // Buffers may land inside properties the message did not name; without them only its own
            // properties can differ, and the model's other properties are not looked at.
            const paths = comm.data.buffer_paths;
            const candidates =
              Array.isArray(paths) && paths.length > 0
                ? placeBuffers({ ...model.state, ...incoming }, paths, comm.buffers)
                : incoming;
            const changed: WidgetState = {};
            let changes = 0;
            for (const k of Object.keys(candidates))
              if (candidates[k] !== model.state[k]) {
                changed[k] = candidates[k];
                changes++;
              }
            // An echo that changes nothing leaves the model as it is, so that no view draws again.
            if (changes === 0) return next;
            const models = { ...context.models, [comm.comm_id]: { ...model, state: { ...model.state, ...changed } } };
            const propagated = propagate(models, changesOf(comm.comm_id, changed));
            next = { ...next, models: propagated.models };
            sends = propagated.sends;
            break;
          }
          case "close": {
            if (!own(context.models, comm.comm_id)) return context;
            return forget(context, (id) => id === comm.comm_id);
          }
        }
        for (const s of sends) enq.effect(sendUpdateTo(sessionId, s));
        return { ...next, pendingEchoes: expectEchoes(next.pendingEchoes, sends) };
      },
      updateRequested: (context, event: { modelId: string; state: WidgetState }, enq) => {
        if (!own(context.models, event.modelId)) return context;
        const partial = safeState(event.state);
        const { context: next, sends } = change(context, event.modelId, partial);
        const sessionId = own(context.modelSession, event.modelId);
        if (sessionId === undefined) return next;
        const all = [{ modelId: event.modelId, state: partial }, ...sends];
        for (const s of all) enq.effect(sendUpdateTo(sessionId, s));
        return { ...next, pendingEchoes: expectEchoes(next.pendingEchoes, all) };
      },
      customRequested: (context, event: { modelId: string; content: JsonValue }, enq) => {
        const sessionId = own(context.modelSession, event.modelId);
        if (sessionId !== undefined)
          enq.effect(() =>
            deliver(
              sessionId,
              event.modelId,
              { method: "custom", content: event.content },
              "[widgets] sendCustom failed",
            ),
          );
        return context;
      },
      modelsSeeded: (context, event: { models: Record<string, WidgetState>; path: string | null }) => {
        const models = { ...context.models };
        const seededFrom = { ...context.seededFrom };
        for (const [id, state] of Object.entries(event.models)) {
          if (!isSafeKey(id)) continue;
          if (!own(models, id)) models[id] = { modelId: id, state: safeState(state) };
          if (event.path !== null) {
            const from = own(seededFrom, id);
            if (!from?.includes(event.path)) seededFrom[id] = [...(from ?? []), event.path];
          }
        }
        return { ...context, models, seededFrom };
      },
      outputCaptured: (context, event: { parentMsgId: string; output: CellOutput }, enq) => {
        if (event.output.type !== "clear_output" && !isKeptOutputType(event.output.type)) return context;
        let models = context.models;
        const sends: Array<Send & { sessionId: string }> = [];
        for (const [id, model] of Object.entries(context.models)) {
          if (!capturesFor(model, event.parentMsgId)) continue;
          if (event.output.type === "clear_output") {
            // The widget shows the outputs the kernel put in its "outputs" as well as those it
            // captured here: clearing empties both. The kernel learns the emptied list, as it would
            // from any other front end, so that what it appends later is not added to the old list.
            const held = Array.isArray(model.state.outputs) && model.state.outputs.length > 0;
            if (!held && !model.capturedOutputs?.length) continue;
            if (models === context.models) models = { ...models };
            models[id] = { ...model, state: held ? { ...model.state, outputs: [] } : model.state, capturedOutputs: [] };
            const sessionId = own(context.modelSession, id);
            if (held && sessionId !== undefined) sends.push({ sessionId, modelId: id, state: { outputs: [] } });
            continue;
          }
          // A display updated or shown again by its id changes in place, as it does in a cell.
          const before = model.capturedOutputs ?? [];
          const captured = reduceOutput(before, false, event.output).outputs;
          if (captured === before) continue;
          if (models === context.models) models = { ...models };
          models[id] = { ...model, capturedOutputs: captured };
        }
        if (models === context.models) return context;
        for (const s of sends) enq.effect(sendUpdateTo(s.sessionId, s));
        return { ...context, models, pendingEchoes: expectEchoes(context.pendingEchoes, sends) };
      },
      reset: (context, event: { sessionId: string | null }) => {
        if (event.sessionId === null) return forget(context, () => true);
        return forget(context, (id) => own(context.modelSession, id) === event.sessionId);
      },
      sessionBound: (context, event: { sessionId: string; path: string }) =>
        isSafeKey(event.sessionId)
          ? {
              ...context,
              sessionNotebook: { ...context.sessionNotebook, [event.sessionId]: event.path },
              notebookSession: { ...context.notebookSession, [event.path]: event.sessionId },
            }
          : context,
      pathsMoved: (context, event: { from: string; to: string }) => ({
        ...context,
        seededFrom: Object.fromEntries(
          Object.entries(context.seededFrom).map(([id, paths]) => [
            id,
            paths.map((p) => movedPath(p, event.from, event.to)),
          ]),
        ),
        sessionNotebook: Object.fromEntries(
          Object.entries(context.sessionNotebook).map(([s, p]) => [s, movedPath(p, event.from, event.to)]),
        ),
        notebookSession: Object.fromEntries(
          Object.entries(context.notebookSession).map(([p, s]) => [movedPath(p, event.from, event.to), s]),
        ),
      }),
    },
  });

  const models = () => store.getSnapshot().context.models;

  return {
    store,
    /** Applies a comm open, message or close from the kernel session `sessionId`. */
    applyComm: (sessionId: string, comm: CommEvent) => store.send({ type: "commReceived", sessionId, comm }),
    /** The user changed `state` of a model: applied here, carried along the links, sent to its kernel. */
    sendUpdate: (modelId: string, state: WidgetState) => store.send({ type: "updateRequested", modelId, state }),
    /** Sends a custom message (a button's click) to the model's kernel. */
    sendCustom: (modelId: string, content: JsonValue) => store.send({ type: "customRequested", modelId, content }),
    /** Adds the models read from a notebook file; models already held keep their state. */
    seedModels: (seeded: Record<string, WidgetState>, path: string | null = null) =>
      store.send({ type: "modelsSeeded", models: seeded, path }),
    /** Whether some Output widget captures the outputs of the request `parentMsgId`. */
    isCapturing: (parentMsgId: string) => Object.values(models()).some((m) => capturesFor(m, parentMsgId)),
    appendCapturedOutput: (parentMsgId: string, output: CellOutput) =>
      store.send({ type: "outputCaptured", parentMsgId, output }),
    /** Removes the models of one kernel session, or every model. */
    reset: (sessionId: string | null = null) => store.send({ type: "reset", sessionId }),
    /** Records which notebook a kernel session belongs to, for saving. */
    bindSession: (sessionId: string, path: string) => store.send({ type: "sessionBound", sessionId, path }),
    movePaths: (from: string, to: string) => store.send({ type: "pathsMoved", from, to }),
    model: (modelId: string): WidgetModel | undefined => own(models(), modelId),
    /**
     * The models a notebook saves, in the store's order: every model its current kernel session
     * opened, as Jupyter saves its live kernel's widgets, and of its other own models (an earlier
     * session's, its file's) those that its `outputs` still show. A model nothing shows and no live
     * kernel of the notebook holds would only come back unseen, one session's more on every save.
     * Another notebook's widgets never travel into it.
     */
    modelsOf(path: string, outputs: unknown): WidgetModel[] {
      const { models: all, modelSession, seededFrom, sessionNotebook, notebookSession } = store.getSnapshot().context;
      const current = own(notebookSession, path);
      let shown: Set<string> | null = null;
      return Object.values(all).filter((m) => {
        const session = own(modelSession, m.modelId);
        if (session !== undefined && session === current) return true;
        const owned =
          (session !== undefined && own(sessionNotebook, session) === path) ||
          (own(seededFrom, m.modelId)?.includes(path) ?? false);
        if (!owned) return false;
        shown ??= shownModels(outputs, all);
        return shown.has(m.modelId);
      });
    },
  };
}

function capturesFor(model: WidgetModel, parentMsgId: string): boolean {
  return parentMsgId !== "" && model.state.msg_id === parentMsgId;
}

export type WidgetStore = ReturnType<typeof createWidgetStore>;

/** The application's one store, sending through "send_comm_msg". */
export const widgetStore = createWidgetStore((sessionId, commId, data) =>
  commands.sendCommMsg(sessionId, commId, data),
);
