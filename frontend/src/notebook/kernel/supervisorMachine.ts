/**
 * The `kernelSupervisor` machine: one `kernel` actor per notebook path, the index from kernel
 * session to path, and the routing of every "kernel-event" to the actor it concerns. The cell
 * events of the actors go out to the application runtime as emitted events.
 */
import { assign, emit, enqueueActions, setup, type ActorRefFrom } from "xstate";
import type { CellOutput, ExecuteStatus, JupyterKernel, KernelFrontendEvent, KernelInfo } from "../../bindings";
import type { KernelEnvironment } from "./environment";
import { movedPath } from "../../workspace/paths";
import { kernelMachine, type CellOutputItem, type KernelMachineEvent, type RoutedOutput } from "./kernelMachine";
import { widgetStore, type WidgetStore } from "../widgets/store";

export type { CellOutputItem };

export type KernelActor = ActorRefFrom<typeof kernelMachine>;

export type SupervisorContext = {
  kernels: Record<string, KernelActor>;
  sessionIndex: Record<string, string>;
};

type CellEvents =
  | { type: "cell.runStarted"; path: string; cellId: string }
  | { type: "cell.output"; path: string; cellId: string; output: CellOutput }
  | { type: "cell.outputs"; path: string; outputs: CellOutputItem[] }
  | { type: "cell.executionCount"; path: string; cellId: string; count: number }
  | { type: "cell.executionTime"; path: string; cellId: string; ms: number; status: ExecuteStatus };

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
  | { type: "IOPUB"; event: KernelFrontendEvent }
  /** The kernel events of one frame, in arrival order. */
  | { type: "IOPUB_BATCH"; events: KernelFrontendEvent[] }
  | { type: "kernel.session"; sessionId: string; path: string }
  | { type: "kernel.env"; path: string; env: KernelEnvironment | null }
  | { type: "kernel.stopped"; path: string; sessionId: string | null }
  | CellEvents;

export type SupervisorEmitted = CellEvents | { type: "kernel.environmentChanged"; path: string; env: KernelEnvironment | null };

/** The actor events one kernel event becomes. */
export function actorEventsFor(event: KernelFrontendEvent): KernelMachineEvent[] {
  switch (event.type) {
    case "status_changed":
      return [event.execution_state === "dead" ? { type: "KERNEL_DIED" } : { type: "STATUS", state: event.execution_state }];
    case "cell_output":
      if (event.output.type === "execute_input") return [{ type: "EXEC_INPUT", cellId: event.cell_id, executionCount: event.output.execution_count }];
      if (event.output.type === "execute_reply") return [{ type: "EXEC_REPLY", cellId: event.cell_id, status: event.output.status }];
      return [{ type: "CELL_OUTPUT", cellId: event.cell_id, output: event.output, parentMsgId: event.parent_msg_id }];
    default:
      return [];
  }
}

/** The kernel actor a kernel event concerns: none for widget events and unknown sessions. */
function actorOf(context: SupervisorContext, event: KernelFrontendEvent): KernelActor | undefined {
  // Comm and output-capture events belong to the widget side, never to a kernel actor.
  if (event.type === "comm" || event.type === "output_capture") return undefined;
  const path = context.sessionIndex[event.session_id];
  return path === undefined ? undefined : context.kernels[path];
}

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
      if (event.output.type === "execute_input" || event.output.type === "execute_reply" || !widgets.isCapturing(event.parent_msg_id)) return false;
      widgets.appendCapturedOutput(event.parent_msg_id, event.output);
      return true;
    default:
      return false;
  }
}

/**
 * The actor events a batch of kernel events becomes, in order; the outputs among them that follow
 * one another for the same actor travel as one CELL_OUTPUTS. Widget events and captured outputs go
 * to `widgets` on the way.
 */
export function routeBatch(
  context: SupervisorContext,
  events: readonly KernelFrontendEvent[],
  widgets: WidgetSink = widgetStore,
): Array<{ actor: KernelActor; event: KernelMachineEvent }> {
  const routed: Array<{ actor: KernelActor; event: KernelMachineEvent }> = [];
  let run: RoutedOutput[] | null = null;
  let runActor: KernelActor | null = null;
  for (const kernelEvent of events) {
    if (toWidgets(widgets, kernelEvent)) continue;
    const actor = actorOf(context, kernelEvent);
    if (!actor) continue;
    for (const event of actorEventsFor(kernelEvent)) {
      if (event.type !== "CELL_OUTPUT") {
        routed.push({ actor, event });
        run = null;
        continue;
      }
      const item = { cellId: event.cellId, output: event.output, parentMsgId: event.parentMsgId };
      if (run && runActor === actor) run.push(item);
      else {
        run = [item];
        runActor = actor;
        routed.push({ actor, event: { type: "CELL_OUTPUTS", outputs: run } });
      }
    }
  }
  return routed;
}

type Forwarded = "kernel.stopRequested" | "kernel.interruptRequested" | "kernel.restartRequested";

export const kernelSupervisorMachine = setup({
  types: { context: {} as SupervisorContext, events: {} as SupervisorEvent, emitted: {} as SupervisorEmitted },
  actors: { kernel: kernelMachine },
  actions: {
    forward: enqueueActions(({ context, event, enqueue }, params: { type: Forwarded }) => {
      const actor = "path" in event ? context.kernels[event.path] : undefined;
      if (actor) enqueue.sendTo(actor, { type: params.type });
    }),
  },
}).createMachine({
  id: "kernelSupervisor",
  context: { kernels: {}, sessionIndex: {} },
  on: {
    "kernel.attachRequested": {
      guard: ({ context, event }) => !context.kernels[event.path],
      actions: assign({
        kernels: ({ context, event, spawn }) => ({
          ...context.kernels,
          [event.path]: spawn("kernel", { id: "kernel:" + event.path, input: { path: event.path, mode: "start", spec: event.spec } }),
        }),
      }),
    },
    "kernel.reconnectRequested": {
      guard: ({ context, event }) => !context.kernels[event.path],
      actions: assign({
        kernels: ({ context, event, spawn }) => ({
          ...context.kernels,
          [event.path]: spawn("kernel", { id: "kernel:" + event.path, input: { path: event.path, mode: "reconnect", kernel: event.kernel } }),
        }),
      }),
    },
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
        if (actor) enqueue.sendTo(actor, { type: "kernel.cellExecutionRequested", cellId: event.cellId, code: event.code });
      }),
    },
    IOPUB: {
      actions: enqueueActions(({ context, event, enqueue }) => {
        if (toWidgets(widgetStore, event.event)) return;
        const actor = actorOf(context, event.event);
        if (!actor) return;
        for (const e of actorEventsFor(event.event)) enqueue.sendTo(actor, e);
      }),
    },
    IOPUB_BATCH: {
      actions: enqueueActions(({ context, event, enqueue }) => {
        for (const { actor, event: e } of routeBatch(context, event.events)) enqueue.sendTo(actor, e);
      }),
    },
    "kernel.session": {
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
    "kernel.env": { actions: emit(({ event }) => ({ type: "kernel.environmentChanged" as const, path: event.path, env: event.env })) },
    "kernel.stopped": {
      actions: enqueueActions(({ context, event, enqueue }) => {
        const actor = context.kernels[event.path];
        if (actor) enqueue.stopChild(actor);
        const { [event.path]: _gone, ...kernels } = context.kernels;
        const sessionIndex = Object.fromEntries(Object.entries(context.sessionIndex).filter(([s, p]) => s !== event.sessionId && p !== event.path));
        enqueue.assign({ kernels, sessionIndex });
      }),
    },
    "cell.runStarted": { actions: emit(({ event }) => event) },
    "cell.output": { actions: emit(({ event }) => event) },
    "cell.outputs": { actions: emit(({ event }) => event) },
    "cell.executionCount": { actions: emit(({ event }) => event) },
    "cell.executionTime": { actions: emit(({ event }) => event) },
  },
});

export type KernelSupervisorActor = ActorRefFrom<typeof kernelSupervisorMachine>;
