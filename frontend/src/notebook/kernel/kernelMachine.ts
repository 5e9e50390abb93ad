/**
 * The `kernel` machine: one notebook's kernel. It connects (or adopts a running session), runs
 * cells and tracks each run from queued to running to its reply, interrupts, restarts and
 * disconnects. It hears its session's status and the start and reply of each run as the bindings
 * spell them; it tells the notebook's cells when a run starts and ends, and its parent, the kernel
 * supervisor, about its session.
 */
import { errorText } from "../../errorText";
import { assign, enqueueActions, fromPromise, sendParent, setup } from "xstate";
import {
  commands,
  type CommandResult,
  type ExecutionState,
  type JupyterKernel,
  type KernelError,
  type KernelFrontendEvent,
  type KernelInfo,
} from "../../bindings";
import { environmentOfInfo, environmentOfSpec, type KernelEnvironment } from "./environment";
import { widgetStore } from "../widgets/store";
import type { CellEvent, NotebookCells } from "../kernelCells";

/**
 * A cell's current run; `run` numbers its execute actor (-1 for a run this notebook did not ask for);
 * `more` counts the runs of the same cell asked for after it, which the kernel takes up after it.
 */
export type CellRun = { startedAt: number; status: "queued" | "running"; run: number; more: number };

/** The request ids of a cell's runs under way, each with the number of its execute actor. */
type CellRequests = Record<string, number>;

/** The kernel events a kernel actor hears: its session's status, and each run's start and reply. */
export type KernelLifecycleEvent =
  | Extract<KernelFrontendEvent, { type: "status_changed" }>
  | (CellEvent & { output: { type: "execute_input" | "execute_reply" } });

export type KernelInput = { path: string; notebooks: NotebookCells } & (
  { mode: "start"; spec: JupyterKernel } | { mode: "reconnect"; kernel: KernelInfo }
);

export type KernelContext = {
  path: string;
  /** The cells of the open notebooks, told when a run starts and ends. */
  notebooks: NotebookCells;
  mode: "start" | "reconnect";
  spec: JupyterKernel | null;
  kernel: KernelInfo | null;
  env: KernelEnvironment | null;
  cells: Record<string, CellRun>;
  /**
   * The requests of each cell in `cells` as the core answered them, kept as long as the cell's
   * runs are under way: what a run prints once a later run of its cell was asked for is not the
   * cell's any more.
   */
  requests: Record<string, CellRequests>;
  /** Cells whose reply overtook their execute_input (shell and iopub keep no order between them). */
  earlyReplies: Record<string, true>;
  lastError: string | null;
  /** Counts execute actors so each gets its own id. */
  runs: number;
  /**
   * Runs asked for while a dead kernel is replaced, started once the new session is live ("Restart
   * & Run All" asks for the restart and the runs at once); null while runs are dropped instead.
   */
  held: Array<{ cellId: string; code: string }> | null;
  /**
   * The notebook let its kernel go while a session was still being connected: the session is
   * disconnected as soon as it is there, or it would run on with no notebook to show it.
   */
  stopAsked: boolean;
  /**
   * The path that the start under way was asked for: closing the notebook cancels the start by it,
   * since the session has no id the notebook knows before the start answers.
   */
  startPath: string | null;
};

export type KernelMachineEvent =
  | { type: "kernel.cellExecutionRequested"; cellId: string; code: string }
  | { type: "kernel.interruptRequested" }
  | { type: "kernel.restartRequested" }
  | { type: "kernel.stopRequested" }
  | { type: "RETRY" }
  /** The notebook was renamed or moved: its runs are reported under the new path. */
  | { type: "kernel.pathChanged"; path: string }
  | KernelLifecycleEvent;

/** A failed binding answer becomes an error whose message is the record's details. */
export async function unwrap<T>(p: Promise<CommandResult<T, KernelError | string>>): Promise<T> {
  const r = await p;
  if (r.status === "ok") return r.data;
  throw new Error(typeof r.error === "string" ? r.error : r.error.details);
}

const now = () => performance.now();

const isDead = (event: KernelMachineEvent) => event.type === "status_changed" && event.execution_state === "dead";
const isBusy = (event: KernelMachineEvent) =>
  event.type === "status_changed" && ["busy", "starting", "restarting"].includes(event.execution_state);
const isIdle = (event: KernelMachineEvent) => event.type === "status_changed" && event.execution_state === "idle";
const runOf = (event: KernelMachineEvent, type: "execute_input" | "execute_reply") =>
  event.type === "cell_output" && event.output.type === type;

/**
 * Whether a cell event comes from a run of its cell that a later run of the same cell replaced: the
 * cell shows its latest run only. A request not answered yet is taken as the latest.
 */
export function ofReplacedRun(context: KernelContext, event: CellEvent): boolean {
  const run = context.requests[event.cell_id]?.[event.parent_msg_id];
  return run !== undefined && run < (context.cells[event.cell_id]?.run ?? run);
}

/** The cell's records with its runs and their requests gone. */
function withoutCell(context: KernelContext, cellId: string): Pick<KernelContext, "cells" | "requests"> {
  const { [cellId]: _run, ...cells } = context.cells;
  const { [cellId]: _requests, ...requests } = context.requests;
  return { cells, requests };
}

/** The run number and the cell id carried in an execute actor's id, "exec:<n>:<cell id>". */
const parseRunId = (actorId: string) => {
  const cut = actorId.indexOf(":", 5);
  return { run: Number(actorId.slice(5, cut)), cellId: actorId.slice(cut + 1) };
};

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
    interrupt: fromPromise(async ({ input }: { input: { sessionId: string } }) =>
      unwrap(commands.interruptKernel(input.sessionId)),
    ),
    restart: fromPromise(async ({ input }: { input: { sessionId: string } }) =>
      unwrap(commands.restartKernel(input.sessionId)),
    ),
    disconnect: fromPromise(async ({ input }: { input: { sessionId: string | null } }) => {
      if (input.sessionId) await unwrap(commands.disconnectKernel(input.sessionId));
    }),
    // The core ends a start under way when asked to disconnect its notebook's path; the start then
    // answers that it was cancelled. A start that has just ended is not found, and its session is
    // disconnected once its answer is in.
    cancelStart: fromPromise(async ({ input }: { input: { path: string } }) => {
      await commands.disconnectKernel(input.path).catch(() => undefined);
    }),
  },
  guards: {
    stopAsked: ({ context }) => context.stopAsked,
    executeAnswered: ({ event }) => (event as unknown as { actorId: string }).actorId.startsWith("exec:"),
  },
  actions: {
    dropFailedRun: enqueueActions(({ context, event, enqueue }) => {
      const { run, cellId } = parseRunId((event as unknown as { actorId: string }).actorId);
      if (context.cells[cellId]?.run === run) enqueue.assign(withoutCell(context, cellId));
    }),
    // The core answers a run's request with its id, which the kernel's events about the run carry
    // as their parent: kept while the cell's runs are under way, to tell its earlier runs' events.
    rememberRequest: assign({
      requests: ({ context, event }) => {
        const { actorId, output } = event as unknown as { actorId: string; output: string };
        const { run, cellId } = parseRunId(actorId);
        if (!context.cells[cellId]) return context.requests;
        return { ...context.requests, [cellId]: { ...context.requests[cellId], [output]: run } };
      },
    }),
    // Runs left without a reply (restart, death, a failed request) would show as queued forever.
    clearRuns: assign({ cells: () => ({}), requests: () => ({}), earlyReplies: () => ({}) }),
    hold: assign({
      held: ({ context, event }) =>
        event.type === "kernel.cellExecutionRequested"
          ? [...(context.held ?? []), { cellId: event.cellId, code: event.code }]
          : context.held,
    }),
    stopped: sendParent(({ context, self }) => ({
      type: "kernel.stopped",
      actorId: self.id,
      path: context.path,
      sessionId: context.kernel?.session_id ?? null,
    })),
    // A restarted kernel has none of its widgets left: their views say so instead of acting.
    dropWidgets: ({ context }) => {
      if (context.kernel) widgetStore.reset(context.kernel.session_id);
    },
    askStop: assign({ stopAsked: true, held: null }),
    // A kernel that never becomes ready would otherwise run on until the start's deadline.
    cancelStart: enqueueActions(({ context, enqueue }) => {
      if (context.mode === "start" && context.startPath !== null && !context.stopAsked)
        enqueue.spawnChild("cancelStart", { id: "cancel-start", input: { path: context.startPath } });
    }),
    // A run cut short by its kernel's end gets no reply: the cell shows it failed, and why, rather
    // than as though it had never run. Runs still queued had not begun, and just end.
    endRuns: ({ context }, params: { reason: string }) => {
      for (const [cellId, run] of Object.entries(context.cells)) {
        if (run.status === "running")
          context.notebooks.runEnded(context.path, cellId, now() - run.startedAt, "error", params.reason);
      }
    },
    envGone: sendParent(({ context, self }) => ({
      type: "kernel.env",
      actorId: self.id,
      path: context.path,
      env: null,
    })),
  },
}).createMachine({
  id: "kernel",
  context: ({ input }) => ({
    path: input.path,
    notebooks: input.notebooks,
    mode: input.mode,
    spec: input.mode === "start" ? input.spec : null,
    kernel: input.mode === "reconnect" ? input.kernel : null,
    env: null,
    cells: {},
    requests: {},
    earlyReplies: {},
    lastError: null,
    runs: 0,
    held: null,
    stopAsked: false,
    startPath: null,
  }),
  initial: "connecting",
  on: {
    "kernel.pathChanged": { actions: assign({ path: ({ event }) => event.path }) },
    // A run's request can fail in any state (its answer may come after the kernel died, or during a
    // restart): it only drops the cell's mark, and only while the mark is that run's: the cell may
    // have been run again since. Left unhandled, the failure would end this actor and its supervisor
    // with it. The invoked actors' own failures are handled by their states first.
    "xstate.error.actor.*": { actions: "dropFailedRun" },
    "xstate.done.actor.*": { guard: "executeAnswered", actions: "rememberRequest" },
  },
  states: {
    connecting: {
      entry: assign({ lastError: null, startPath: ({ context }) => context.path }),
      invoke: {
        src: "connect",
        input: ({ context }) => context,
        onDone: [
          {
            guard: "stopAsked",
            target: "stopping",
            actions: assign({ kernel: ({ event }) => event.output.kernel }),
          },
          {
            target: "live",
            actions: [
              assign({ kernel: ({ event }) => event.output.kernel, env: ({ event }) => event.output.env }),
              sendParent(({ context, self }) => ({
                type: "kernel.session",
                actorId: self.id,
                sessionId: context.kernel!.session_id,
                path: context.path,
              })),
              sendParent(({ context, self }) => ({
                type: "kernel.env",
                actorId: self.id,
                path: context.path,
                env: context.env,
              })),
              // Handled once in live, in the order they were asked for.
              enqueueActions(({ context, enqueue }) => {
                for (const run of context.held ?? []) enqueue.raise({ type: "kernel.cellExecutionRequested", ...run });
                enqueue.assign({ held: null });
              }),
            ],
          },
        ],
        onError: [
          { guard: "stopAsked", target: "stopped" },
          {
            target: "failed",
            actions: assign({
              lastError: ({ event }) => errorText(event.error) || "Kernel failed to start",
              held: null,
            }),
          },
        ],
      },
      on: {
        "kernel.cellExecutionRequested": { guard: ({ context }) => context.held !== null, actions: "hold" },
        "kernel.stopRequested": { actions: ["cancelStart", "askStop"] },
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
        "kernel.restartRequested": { target: "replacing", actions: assign({ held: () => [] }) },
        "kernel.stopRequested": "stopping",
      },
    },
    // The dead session is let go before a new one is connected for the same notebook.
    replacing: {
      entry: "dropWidgets",
      invoke: {
        src: "disconnect",
        input: ({ context }) => ({ sessionId: context.mode === "start" ? (context.kernel?.session_id ?? null) : null }),
        onDone: [{ guard: "stopAsked", target: "stopped" }, "connecting"],
        onError: [{ guard: "stopAsked", target: "stopped" }, "connecting"],
      },
      on: { "kernel.cellExecutionRequested": { actions: "hold" }, "kernel.stopRequested": { actions: "askStop" } },
    },
    live: {
      type: "parallel",
      on: {
        status_changed: {
          guard: ({ event }) => isDead(event),
          target: "dead",
          actions: ["envGone", { type: "endRuns", params: { reason: "Kernel died" } }],
        },
        "kernel.stopRequested": {
          target: "stopping",
          actions: [{ type: "endRuns", params: { reason: "Kernel disconnected" } }, "clearRuns"],
        },
        "kernel.cellExecutionRequested": {
          actions: enqueueActions(({ context, event, enqueue }) => {
            enqueue(() => context.notebooks.runStarted(context.path, event.cellId));
            const before = context.cells[event.cellId];
            const { [event.cellId]: _stale, ...earlyReplies } = context.earlyReplies;
            enqueue.assign({
              // A cell run again before its run ended stays marked until the last of its runs ends.
              cells: {
                ...context.cells,
                [event.cellId]: before
                  ? { ...before, run: context.runs, more: before.more + 1 }
                  : { startedAt: now(), status: "queued", run: context.runs, more: 0 },
              },
              earlyReplies: before ? context.earlyReplies : earlyReplies,
              runs: context.runs + 1,
            });
            enqueue.spawnChild("execute", {
              id: `exec:${context.runs}:${event.cellId}`,
              input: { sessionId: context.kernel!.session_id, cellId: event.cellId, code: event.code },
            });
          }),
        },
        cell_output: [
          {
            guard: ({ event }) => runOf(event, "execute_input"),
            actions: enqueueActions(({ context, event, enqueue }) => {
              const cellId = (event as CellEvent).cell_id;
              if (context.earlyReplies[cellId]) {
                // The run already ended: marking it running now would spin forever.
                const { [cellId]: _done, ...earlyReplies } = context.earlyReplies;
                enqueue.assign({ earlyReplies });
              } else {
                const { run, more } = context.cells[cellId] ?? { run: -1, more: 0 };
                enqueue.assign({
                  cells: { ...context.cells, [cellId]: { startedAt: now(), status: "running", run, more } },
                });
              }
            }),
          },
          {
            guard: ({ event }) => runOf(event, "execute_reply"),
            actions: enqueueActions(({ context, event, enqueue }) => {
              const { cell_id: cellId, output } = event as CellEvent;
              const run = context.cells[cellId];
              // A run the kernel dropped unstarted (behind an error or an interrupt) took no time: the
              // cell shows no duration, as before it was run.
              const dropped = run?.status === "queued" && output.type === "execute_reply" && output.status === "abort";
              if (run && output.type === "execute_reply" && !dropped) {
                // A reply that overtook its execute_input still ends the run: it is timed from the request.
                const ms = now() - run.startedAt;
                enqueue(() => context.notebooks.runEnded(context.path, cellId, ms, output.status));
              }
              if (run?.status === "queued") {
                // Its execute_input may still be on its way; when it comes, the run is over already.
                enqueue.assign({ earlyReplies: { ...context.earlyReplies, [cellId]: true } });
              }
              enqueue.assign(
                run?.more
                  ? {
                      cells: {
                        ...context.cells,
                        [cellId]: { ...run, startedAt: now(), status: "queued", more: run.more - 1 },
                      },
                    }
                  : withoutCell(context, cellId),
              );
            }),
          },
        ],
      },
      states: {
        exec: {
          initial: "idle",
          states: {
            idle: { on: { status_changed: { guard: ({ event }) => isBusy(event), target: "busy" } } },
            busy: { on: { status_changed: { guard: ({ event }) => isIdle(event), target: "idle" } } },
          },
        },
        op: {
          initial: "none",
          states: {
            none: { on: { "kernel.interruptRequested": "interrupting", "kernel.restartRequested": "restarting" } },
            interrupting: {
              invoke: {
                src: "interrupt",
                input: ({ context }) => ({ sessionId: context.kernel!.session_id }),
                onDone: "none",
                onError: "none",
              },
            },
            restarting: {
              // The restart kills the kernel under a running cell, which gets no reply: it ends
              // failed, as a death ends it. Restart & Clear empties its outputs, not this mark.
              entry: [{ type: "endRuns", params: { reason: "Kernel restarted" } }, "clearRuns", "dropWidgets"],
              invoke: {
                src: "restart",
                input: ({ context }) => ({ sessionId: context.kernel!.session_id }),
                onDone: "none",
                // The old kernel was killed and none came back: showing Idle would hide that every
                // run from here on goes nowhere. Dead can be restarted, with a session of its own.
                onError: {
                  target: "#kernel.dead",
                  actions: [
                    "envGone",
                    assign({ lastError: ({ event }) => errorText(event.error) || "Kernel failed to restart" }),
                  ],
                },
              },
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
export function kernelStatus(
  snapshot: { matches: (s: never) => boolean; context: KernelContext } | undefined,
): KernelStatus {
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
