/**
 * The `kernel` machine: one notebook's kernel. It connects (or adopts a running session), runs
 * cells and tracks each run from queued to running to its reply, interrupts, restarts and
 * disconnects. It reports to its parent, the kernel supervisor.
 */
import { errorText } from "../../errorText";
import { assign, enqueueActions, fromPromise, sendParent, setup } from "xstate";
import { commands, type CellOutput, type CommandResult, type ExecuteStatus, type ExecutionState, type JupyterKernel, type KernelError, type KernelInfo } from "../../bindings";
import { environmentOfInfo, environmentOfSpec, type KernelEnvironment } from "./environment";
import { widgetStore } from "../widgets/store";

export type CellRun = { startedAt: number; status: "queued" | "running" };

/** One output for one cell of a notebook. */
export type CellOutputItem = { cellId: string; output: CellOutput };
/** One output of a cell as it travels in a batch, with the request it answers. */
export type RoutedOutput = CellOutputItem & { parentMsgId: string };

export type KernelInput =
  | { path: string; mode: "start"; spec: JupyterKernel }
  | { path: string; mode: "reconnect"; kernel: KernelInfo };

export type KernelContext = {
  path: string;
  mode: "start" | "reconnect";
  spec: JupyterKernel | null;
  kernel: KernelInfo | null;
  env: KernelEnvironment | null;
  cells: Record<string, CellRun>;
  /** Cells whose reply overtook their execute_input (shell and iopub keep no order between them). */
  earlyReplies: Record<string, true>;
  lastError: string | null;
  /** Counts execute actors so each gets its own id. */
  runs: number;
};

export type KernelMachineEvent =
  | { type: "kernel.cellExecutionRequested"; cellId: string; code: string }
  | { type: "kernel.interruptRequested" }
  | { type: "kernel.restartRequested" }
  | { type: "kernel.stopRequested" }
  | { type: "RETRY" }
  | { type: "KERNEL_DIED" }
  | { type: "STATUS"; state: ExecutionState }
  | { type: "EXEC_INPUT"; cellId: string; executionCount: number }
  | { type: "EXEC_REPLY"; cellId: string; status: ExecuteStatus }
  /** The notebook was renamed or moved: its runs are reported under the new path. */
  | { type: "kernel.pathChanged"; path: string }
  | { type: "CELL_OUTPUT"; cellId: string; output: CellOutput; parentMsgId: string }
  /** Consecutive outputs of one frame, in arrival order: a flooding cell costs one event per frame. */
  | { type: "CELL_OUTPUTS"; outputs: RoutedOutput[] };

/** A failed binding answer becomes an error whose message is the record's details. */
export async function unwrap<T>(p: Promise<CommandResult<T, KernelError | string>>): Promise<T> {
  const r = await p;
  if (r.status === "ok") return r.data;
  throw new Error(typeof r.error === "string" ? r.error : r.error.details);
}

const now = () => performance.now();


/** The cell id carried in an execute actor's id, "exec:<n>:<cell id>". */
const cellOfRun = (actorId: string) => actorId.slice(actorId.indexOf(":", 5) + 1);

export const kernelMachine = setup({
  types: { context: {} as KernelContext, input: {} as KernelInput, events: {} as KernelMachineEvent },
  actors: {
    connect: fromPromise(async ({ input }: { input: KernelContext }) => {
      if (input.mode === "reconnect") return { kernel: input.kernel!, env: environmentOfInfo(input.kernel!) };
      const kernel = await unwrap(commands.connectKernel(input.spec!, input.path));
      return { kernel, env: environmentOfSpec(input.spec!) };
    }),
    execute: fromPromise(async ({ input }: { input: { sessionId: string; cellId: string; code: string } }) =>
      unwrap(commands.executeRequest(input.sessionId, input.cellId, input.code)),
    ),
    interrupt: fromPromise(async ({ input }: { input: { sessionId: string } }) => unwrap(commands.interruptKernel(input.sessionId))),
    restart: fromPromise(async ({ input }: { input: { sessionId: string } }) => unwrap(commands.restartKernel(input.sessionId))),
    disconnect: fromPromise(async ({ input }: { input: { sessionId: string | null } }) => {
      if (input.sessionId) await unwrap(commands.disconnectKernel(input.sessionId));
    }),
  },
  actions: {
    // Runs left without a reply (restart, death, a failed request) would show as queued forever.
    clearRuns: assign({ cells: () => ({}), earlyReplies: () => ({}) }),
    stopped: sendParent(({ context }) => ({ type: "kernel.stopped", path: context.path, sessionId: context.kernel?.session_id ?? null })),
    // A restarted kernel has none of its widgets left: their views say so instead of acting.
    dropWidgets: ({ context }) => {
      if (context.kernel) widgetStore.reset(context.kernel.session_id);
    },
    envGone: sendParent(({ context }) => ({ type: "kernel.env", path: context.path, env: null })),
  },
}).createMachine({
  id: "kernel",
  context: ({ input }) => ({
    path: input.path,
    mode: input.mode,
    spec: input.mode === "start" ? input.spec : null,
    kernel: input.mode === "reconnect" ? input.kernel : null,
    env: null,
    cells: {},
    earlyReplies: {},
    lastError: null,
    runs: 0,
  }),
  initial: "connecting",
  on: { "kernel.pathChanged": { actions: assign({ path: ({ event }) => event.path }) } },
  states: {
    connecting: {
      entry: assign({ lastError: null }),
      invoke: {
        src: "connect",
        input: ({ context }) => context,
        onDone: {
          target: "live",
          actions: [
            assign({ kernel: ({ event }) => event.output.kernel, env: ({ event }) => event.output.env }),
            sendParent(({ context }) => ({ type: "kernel.session", sessionId: context.kernel!.session_id, path: context.path })),
            sendParent(({ context }) => ({ type: "kernel.env", path: context.path, env: context.env })),
          ],
        },
        onError: { target: "failed", actions: assign({ lastError: ({ event }) => errorText(event.error) || "Kernel failed to start" }) },
      },
    },
    failed: {
      on: {
        RETRY: "connecting",
        // Lets the notebook choose a kernel again without restarting the application.
        "kernel.stopRequested": "stopped",
      },
    },
    dead: {
      entry: "clearRuns",
      on: {
        "kernel.restartRequested": "replacing",
        "kernel.stopRequested": "stopping",
      },
    },
    // The dead session is let go before a new one is connected for the same notebook.
    replacing: {
      entry: "dropWidgets",
      invoke: {
        src: "disconnect",
        input: ({ context }) => ({ sessionId: context.mode === "start" ? (context.kernel?.session_id ?? null) : null }),
        onDone: "connecting",
        onError: "connecting",
      },
    },
    live: {
      type: "parallel",
      on: {
        KERNEL_DIED: { target: "dead", actions: "envGone" },
        "kernel.stopRequested": "stopping",
        "kernel.cellExecutionRequested": {
          actions: enqueueActions(({ context, event, enqueue }) => {
            enqueue.sendParent({ type: "cell.runStarted", path: context.path, cellId: event.cellId });
            const { [event.cellId]: _stale, ...earlyReplies } = context.earlyReplies;
            enqueue.assign({
              cells: { ...context.cells, [event.cellId]: { startedAt: now(), status: "queued" } },
              earlyReplies,
              runs: context.runs + 1,
            });
            enqueue.spawnChild("execute", {
              id: `exec:${context.runs}:${event.cellId}`,
              input: { sessionId: context.kernel!.session_id, cellId: event.cellId, code: event.code },
            });
          }),
        },
        "xstate.error.actor.*": {
          actions: assign({
            cells: ({ context, event }) => {
              const cellId = cellOfRun((event as unknown as { actorId: string }).actorId);
              const { [cellId]: _dropped, ...rest } = context.cells;
              return rest;
            },
          }),
        },
        EXEC_INPUT: {
          actions: enqueueActions(({ context, event, enqueue }) => {
            enqueue.sendParent({ type: "cell.executionCount", path: context.path, cellId: event.cellId, count: event.executionCount });
            if (context.earlyReplies[event.cellId]) {
              // The run already ended: marking it running now would spin forever.
              const { [event.cellId]: _done, ...earlyReplies } = context.earlyReplies;
              enqueue.assign({ earlyReplies });
            } else {
              enqueue.assign({ cells: { ...context.cells, [event.cellId]: { startedAt: now(), status: "running" } } });
            }
          }),
        },
        CELL_OUTPUT: {
          actions: sendParent(({ context, event }) => ({ type: "cell.output", path: context.path, cellId: event.cellId, output: event.output })),
        },
        CELL_OUTPUTS: {
          actions: sendParent(({ context, event }) => ({
            type: "cell.outputs",
            path: context.path,
            outputs: event.outputs.map(({ cellId, output }) => ({ cellId, output })),
          })),
        },
        EXEC_REPLY: {
          actions: enqueueActions(({ context, event, enqueue }) => {
            const run = context.cells[event.cellId];
            if (run) {
              // A reply that overtook its execute_input still ends the run: it is timed from the request.
              const ms = now() - run.startedAt;
              enqueue.sendParent({ type: "cell.executionTime", path: context.path, cellId: event.cellId, ms, status: event.status });
            }
            if (run?.status === "queued") {
              // Its execute_input may still be on its way; when it comes, the run is over already.
              enqueue.assign({ earlyReplies: { ...context.earlyReplies, [event.cellId]: true } });
            }
            const { [event.cellId]: _dropped, ...rest } = context.cells;
            enqueue.assign({ cells: rest });
          }),
        },
      },
      states: {
        exec: {
          initial: "idle",
          states: {
            idle: { on: { STATUS: { guard: ({ event }) => ["busy", "starting", "restarting"].includes(event.state), target: "busy" } } },
            busy: { on: { STATUS: { guard: ({ event }) => event.state === "idle", target: "idle" } } },
          },
        },
        op: {
          initial: "none",
          states: {
            none: { on: { "kernel.interruptRequested": "interrupting", "kernel.restartRequested": "restarting" } },
            interrupting: {
              invoke: { src: "interrupt", input: ({ context }) => ({ sessionId: context.kernel!.session_id }), onDone: "none", onError: "none" },
            },
            restarting: {
              entry: ["clearRuns", "dropWidgets"],
              invoke: { src: "restart", input: ({ context }) => ({ sessionId: context.kernel!.session_id }), onDone: "none", onError: "none" },
            },
          },
        },
      },
    },
    stopping: {
      invoke: {
        src: "disconnect",
        input: ({ context }) => ({ sessionId: context.kernel?.session_id ?? null }),
        onDone: "stopped",
        onError: "stopped",
      },
    },
    stopped: { type: "final", entry: ["envGone", "stopped"] },
  },
});

export type KernelStatus = ExecutionState | "failed" | "disconnected";

/** The status a notebook shows for its kernel actor's snapshot. */
export function kernelStatus(snapshot: { matches: (s: never) => boolean; context: KernelContext } | undefined): KernelStatus {
  if (!snapshot) return "disconnected";
  const m = (s: unknown) => snapshot.matches(s as never);
  if (m("connecting") || m("replacing")) return "starting";
  if (m("failed")) return "failed";
  if (m("dead")) return "dead";
  if (m({ live: { op: "restarting" } })) return "restarting";
  if (m({ live: { exec: "busy" } })) return "busy";
  if (m({ live: { exec: "idle" } })) return "idle";
  return snapshot.context.kernel?.execution_state ?? "disconnected";
}
