/**
 * The `kernelSupervisor` machine: one `kernel` actor per notebook path, the index from kernel
 * session to path, and the routing of every "kernel-event": each event is routed once, by its
 * session, to the notebook that owns the session. Widget events go to the widget store, the
 * cell events to the notebook's cells, a session's status and each run's start and reply to the
 * notebook's kernel actor as well.
 */
import { assign, emit, enqueueActions, setup, type ActorRefFrom } from "xstate";
import type { JupyterKernel, KernelFrontendEvent, KernelInfo } from "../../bindings";
import type { KernelEnvironment } from "./environment";
import { movedPath } from "../../workspace/paths";
import { kernelMachine, kernelStatus, ofReplacedRun, type KernelLifecycleEvent } from "./kernelMachine";
import { widgetStore, type WidgetStore } from "../widgets/store";
import type { CellEvent, NotebookCells } from "../kernelCells";

export type KernelActor = ActorRefFrom<typeof kernelMachine>;

export type SupervisorContext = {
  kernels: Record<string, KernelActor>;
  sessionIndex: Record<string, string>;
  notebooks: NotebookCells;
  /** Kernel actors spawned so far: numbers their ids, which a path alone would repeat after a rename. */
  spawned: number;
};

export type SupervisorEvent =
  | { type: "kernel.attachRequested"; path: string; spec: JupyterKernel }
  | { type: "kernel.reconnectRequested"; path: string; kernel: KernelInfo }
  | { type: "kernel.detachRequested"; path: string }
  | { type: "kernel.stopRequested"; path: string }
  | { type: "kernel.cellExecutionRequested"; path: string; cellId: string; code: string }
  | { type: "kernel.interruptRequested"; path: string }
  | { type: "kernel.restartRequested"; path: string }
  /** A notebook (or a folder holding notebooks) was renamed or moved. */
  | { type: "kernel.pathsMoved"; from: string; to: string }
  /** From a kernel actor, named by `actorId`: a notebook's actor may be replaced while the old one stops. */
  | { type: "kernel.session"; actorId: string; sessionId: string; path: string }
  | { type: "kernel.env"; actorId: string; path: string; env: KernelEnvironment | null }
  | { type: "kernel.stopped"; actorId: string; path: string; sessionId: string | null };

export type SupervisorEmitted = { type: "kernel.environmentChanged"; path: string; env: KernelEnvironment | null };

/** What the widget side takes from the kernel-event stream. */
export type WidgetSink = Pick<WidgetStore, "applyComm" | "isCapturing" | "appendCapturedOutput">;

/**
 * Hands a widget event to the widget store, and an output that an Output widget captures to that
 * widget instead of its cell. True when the event went to the widgets. It runs as the events are
 * walked, so that a capture switched on by a comm message holds for the outputs right behind it.
 */
function toWidgets(widgets: WidgetSink, event: KernelFrontendEvent): boolean {
  switch (event.type) {
    case "comm":
      widgets.applyComm(event.session_id, event.comm);
      return true;
    case "output_capture":
      // Output of no cell: it belongs to whichever Output widget captures its request, or nowhere.
      if (widgets.isCapturing(event.parent_msg_id)) widgets.appendCapturedOutput(event.parent_msg_id, event.output);
      return true;
    case "cell_output":
      if (
        event.output.type === "execute_input" ||
        event.output.type === "execute_reply" ||
        !widgets.isCapturing(event.parent_msg_id)
      )
        return false;
      widgets.appendCapturedOutput(event.parent_msg_id, event.output);
      return true;
    default:
      return false;
  }
}

/** Whether the notebook's kernel actor hears the event: its session's status, a run's start or reply. */
function isLifecycle(event: KernelFrontendEvent): event is KernelLifecycleEvent {
  if (event.type === "status_changed") return true;
  return (
    event.type === "cell_output" && (event.output.type === "execute_input" || event.output.type === "execute_reply")
  );
}

/** Where one routed piece of a batch goes: the cell events of a run to the notebook's cells, a lifecycle event to its kernel actor. */
export type Delivery =
  { path: string; cells: CellEvent[] } | { path: string; actor: KernelActor; event: KernelLifecycleEvent };

/**
 * The positions of the status events a batch can do without: a session's busy, idle, starting or
 * restarting followed by another status of the same session. A kernel answering widget messages
 * goes busy and idle around each one, several times a frame; the page draws the frame's last status
 * only, and the kernel actor ends where the last one takes it, whatever came before. A "dead" is
 * kept: it ends the session in the actor, which then no longer listens to its status.
 */
function supersededStatuses(events: readonly KernelFrontendEvent[]): Set<number> {
  const superseded = new Set<number>();
  const last = new Map<string, number>();
  events.forEach((event, i) => {
    if (event.type !== "status_changed") return;
    const before = last.get(event.session_id);
    if (before !== undefined && (events[before] as typeof event).execution_state !== "dead") superseded.add(before);
    last.set(event.session_id, i);
  });
  return superseded;
}

/**
 * The deliveries a batch of kernel events becomes, in order: each event is looked up once by its
 * session; the cell events that follow one another for the same notebook travel as one run (a
 * flooding cell costs one write per frame), and of a session's statuses only the last and any
 * "dead" reach its kernel actor, and only when the actor would act on it: a kernel answering
 * widget messages ends each frame idle, as its actor already is. Widget events and captured
 * outputs go to `widgets` on the way; events of sessions no notebook owns drop out, and so do the
 * runs' events of a session being restarted, and the cell events of a run whose cell was run again.
 */
export function routeKernelEvents(
  context: Pick<SupervisorContext, "kernels" | "sessionIndex">,
  events: readonly KernelFrontendEvent[],
  widgets: WidgetSink = widgetStore,
): Delivery[] {
  const routed: Delivery[] = [];
  const superseded = supersededStatuses(events);
  let run = null as { path: string; cells: CellEvent[] } | null;
  for (const [i, event] of events.entries()) {
    if (superseded.has(i)) continue;
    if (toWidgets(widgets, event)) continue;
    const path = context.sessionIndex[event.session_id];
    const actor = path === undefined ? undefined : context.kernels[path];
    if (!actor) continue;
    const snapshot = actor.getSnapshot();
    // Whatever the killed kernel printed or started after the restart was asked for belongs to no
    // run: the restart ended them all, and "Restart & Clear" has already emptied their cells.
    if (event.type === "cell_output" && snapshot.matches({ live: { op: "restarting" } })) continue;
    // A cell run again shows its latest run only: an earlier run's outputs and count reach no cell,
    // while its start and reply still reach the kernel actor, which keeps the cell marked until its
    // last run ends.
    if (event.type === "cell_output" && !ofReplacedRun(snapshot.context, event)) {
      if (run?.path === path) run.cells.push(event);
      else routed.push((run = { path, cells: [event] }));
    }
    if (isLifecycle(event) && (event.type !== "status_changed" || actor.getSnapshot().can(event))) {
      routed.push({ path, actor, event });
      run = null;
    }
  }
  return routed;
}

/**
 * Hands one frame's kernel events, in arrival order, to the notebooks and kernel actors the
 * supervisor holds now. The page calls it once a frame instead of sending the supervisor an event:
 * the routing changes nothing the supervisor holds, and a transition of its own every frame cost
 * the page more than the routing did.
 */
export function deliverKernelEvents(supervisor: KernelSupervisorActor, events: readonly KernelFrontendEvent[]): void {
  const context = supervisor.getSnapshot().context;
  for (const delivery of routeKernelEvents(context, events)) {
    if ("cells" in delivery) context.notebooks.write(delivery.path, delivery.cells);
    else delivery.actor.send(delivery.event);
  }
}

/**
 * The supervisor's records without the kernel actor `actorId` and its session. They are forgotten by
 * the actor's id and the session's, never by the path: a kernel that is replaced stops while its
 * successor already holds the notebook's path, and maybe a session.
 */
function forgotten(context: SupervisorContext, actorId: string, sessionId: string | null) {
  const kernels = Object.fromEntries(Object.entries(context.kernels).filter(([, a]) => a.id !== actorId));
  const sessionIndex = Object.fromEntries(Object.entries(context.sessionIndex).filter(([s]) => s !== sessionId));
  return { kernels, sessionIndex };
}

/** Whether the event comes from the actor that holds its notebook's path now, not one that was replaced. */
const fromCurrent = (context: SupervisorContext, event: { actorId: string; path: string }) =>
  context.kernels[event.path]?.id === event.actorId;

/** A kernel that can no longer run anything: one that failed to start, or died. */
const broken = (actor: ActorRefFrom<typeof kernelMachine>) =>
  ["failed", "dead"].includes(kernelStatus(actor.getSnapshot()));

type Forwarded = "kernel.stopRequested" | "kernel.interruptRequested" | "kernel.restartRequested";

export const kernelSupervisorMachine = setup({
  types: {
    context: {} as SupervisorContext,
    input: {} as { notebooks: NotebookCells },
    events: {} as SupervisorEvent,
    emitted: {} as SupervisorEmitted,
  },
  actors: { kernel: kernelMachine },
  guards: {
    replaceable: ({ context, event }) => {
      const actor = "path" in event ? context.kernels[event.path] : undefined;
      return !actor || broken(actor);
    },
  },
  actions: {
    // A notebook's kernel actor: started from a kernel spec, or reconnected to a kernel already running.
    spawnKernel: assign(({ context, event, spawn }) => {
      if (event.type !== "kernel.attachRequested" && event.type !== "kernel.reconnectRequested") return {};
      const start =
        event.type === "kernel.attachRequested"
          ? { mode: "start" as const, spec: event.spec }
          : { mode: "reconnect" as const, kernel: event.kernel };
      const input = { path: event.path, notebooks: context.notebooks, ...start };
      // A renamed notebook's actor keeps its id; one for a notebook opened at the old path must not
      // take it, or it would replace the first among the children and that one would outlive a stop.
      const id = `kernel:${context.spawned}:${event.path}`;
      return {
        kernels: { ...context.kernels, [event.path]: spawn("kernel", { id, input }) },
        spawned: context.spawned + 1,
      };
    }),
    forgetBroken: enqueueActions(({ context, event, enqueue }) => {
      const actorId = (event as unknown as { actorId: string }).actorId;
      const path = Object.keys(context.kernels).find((p) => context.kernels[p].id === actorId);
      if (path === undefined) return;
      const sessionId = Object.keys(context.sessionIndex).find((s) => context.sessionIndex[s] === path) ?? null;
      enqueue.assign(forgotten(context, actorId, sessionId));
      enqueue.emit({ type: "kernel.environmentChanged", path, env: null });
    }),
    // Another kernel chosen for a notebook whose kernel failed to start or died (the guard lets no
    // other through): the old one is told to stop and leaves the notebook's records at once, so that
    // the new one takes its place; it stops on its own and is forgotten when it has.
    letGo: enqueueActions(({ context, event, enqueue }) => {
      const path = "path" in event ? event.path : "";
      const actor = context.kernels[path];
      if (!actor) return;
      enqueue.sendTo(actor, { type: "kernel.stopRequested" });
      enqueue.assign({
        kernels: Object.fromEntries(Object.entries(context.kernels).filter(([, a]) => a !== actor)),
        sessionIndex: Object.fromEntries(Object.entries(context.sessionIndex).filter(([, p]) => p !== path)),
      });
      enqueue.emit({ type: "kernel.environmentChanged", path, env: null });
    }),
    forward: enqueueActions(({ context, event, enqueue }, params: { type: Forwarded }) => {
      const actor = "path" in event ? context.kernels[event.path] : undefined;
      if (actor) enqueue.sendTo(actor, { type: params.type });
    }),
  },
}).createMachine({
  id: "kernelSupervisor",
  context: ({ input }) => ({ kernels: {}, sessionIndex: {}, notebooks: input.notebooks, spawned: 0 }),
  on: {
    "kernel.attachRequested": { guard: "replaceable", actions: ["letGo", "spawnKernel"] },
    "kernel.reconnectRequested": { guard: "replaceable", actions: ["letGo", "spawnKernel"] },
    "kernel.detachRequested": { actions: { type: "forward", params: { type: "kernel.stopRequested" } } },
    "kernel.stopRequested": { actions: { type: "forward", params: { type: "kernel.stopRequested" } } },
    "kernel.interruptRequested": { actions: { type: "forward", params: { type: "kernel.interruptRequested" } } },
    "kernel.restartRequested": { actions: { type: "forward", params: { type: "kernel.restartRequested" } } },
    // A session stays with its notebook across a rename: re-keyed, and told its new path.
    "kernel.pathsMoved": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const moved = (p: string) => movedPath(p, event.from, event.to);
        for (const [path, actor] of Object.entries(context.kernels)) {
          if (moved(path) !== path) enqueue.sendTo(actor, { type: "kernel.pathChanged", path: moved(path) });
        }
        enqueue.assign({
          kernels: Object.fromEntries(Object.entries(context.kernels).map(([p, a]) => [moved(p), a])),
          sessionIndex: Object.fromEntries(Object.entries(context.sessionIndex).map(([s, p]) => [s, moved(p)])),
        });
      }),
    },
    "kernel.cellExecutionRequested": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const actor = context.kernels[event.path];
        if (actor)
          enqueue.sendTo(actor, { type: "kernel.cellExecutionRequested", cellId: event.cellId, code: event.code });
      }),
    },
    "kernel.session": {
      guard: ({ context, event }) => fromCurrent(context, event),
      actions: [
        ({ event }) => widgetStore.bindSession(event.sessionId, event.path),
        assign({
          sessionIndex: ({ context, event }) => ({
            ...Object.fromEntries(Object.entries(context.sessionIndex).filter(([, p]) => p !== event.path)),
            [event.sessionId]: event.path,
          }),
        }),
      ],
    },
    "kernel.env": {
      guard: ({ context, event }) => fromCurrent(context, event),
      actions: emit(({ event }) => ({ type: "kernel.environmentChanged" as const, path: event.path, env: event.env })),
    },
    "kernel.stopped": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        enqueue.stopChild(event.actorId);
        enqueue.assign(forgotten(context, event.actorId, event.sessionId));
      }),
    },
    // A kernel actor that broke is let go like a stopped one, so that its notebook shows no kernel
    // and can choose one again. Left unhandled, its failure would end the supervisor, and every
    // notebook's kernel requests with it.
    "xstate.error.actor.*": { actions: "forgetBroken" },
  },
});

export type KernelSupervisorActor = ActorRefFrom<typeof kernelSupervisorMachine>;
