import { describe, expect, it, vi } from "vitest";
import { createActor, fromPromise, waitFor } from "xstate";
import type {
  CellOutput,
  ExecutionState,
  JupyterKernel,
  KernelFrontendEvent,
  KernelInfo,
  RuntimeEnvironment,
} from "../../bindings";
import { kernelMachine, kernelStatus, type KernelContext } from "./kernelMachine";
import {
  deliverKernelEvents,
  kernelSupervisorMachine,
  routeKernelEvents,
  type Delivery,
  type SupervisorEmitted,
  type SupervisorEvent,
} from "./supervisorMachine";
import type { NotebookCells } from "../kernelCells";
import { defaultEnvironmentPath, environmentOfSpec } from "./environment";
import { createWidgetStore, widgetStore } from "../widgets/store";
import { kernelFacts, sameFacts } from "./useKernel";
import { BADGE } from "./KernelStatusBadge";
import { offersScanning } from "./KernelToolbar";
import { followHeld } from "./statusHold";
import { notebookCommands } from "../view/NotebookCommands";
import type { NotebookRuntime } from "../notebookRuntime";

const spec: JupyterKernel = {
  name: "python3",
  display_name: "Python 3",
  language: "python",
  argv: ["/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"],
  spec_dir: "/usr/share/jupyter/kernels/python3",
  source: "registered",
  installer: "unknown",
  environment: null,
};

const info = (session: string): KernelInfo => ({
  session_id: session,
  name: "python3",
  display_name: "Python 3",
  language: "python",
  execution_state: "idle",
  notebook_path: "/nb.ipynb",
  working_dir: "/",
});

/** What the notebook's cells were told, one record per step. */
type Told =
  | SupervisorEmitted
  | { type: "cell.runStarted"; path: string; cellId: string }
  | { type: "cell.output"; path: string; cellId: string; output: unknown }
  | { type: "cell.outputs"; path: string; outputs: Array<{ cellId: string; output: unknown }> }
  | { type: "cell.executionCount"; path: string; cellId: string; count: number }
  | { type: "cell.executionTime"; path: string; cellId: string; ms: number; status: string; reason?: string };

/** Cells that write down what they are told: a count as its own record, a write of one output or of several. */
function recordingCells(told: Told[]): NotebookCells {
  return {
    runStarted: (path, cellId) => told.push({ type: "cell.runStarted", path, cellId }),
    write(path, events) {
      let outputs: Array<{ cellId: string; output: unknown }> = [];
      const flush = () => {
        if (outputs.length === 1) told.push({ type: "cell.output", path, ...outputs[0] });
        else if (outputs.length > 1) told.push({ type: "cell.outputs", path, outputs });
        outputs = [];
      };
      for (const { cell_id: cellId, output } of events) {
        if (output.type === "execute_input") {
          flush();
          told.push({ type: "cell.executionCount", path, cellId, count: output.execution_count });
        } else if (output.type !== "execute_reply") outputs.push({ cellId, output });
      }
      flush();
    },
    runEnded: (path, cellId, ms, status, reason) =>
      told.push({ type: "cell.executionTime", path, cellId, ms, status, ...(reason === undefined ? {} : { reason }) }),
  };
}

/** A supervisor whose kernel actors talk to scripted command answers instead of the core. */
function harness(
  opts: {
    connectFails?: string;
    /** Awaited before each connect answers or fails. */
    connectAnswer?: Promise<void>;
    /** Awaited by the connects, in the order they are made (a rejection fails it); past their end, `connectAnswer`. */
    connectAnswers?: Array<Promise<void>>;
    restartFails?: string;
    /** Awaited before each restart answers. */
    restartAnswer?: Promise<void>;
    executeFails?: boolean;
    executeAnswer?: Promise<void>;
    /** Answers of the execute requests, in the order they are made; past their end, `executeAnswer`. */
    executeAnswers?: Array<Promise<void>>;
    path?: string;
    /** What the core does when a start is cancelled (it answers the start that it was). */
    onCancelStart?: () => void;
  } = {},
) {
  const path = opts.path ?? "/nb.ipynb";
  const calls: string[] = [];
  let sessions = 0;
  let requests = 0;
  const never = () => new Promise<never>(() => {});
  const kernel = kernelMachine.provide({
    actors: {
      connect: fromPromise(async ({ input }: { input: KernelContext }) => {
        calls.push("connect");
        await (opts.connectAnswers?.shift() ?? opts.connectAnswer);
        if (opts.connectFails !== undefined) throw new Error(opts.connectFails);
        return { kernel: info(`s${++sessions}`), env: environmentOfSpec(input.spec!) };
      }),
      execute: fromPromise(async ({ input }: { input: { sessionId: string; cellId: string; code: string } }) => {
        calls.push(`execute ${input.cellId}`);
        if (opts.executeFails) throw new Error("ExecutionFailed");
        const id = `m${++requests}`;
        await (opts.executeAnswers?.shift() ?? opts.executeAnswer);
        return id;
      }),
      interrupt: fromPromise(async (): Promise<null> => {
        calls.push("interrupt");
        return never();
      }),
      restart: fromPromise(async () => {
        calls.push("restart");
        await opts.restartAnswer;
        if (opts.restartFails !== undefined) throw new Error(opts.restartFails);
        return null;
      }),
      disconnect: fromPromise(async ({ input }: { input: { sessionId: string | null } }) => {
        calls.push(`disconnect ${input.sessionId}`);
      }),
      cancelStart: fromPromise(async ({ input }: { input: { path: string } }) => {
        calls.push(`cancel start ${input.path}`);
        opts.onCancelStart?.();
      }),
    },
  });
  const emitted: Told[] = [];
  const sup = createActor(kernelSupervisorMachine.provide({ actors: { kernel } }), {
    input: { notebooks: recordingCells(emitted) },
  });
  sup.on("*", (e) => emitted.push(e as SupervisorEmitted));
  sup.start();
  const actor = () => sup.getSnapshot().context.kernels[path];
  const iopub = (event: KernelFrontendEvent) => deliverKernelEvents(sup, [event]);
  const output = (
    session: string,
    cellId: string,
    out: Extract<KernelFrontendEvent, { type: "cell_output" }>["output"],
  ) => iopub({ type: "cell_output", session_id: session, cell_id: cellId, parent_msg_id: "p", output: out });
  const attach = async () => {
    sup.send({ type: "kernel.attachRequested", path, spec });
    await waitFor(actor(), (s) => !s.matches("connecting"));
  };
  return { sup, calls, emitted, actor, iopub, output, attach };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** A delivery in words: where it goes and what it carries. */
const describeDelivery = (d: Delivery) =>
  "cells" in d
    ? `cells ${d.cells.map((e) => `${e.cell_id}:${e.output.type === "stream" ? e.output.text : e.output.type}`).join(",")}`
    : `kernel ${d.event.type === "cell_output" ? d.event.output.type : d.event.type}`;

describe("kernel event routing", () => {
  it.each<[KernelFrontendEvent, string[]]>([
    [{ type: "status_changed", session_id: "s1", execution_state: "dead" }, ["kernel status_changed"]],
    [{ type: "status_changed", session_id: "s1", execution_state: "busy" }, ["kernel status_changed"]],
    // The kernel is idle already: its actor has nothing to do with another idle.
    [{ type: "status_changed", session_id: "s1", execution_state: "idle" }, []],
    [
      {
        type: "cell_output",
        session_id: "s1",
        cell_id: "c",
        parent_msg_id: "p",
        output: { type: "execute_input", code: "", execution_count: 1 },
      },
      ["cells c:execute_input", "kernel execute_input"],
    ],
    [
      {
        type: "cell_output",
        session_id: "s1",
        cell_id: "c",
        parent_msg_id: "p",
        output: { type: "execute_reply", status: "ok", execution_count: 1 },
      },
      ["cells c:execute_reply", "kernel execute_reply"],
    ],
    [
      {
        type: "cell_output",
        session_id: "s1",
        cell_id: "c",
        parent_msg_id: "p",
        output: { type: "clear_output", wait: true },
      },
      ["cells c:clear_output"],
    ],
    [{ type: "unhandled_message", session_id: "s1", channel: null, msg_type: "x", content: null }, []],
  ])("%j", async (event, deliveries) => {
    const h = harness();
    await h.attach();
    expect(routeKernelEvents(h.sup.getSnapshot().context, [event]).map(describeDelivery)).toEqual(deliveries);
  });
});

describe("kernel event batches", () => {
  const out = (session: string, cell: string, text: string): KernelFrontendEvent => ({
    type: "cell_output",
    session_id: session,
    cell_id: cell,
    parent_msg_id: "p",
    output: { type: "stream", name: "stdout", text },
  });
  const input = (cell: string): KernelFrontendEvent => ({
    type: "cell_output",
    session_id: "s1",
    cell_id: cell,
    parent_msg_id: "p",
    output: { type: "execute_input", code: "", execution_count: 1 },
  });
  const reply = (cell: string): KernelFrontendEvent => ({
    type: "cell_output",
    session_id: "s1",
    cell_id: cell,
    parent_msg_id: "p",
    output: { type: "execute_reply", status: "ok", execution_count: 1 },
  });

  it.each<[string, KernelFrontendEvent[], string[]]>([
    [
      "outputs in a row travel together",
      [out("s1", "a", "1"), out("s1", "a", "2"), out("s1", "b", "3")],
      ["cells a:1,a:2,b:3"],
    ],
    [
      "other events keep their place between runs of outputs",
      [
        input("a"),
        out("s1", "a", "1"),
        { type: "status_changed", session_id: "s1", execution_state: "busy" },
        out("s1", "a", "2"),
        reply("a"),
      ],
      [
        "cells a:execute_input",
        "kernel execute_input",
        "cells a:1",
        "kernel status_changed",
        "cells a:2,a:execute_reply",
        "kernel execute_reply",
      ],
    ],
    [
      "events of unknown sessions and widget events drop out without splitting a run",
      [
        out("s1", "a", "1"),
        out("zz", "a", "x"),
        { type: "comm", session_id: "s1", comm: { type: "close", comm_id: "c", data: {} } },
        out("s1", "a", "2"),
      ],
      ["cells a:1,a:2"],
    ],
    ["an empty batch", [], []],
  ])("%s", async (_name, events, expected) => {
    const h = harness();
    await h.attach();
    const routed = routeKernelEvents(h.sup.getSnapshot().context, events);
    expect(routed.every((r) => r.path === "/nb.ipynb" && ("cells" in r || r.actor === h.actor()))).toBe(true);
    expect(routed.map(describeDelivery)).toEqual(expected);
  });

  it("the runs of a session being restarted reach no cell; the new kernel's do", async () => {
    let restarted!: () => void;
    const h = harness({ restartAnswer: new Promise<void>((ok) => (restarted = ok)) });
    await h.attach();
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    const late = [input("a"), out("s1", "a", "late"), reply("a")];
    const busy: KernelFrontendEvent = { type: "status_changed", session_id: "s1", execution_state: "busy" };
    expect(routeKernelEvents(h.sup.getSnapshot().context, [...late, busy]).map(describeDelivery)).toEqual([
      "kernel status_changed",
    ]);
    restarted();
    await waitFor(h.actor(), (s) => s.matches({ live: { op: "none" } }));
    expect(routeKernelEvents(h.sup.getSnapshot().context, late).map(describeDelivery)).toEqual([
      "cells a:execute_input",
      "kernel execute_input",
      "cells a:late,a:execute_reply",
      "kernel execute_reply",
    ]);
  });

  it("a batch reaches the notebook in order and leaves the supervisor's snapshot as it was", async () => {
    const h = harness();
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    const before = h.sup.getSnapshot();
    const flood = Array.from({ length: 1000 }, (_, i) => out("s1", "a", `${i}\n`));
    deliverKernelEvents(h.sup, [input("a"), ...flood, reply("a")]);
    const cellEvents = h.emitted.filter((e) => e.type.startsWith("cell."));
    expect(cellEvents.map((e) => e.type)).toEqual([
      "cell.runStarted",
      "cell.executionCount",
      "cell.outputs",
      "cell.executionTime",
    ]);
    const batch = cellEvents[2] as Extract<Told, { type: "cell.outputs" }>;
    expect(batch.path).toBe("/nb.ipynb");
    expect(batch.outputs.map((o) => (o.output as { text: string }).text)).toEqual(
      flood.map((e) => (e as { output: { text: string } }).output.text),
    );
    expect(batch.outputs.every((o) => o.cellId === "a")).toBe(true);
    // Outputs change no machine state, so nothing that watches the supervisor's snapshot is woken for them.
    const settled = h.sup.getSnapshot();
    deliverKernelEvents(h.sup, flood);
    expect(h.sup.getSnapshot()).toBe(settled);
    expect(settled.context).toBe(before.context);
  });
});

describe("a cell run again while it runs", () => {
  const event = (parent: string, output: CellOutput): KernelFrontendEvent => ({
    type: "cell_output",
    session_id: "s1",
    cell_id: "a",
    parent_msg_id: parent,
    output,
  });
  const print = (parent: string, text: string) => event(parent, { type: "stream", name: "stdout", text });
  const input = (parent: string, count: number) =>
    event(parent, { type: "execute_input", code: "", execution_count: count });
  const reply = (parent: string, count: number) =>
    event(parent, { type: "execute_reply", status: "ok", execution_count: count });
  const clear = (parent: string) => event(parent, { type: "clear_output", wait: false });
  const started = [input("m1", 1), print("m1", "a0")];
  /** What the cell was told, in words. */
  const said = (told: Told) => {
    if (told.type === "cell.output") return `show ${(told.output as { text?: string }).text ?? told.output}`;
    if (told.type === "cell.outputs")
      return `show ${told.outputs.map((o) => (o.output as { text?: string; type: string }).text ?? (o.output as { type: string }).type).join(",")}`;
    if (told.type === "cell.executionCount") return `count ${told.count}`;
    if (told.type === "cell.executionTime") return `ended ${told.status}`;
    return told.type;
  };

  // The first run (request m1) is asked for and answered, and the events before the second
  // run (m2) is asked for arrive; then the batch arrives. What the cell is told from the second
  // request on, and the cell's mark after the batch.
  it.each<[string, KernelFrontendEvent[], KernelFrontendEvent[], { answered: boolean }, string[], string | undefined]>([
    [
      "what the first run prints or clears after the second was asked for reaches no cell; its reply keeps the mark",
      started,
      [print("m1", "a1"), clear("m1"), print("m1", "a2"), reply("m1", 1)],
      { answered: true },
      ["cell.runStarted", "ended ok"],
      "queued",
    ],
    [
      "the second run's count and outputs replace the first's; its reply ends the mark",
      started,
      [print("m1", "a1"), reply("m1", 1), input("m2", 2), print("m2", "b0"), print("m2", "b1"), reply("m2", 2)],
      { answered: true },
      ["cell.runStarted", "ended ok", "count 2", "show b0,b1", "ended ok"],
      undefined,
    ],
    [
      "the first run's output overtaken by its reply still reaches no cell",
      started,
      [reply("m1", 1), print("m1", "a4"), input("m2", 2), print("m2", "b0")],
      { answered: true },
      ["cell.runStarted", "ended ok", "count 2", "show b0"],
      "running",
    ],
    [
      "both runs queued behind another cell: the first run's count does not show either",
      [],
      [input("m1", 1), print("m1", "a0"), reply("m1", 1), input("m2", 2), print("m2", "b0")],
      { answered: true },
      ["cell.runStarted", "ended ok", "count 2", "show b0"],
      "running",
    ],
    [
      "the second run's outputs before its request is answered reach the cell",
      started,
      [print("m1", "a1"), reply("m1", 1), input("m2", 2), print("m2", "b0")],
      { answered: false },
      ["cell.runStarted", "ended ok", "count 2", "show b0"],
      "running",
    ],
  ])("%s", async (_name, before, batch, { answered }, told, mark) => {
    const h = harness({ executeAnswers: [Promise.resolve(), answered ? Promise.resolve() : new Promise(() => {})] });
    await h.attach();
    const run = () => h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    run();
    await flush();
    deliverKernelEvents(h.sup, before);
    const from = h.emitted.length;
    run();
    await flush();
    deliverKernelEvents(h.sup, batch);
    expect(h.emitted.slice(from).map(said)).toEqual(told);
    expect(h.actor().getSnapshot().context.cells.a?.status).toBe(mark);
  });

  it("an Output widget still captures what the first run prints; a later run of the cell forgets the first's request", async () => {
    widgetStore.reset();
    const h = harness();
    await h.attach();
    const run = () => h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    run();
    await flush();
    deliverKernelEvents(h.sup, [
      ...started,
      {
        type: "comm",
        session_id: "s1",
        comm: {
          type: "open",
          comm_id: "out",
          target_name: "jupyter.widget",
          data: { state: { _model_name: "OutputModel", msg_id: "m1", outputs: [] } },
          buffers: [],
        },
      },
    ]);
    run();
    await flush();
    const from = h.emitted.length;
    deliverKernelEvents(h.sup, [print("m1", "inside"), reply("m1", 1), input("m2", 2), reply("m2", 2)]);
    expect(widgetStore.model("out")?.capturedOutputs?.map((o) => (o as { text: string }).text)).toEqual(["inside"]);
    expect(h.emitted.slice(from).map(said)).toEqual(["ended ok", "count 2", "ended ok"]);
    expect(h.actor().getSnapshot().context.requests).toEqual({});
    widgetStore.reset();
  });
});

describe("a frame's statuses", () => {
  const status =
    (state: ExecutionState) =>
    (session: string): KernelFrontendEvent => ({ type: "status_changed", session_id: session, execution_state: state });
  const [busy, idle, dead, starting] = (["busy", "idle", "dead", "starting"] as const).map(status);
  const input: KernelFrontendEvent = {
    type: "cell_output",
    session_id: "s1",
    cell_id: "a",
    parent_msg_id: "p",
    output: { type: "execute_input", code: "", execution_count: 1 },
  };

  /** Per notebook: what its kernel actor heard, each status its views were woken to draw, and the badge it ends with. */
  type Ends = { heard: string[]; drawn: string[]; badge: string };
  const untouched: Ends = { heard: [], drawn: [], badge: "Idle" };

  // A frame, what each notebook ends with, and the events of the frames before it.
  it.each<[string, KernelFrontendEvent[], Record<string, Ends>, KernelFrontendEvent[]?]>([
    [
      "busy, idle, busy, idle of one session end idle without a redraw; another session's status stays its own",
      [busy("s1"), idle("s1"), busy("s2"), busy("s1"), idle("s1")],
      {
        "/a.ipynb": { heard: [], drawn: [], badge: "Idle" },
        "/b.ipynb": { heard: ["busy"], drawn: ["busy"], badge: "Busy" },
      },
    ],
    [
      "a frame that ends busy shows busy",
      [busy("s1"), idle("s1"), busy("s1"), idle("s2")],
      {
        "/a.ipynb": { heard: ["busy"], drawn: ["busy"], badge: "Busy" },
        "/b.ipynb": { heard: [], drawn: [], badge: "Idle" },
      },
    ],
    [
      "a kernel that was busy hears the idle that ends it",
      [idle("s1"), busy("s2"), idle("s2")],
      {
        "/a.ipynb": { heard: ["idle"], drawn: ["idle"], badge: "Idle" },
        "/b.ipynb": { heard: [], drawn: [], badge: "Idle" },
      },
      [busy("s1")],
    ],
    [
      "a run's start keeps its place among the statuses",
      [busy("s1"), input, idle("s1")],
      { "/a.ipynb": { heard: ["execute_input"], drawn: [], badge: "Idle" }, "/b.ipynb": untouched },
    ],
    [
      "a death is kept; what follows it changes nothing, as before",
      [busy("s1"), dead("s1"), starting("s1"), idle("s1")],
      { "/a.ipynb": { heard: ["dead"], drawn: ["dead"], badge: "Dead" }, "/b.ipynb": untouched },
    ],
  ])("%s", async (_name, frame, ends, earlier = []) => {
    const h = harness({ path: "/a.ipynb" });
    await h.attach();
    h.sup.send({ type: "kernel.attachRequested", path: "/b.ipynb", spec });
    await waitFor(h.sup.getSnapshot().context.kernels["/b.ipynb"], (s) => s.matches("live"));
    deliverKernelEvents(h.sup, earlier);
    const { kernels } = h.sup.getSnapshot().context;
    const heard = routeKernelEvents(h.sup.getSnapshot().context, frame).flatMap((d) =>
      "event" in d
        ? [[d.path, d.event.type === "status_changed" ? d.event.execution_state : d.event.output.type] as const]
        : [],
    );
    const drawn: Record<string, string[]> = {};
    for (const [path, actor] of Object.entries(kernels)) {
      drawn[path] = [];
      let last = kernelStatus(actor.getSnapshot());
      actor.subscribe((s) => {
        if (kernelStatus(s) !== last) drawn[path].push((last = kernelStatus(s)));
      });
    }
    deliverKernelEvents(h.sup, frame);
    const got = Object.fromEntries(
      Object.entries(kernels).map(([path, actor]) => [
        path,
        {
          heard: heard.filter(([p]) => p === path).map(([, what]) => what),
          drawn: drawn[path],
          badge: BADGE[kernelStatus(actor.getSnapshot())].label,
        },
      ]),
    );
    expect(got).toEqual(ends);
  });
});

describe("kernel machine", () => {
  it("connects, runs three cells from queued through running to their durations", async () => {
    const h = await (async () => {
      const h = harness();
      await h.attach();
      return h;
    })();
    expect(kernelStatus(h.actor().getSnapshot())).toBe("idle");
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({ s1: "/nb.ipynb" });
    expect(h.emitted).toContainEqual({
      type: "kernel.environmentChanged",
      path: "/nb.ipynb",
      env: expect.objectContaining({ pythonPath: "/usr/bin/python3" }),
    });
    for (const c of ["a", "b", "c"])
      h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: c, code: "1" });
    const cells = () => h.actor().getSnapshot().context.cells;
    expect(Object.values(cells()).map((r) => r.status)).toEqual(["queued", "queued", "queued"]);
    await flush();
    expect(h.calls).toEqual(["connect", "execute a", "execute b", "execute c"]);

    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "busy" });
    expect(kernelStatus(h.actor().getSnapshot())).toBe("busy");
    h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 7 });
    expect(cells().a.status).toBe("running");
    h.output("s1", "a", { type: "stream", name: "stdout", text: "hi" });
    h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 7 });
    expect(cells().a).toBeUndefined();
    // A reply that overtook its cell's execute_input still ends the run with a duration.
    h.output("s1", "b", { type: "execute_reply", status: "ok", execution_count: 8 });
    expect(cells().b).toBeUndefined();
    // Its execute_input, overtaken by the reply, sets the count but does not mark the cell running.
    h.output("s1", "b", { type: "execute_input", code: "1", execution_count: 8 });
    expect(cells().b).toBeUndefined();

    const types = h.emitted
      .filter((e) => e.type.startsWith("cell."))
      .map((e) => `${e.type} ${"cellId" in e ? e.cellId : ""}`);
    expect(types).toEqual([
      "cell.runStarted a",
      "cell.runStarted b",
      "cell.runStarted c",
      "cell.executionCount a",
      "cell.output a",
      "cell.executionTime a",
      "cell.executionTime b",
      "cell.executionCount b",
    ]);
  });

  it.each<[string, Array<"input" | "output" | "reply" | "answer">]>([
    ["in the usual order", ["answer", "input", "output", "reply"]],
    ["with the events before the request's answer", ["input", "output", "reply", "answer"]],
    ["with the reply before the execute_input and the answer last", ["output", "reply", "input", "answer"]],
  ])("a cell ends with its outputs, count and duration %s", async (_name, order) => {
    let answer!: () => void;
    const h = harness({ executeAnswer: new Promise<void>((done) => (answer = done)) });
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "print(1)" });
    for (const step of order) {
      if (step === "answer") {
        answer();
        await flush();
      } else if (step === "input") h.output("s1", "a", { type: "execute_input", code: "print(1)", execution_count: 4 });
      else if (step === "output") h.output("s1", "a", { type: "stream", name: "stdout", text: "1\n" });
      else h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 4 });
    }
    const ofCell = h.emitted.filter((e) => e.type.startsWith("cell.") && "cellId" in e && e.cellId === "a");
    expect(ofCell).toContainEqual(
      expect.objectContaining({ type: "cell.output", output: { type: "stream", name: "stdout", text: "1\n" } }),
    );
    expect(ofCell).toContainEqual(expect.objectContaining({ type: "cell.executionCount", count: 4 }));
    expect(ofCell).toContainEqual(
      expect.objectContaining({ type: "cell.executionTime", status: "ok", ms: expect.any(Number) }),
    );
    expect(h.actor().getSnapshot().context.cells).toEqual({});
  });

  it.each(["error", "abort"] as const)("a reply with status %s reports the run as failed", async (status) => {
    const h = harness();
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1/0" });
    h.output("s1", "a", { type: "execute_input", code: "1/0", execution_count: 1 });
    h.output("s1", "a", { type: "execute_reply", status, execution_count: 1 });
    expect(h.emitted.at(-1)).toMatchObject({ type: "cell.executionTime", cellId: "a", status });
  });

  it("a cell run again while it runs stays marked until its second run ends", async () => {
    const h = harness();
    await h.attach();
    const run = () => h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    const mark = () => h.actor().getSnapshot().context.cells.a?.status;
    const times = () => h.emitted.filter((e) => e.type === "cell.executionTime").length;
    run();
    h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 1 });
    run();
    expect([mark(), times()]).toEqual(["running", 0]);
    h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 1 });
    expect([mark(), times()]).toEqual(["queued", 1]);
    h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 2 });
    expect([mark(), times()]).toEqual(["running", 1]);
    h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 2 });
    expect([mark(), times()]).toEqual([undefined, 2]);
  });

  it("a run the kernel dropped before it started ends with no duration; the next one is timed", async () => {
    const h = harness();
    await h.attach();
    for (const cellId of ["a", "b"])
      h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId, code: "1" });
    h.output("s1", "b", { type: "execute_reply", status: "abort", execution_count: 1 });
    expect(h.actor().getSnapshot().context.cells.b).toBeUndefined();
    h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 1 });
    expect(h.emitted.filter((e) => e.type === "cell.executionTime")).toEqual([
      expect.objectContaining({ cellId: "a", status: "ok" }),
    ]);
  });

  it.each<[string, string, string, string]>([
    ["the notebook", "/w/nb.ipynb", "/w/renamed.ipynb", "/w/renamed.ipynb"],
    ["a folder above it", "/w", "/moved", "/moved/nb.ipynb"],
  ])("a session follows a rename of %s: its runs report the new path", async (_name, from, to, now) => {
    const h = harness({ path: "/w/nb.ipynb" });
    await h.attach();
    h.sup.send({ type: "kernel.pathsMoved", from, to });
    const kernels = h.sup.getSnapshot().context.kernels;
    expect(Object.keys(kernels)).toEqual([now]);
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({ s1: now });
    h.sup.send({ type: "kernel.cellExecutionRequested", path: now, cellId: "a", code: "1" });
    h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 1 });
    h.output("s1", "a", { type: "stream", name: "stdout", text: "x" });
    h.output("s1", "a", { type: "execute_reply", status: "ok", execution_count: 1 });
    const paths = h.emitted.filter((e) => e.type.startsWith("cell.")).map((e) => ("path" in e ? e.path : null));
    expect(paths.length).toBe(4);
    expect(new Set(paths)).toEqual(new Set([now]));
  });

  it("a notebook opened at a renamed notebook's old path gets a kernel of its own; both end with the supervisor", async () => {
    const h = harness({ path: "/w/nb.ipynb" });
    await h.attach();
    h.sup.send({ type: "kernel.pathsMoved", from: "/w/nb.ipynb", to: "/w/renamed.ipynb" });
    await h.attach();
    const { kernels } = h.sup.getSnapshot().context;
    expect(Object.keys(kernels).sort()).toEqual(["/w/nb.ipynb", "/w/renamed.ipynb"]);
    h.sup.stop();
    expect(Object.values(kernels).map((k) => k.getSnapshot().status)).toEqual(["stopped", "stopped"]);
  });

  it("drops runs while connecting and events of unknown sessions", async () => {
    const h = harness();
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    expect(h.actor().getSnapshot().context.cells).toEqual({});
    await waitFor(h.actor(), (s) => s.matches("live"));
    h.output("other", "a", { type: "stream", name: "stdout", text: "x" });
    h.iopub({ type: "comm", session_id: "s1", comm: { type: "close", comm_id: "c", data: {} } });
    expect(h.emitted.some((e) => e.type === "cell.output" || e.type === "cell.runStarted")).toBe(false);
  });

  it("goes dead, clears its marks and environment, and restarts with a new session", async () => {
    const h = harness();
    await h.attach();
    h.sup.send({
      type: "kernel.cellExecutionRequested",
      path: "/nb.ipynb",
      cellId: "a",
      code: "import os; os._exit(1)",
    });
    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
    expect(kernelStatus(h.actor().getSnapshot())).toBe("dead");
    expect(h.actor().getSnapshot().context.cells).toEqual({});
    expect(h.emitted.at(-1)).toEqual({ type: "kernel.environmentChanged", path: "/nb.ipynb", env: null });
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await waitFor(h.actor(), (s) => s.matches("live"));
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({ s2: "/nb.ipynb" });
    expect(h.calls.filter((c) => c === "connect" || c.startsWith("disconnect"))).toEqual([
      "connect",
      "disconnect s1",
      "connect",
    ]);
  });

  it("a restart that brings no kernel back shows the kernel dead, and restarting it again starts a new session", async () => {
    const h = harness({ restartFails: "shell connect: the kernel ended with exit code 3" });
    await h.attach();
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await waitFor(h.actor(), (s) => s.matches("dead"));
    expect(kernelStatus(h.actor().getSnapshot())).toBe("dead");
    expect(h.actor().getSnapshot().context.lastError).toContain("exit code 3");
    expect(h.emitted.at(-1)).toEqual({ type: "kernel.environmentChanged", path: "/nb.ipynb", env: null });
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await waitFor(h.actor(), (s) => s.matches("live"));
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({ s2: "/nb.ipynb" });
    expect(h.calls).toEqual(["connect", "restart", "disconnect s1", "connect"]);
  });

  it("runs asked for with the restart of a dead kernel wait for the new session, in order", async () => {
    const h = harness();
    await h.attach();
    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
    // Restart & Run All sends the restart and the runs at once.
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    for (const cellId of ["a", "b"])
      h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId, code: "1" });
    await waitFor(h.actor(), (s) => s.matches("live"));
    await flush();
    expect(h.calls.filter((c) => c !== "disconnect s1")).toEqual(["connect", "connect", "execute a", "execute b"]);
    expect(h.emitted.filter((e) => e.type === "cell.runStarted").map((e) => "cellId" in e && e.cellId)).toEqual([
      "a",
      "b",
    ]);
    expect(Object.keys(h.actor().getSnapshot().context.cells)).toEqual(["a", "b"]);
    h.output("s2", "a", { type: "execute_input", code: "1", execution_count: 1 });
    h.output("s2", "a", { type: "execute_reply", status: "ok", execution_count: 1 });
    expect(Object.keys(h.actor().getSnapshot().context.cells)).toEqual(["b"]);
  });

  it("a restart clears queued and running marks, and a failed execute request clears its cell", async () => {
    const h = harness();
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    expect(h.actor().getSnapshot().context.cells).toEqual({});

    const f = harness({ executeFails: true });
    await f.attach();
    f.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    expect(f.actor().getSnapshot().context.cells.a.status).toBe("queued");
    await flush();
    expect(f.actor().getSnapshot().context.cells).toEqual({});
  });

  // The core answers "no running kernel" to a run that crossed the kernel's death on its way.
  it.each<[string, (h: ReturnType<typeof harness>) => void, "dead" | "live" | undefined]>([
    ["while dead", () => {}, "dead"],
    [
      "while a restart replaces the session",
      (h) => h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" }),
      "live",
    ],
    ["while stopping", (h) => h.sup.send({ type: "kernel.stopRequested", path: "/nb.ipynb" }), undefined],
  ])("a run refused by the core %s leaves every notebook's kernel usable", async (_when, step, ends) => {
    let refuse!: (e: Error) => void;
    const h = harness({ executeAnswer: new Promise<void>((_ok, no) => (refuse = no)) });
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
    step(h);
    refuse(new Error("no running kernel for this notebook"));
    await flush();
    expect(h.sup.getSnapshot().status).toBe("active");
    if (ends) await waitFor(h.actor(), (s) => s.matches(ends));
    else expect(h.actor()).toBeUndefined();

    h.sup.send({ type: "kernel.attachRequested", path: "/other.ipynb", spec });
    await waitFor(h.sup.getSnapshot().context.kernels["/other.ipynb"], (s) => s.matches("live"));
    if (ends === "dead") {
      h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
      await waitFor(h.actor(), (s) => s.matches("live"));
    }
  });

  it.each<[string, "queued" | "running"]>([
    ["while the cell's new run is queued", "queued"],
    ["after the cell's new run started", "running"],
  ])("a dead session's run refused late, %s, leaves the new run's mark", async (_when, status) => {
    let refuse!: (e: Error) => void;
    const h = harness({
      executeAnswers: [new Promise<void>((_ok, no) => (refuse = no)), new Promise<void>(() => {})],
    });
    await h.attach();
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await waitFor(h.actor(), (s) => s.matches("live"));
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "2" });
    if (status === "running") h.output("s2", "a", { type: "execute_input", code: "2", execution_count: 1 });

    refuse(new Error("no running kernel for this notebook"));
    await flush();
    expect(h.calls.filter((c) => c.startsWith("execute"))).toEqual(["execute a", "execute a"]);
    expect(h.actor().getSnapshot().context.cells.a?.status).toBe(status);

    h.output("s2", "a", { type: "execute_reply", status: "ok", execution_count: 1 });
    expect(h.emitted.filter((e) => e.type === "cell.executionTime")).toEqual([
      expect.objectContaining({ cellId: "a", status: "ok" }),
    ]);
    expect(h.actor().getSnapshot().context.cells).toEqual({});
  });

  it("a kernel actor that breaks is dropped, and its notebook can choose a kernel again", async () => {
    const broken = kernelMachine.provide({
      actors: {
        connect: fromPromise(async ({ input }: { input: KernelContext }) => ({
          kernel: info("s1"),
          env: environmentOfSpec(input.spec!),
        })),
      },
      actions: {
        dropWidgets: () => {
          throw new Error("broken");
        },
      },
    });
    const sup = createActor(kernelSupervisorMachine.provide({ actors: { kernel: broken } }), {
      input: { notebooks: recordingCells([]) },
    });
    const envs: SupervisorEmitted[] = [];
    sup.on("kernel.environmentChanged", (e) => envs.push(e));
    sup.start();
    sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    await waitFor(sup.getSnapshot().context.kernels["/nb.ipynb"], (s) => s.matches("live"));
    sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await flush();
    expect(sup.getSnapshot().status).toBe("active");
    expect(kernelStatus(sup.getSnapshot().context.kernels["/nb.ipynb"]?.getSnapshot())).toBe("disconnected");
    expect(sup.getSnapshot().context.sessionIndex).toEqual({});
    expect(envs.at(-1)).toEqual({ type: "kernel.environmentChanged", path: "/nb.ipynb", env: null });
    sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    await waitFor(sup.getSnapshot().context.kernels["/nb.ipynb"], (s) => s.matches("live"));
  });

  it("ignores a second interrupt while one is under way", async () => {
    const h = harness();
    await h.attach();
    h.sup.send({ type: "kernel.interruptRequested", path: "/nb.ipynb" });
    h.sup.send({ type: "kernel.interruptRequested", path: "/nb.ipynb" });
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    await flush();
    expect(h.calls).toEqual(["connect", "interrupt"]);
    expect(
      h
        .actor()
        .getSnapshot()
        .matches({ live: { op: "interrupting" } }),
    ).toBe(true);
  });

  it("a failed kernel shows its error and can be dropped so another kernel can be chosen", async () => {
    const h = harness({ connectFails: "No such file: python9" });
    await h.attach();
    expect(kernelStatus(h.actor().getSnapshot())).toBe("failed");
    expect(h.actor().getSnapshot().context.lastError).toBe("No such file: python9");
    h.sup.send({ type: "kernel.stopRequested", path: "/nb.ipynb" });
    expect(h.actor()).toBeUndefined();
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    expect(h.actor()).toBeDefined();
  });

  // A notebook closed while its kernel starts, or while its dead kernel is replaced.
  it.each<[string, { connectFails?: string; dies?: true }, string[]]>([
    // The start is cancelled at once; one that became ready all the same is disconnected as it arrives.
    ["a kernel that starts", {}, ["connect", "cancel start /nb.ipynb", "disconnect s1"]],
    ["a kernel that fails to start", { connectFails: "No such file: python9" }, ["connect", "cancel start /nb.ipynb"]],
    ["a dead kernel being replaced", { dies: true }, ["connect", "disconnect s1"]],
  ])("a detach while connecting %s leaves no session running", async (_what, opts, calls) => {
    let answer!: () => void;
    const h = harness({ ...opts, connectAnswer: new Promise<void>((ok) => (answer = ok)) });
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    if (opts.dies) {
      answer();
      await waitFor(h.actor(), (s) => s.matches("live"));
      h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
      h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    }
    h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
    h.sup.send({ type: "kernel.detachRequested", path: "/nb.ipynb" });
    answer();
    await vi.waitFor(() => expect(h.actor()).toBeUndefined());
    expect(h.calls).toEqual(calls);
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({});
    // The notebook, opened again, can choose a kernel.
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    await waitFor(h.actor(), (s) => !s.matches("connecting"));
    expect(h.calls).toEqual([...calls, "connect"]);
  });

  it.each<[string, SupervisorEvent[]]>([
    ["closed", []],
    ["renamed, then closed", [{ type: "kernel.pathsMoved", from: "/nb.ipynb", to: "/renamed.ipynb" }]],
  ])("a notebook %s while its kernel starts cancels the start by the path it was asked for", async (_how, before) => {
    let answerStart!: (e: Error) => void;
    const h = harness({
      connectAnswer: new Promise<void>((_ok, fail) => (answerStart = fail)),
      onCancelStart: () => answerStart(new Error("the kernel start was cancelled")),
    });
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    const starting = h.actor();
    for (const event of before) h.sup.send(event);
    const now = Object.keys(h.sup.getSnapshot().context.kernels)[0];
    h.sup.send({ type: "kernel.detachRequested", path: now });
    await waitFor(starting, (s) => s.status === "done");
    expect(h.calls).toEqual(["connect", "cancel start /nb.ipynb"]);
    expect(h.sup.getSnapshot().context.kernels).toEqual({});
    expect(h.emitted.filter((e) => e.type === "kernel.environmentChanged").at(-1)).toMatchObject({ env: null });
  });

  it("disconnects a live kernel on detach and forgets it", async () => {
    const h = harness();
    await h.attach();
    h.sup.send({ type: "kernel.detachRequested", path: "/nb.ipynb" });
    await flush();
    expect(h.calls).toContain("disconnect s1");
    const { kernels, sessionIndex } = h.sup.getSnapshot().context;
    expect({ kernels, sessionIndex }).toEqual({ kernels: {}, sessionIndex: {} });
  });

  it.each([
    [["python3"], null],
    [["/opt/env/bin/python", "-m"], "/opt/env/bin/python"],
    [["julia"], null],
    [[], null],
  ])("argv %j gives pythonPath %s", (argv, pythonPath) => {
    expect(environmentOfSpec({ ...spec, argv }).pythonPath).toBe(pythonPath);
  });
});

describe("another kernel chosen for a notebook that has one", () => {
  /** A promise and the function that settles it. */
  const gate = () => {
    let open!: () => void;
    let fail!: (e: Error) => void;
    const promise = new Promise<void>((ok, no) => ((open = ok), (fail = no)));
    return { promise, open, fail };
  };

  type Bring = (h: ReturnType<typeof harness>, first: ReturnType<typeof gate>) => Promise<void>;
  // Each case brings the first kernel to a state and gives what lets it go on, if anything.
  const broken: Array<[string, Bring]> = [
    [
      "after it failed to start",
      async (h, first) => {
        first.fail(new Error("No such file: python9"));
        await waitFor(h.actor(), (s) => s.matches("failed"));
      },
    ],
    [
      "while it is dead",
      async (h, first) => {
        first.open();
        await waitFor(h.actor(), (s) => s.matches("live"));
        h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
      },
    ],
  ];
  const working: Array<[string, Bring]> = [
    ["while it starts", async () => {}],
    [
      "while it runs a cell",
      async (h, first) => {
        first.open();
        await waitFor(h.actor(), (s) => s.matches("live"));
        h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId: "a", code: "1" });
        h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 1 });
      },
    ],
    [
      "while it is idle",
      async (h, first) => {
        first.open();
        await waitFor(h.actor(), (s) => s.matches("live"));
      },
    ],
  ];

  /** A notebook's kernel brought to a state by `bring`, then another kernel chosen for it. */
  async function chooseOtherWhen(bring: Bring) {
    const first = gate();
    const second = gate();
    const h = harness({ connectAnswers: [first.promise, second.promise] });
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec });
    const old = h.actor();
    await bring(h, first);
    const other = { ...spec, name: "other", display_name: "Other" };
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec: other });
    return { first, second, h, old, other };
  }

  it.each(broken)("%s: the old kernel is let go, the new one stays the notebook's", async (_when, bring) => {
    const { first, second, h, old } = await chooseOtherWhen(bring);
    expect(h.actor()).not.toBe(old);
    second.open();
    await waitFor(h.actor(), (s) => s.matches("live"));
    const { session_id: fresh } = h.actor().getSnapshot().context.kernel!;
    // A first kernel still starting comes up now, after its successor: it is stopped as it arrives.
    first.open();
    await waitFor(old, (s) => s.status === "done");
    await flush();

    expect(h.actor().getSnapshot().matches("live")).toBe(true);
    expect(h.actor().getSnapshot().context.spec?.name).toBe("other");
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({ [fresh]: "/nb.ipynb" });
    expect(Object.keys(h.sup.getSnapshot().context.kernels)).toEqual(["/nb.ipynb"]);
    const started = old.getSnapshot().context.kernel?.session_id;
    if (started) expect(h.calls).toContain(`disconnect ${started}`);
    expect(h.calls).not.toContain(`disconnect ${fresh}`);
    expect(h.emitted.filter((e) => e.type === "kernel.environmentChanged").at(-1)).toMatchObject({
      env: expect.objectContaining({ displayName: "Other" }),
    });
  });

  it.each(working)("%s: the choice changes nothing until the kernel is disconnected", async (_when, bring) => {
    const { first, second, h, old, other } = await chooseOtherWhen(bring);
    expect(h.actor()).toBe(old);
    expect(h.calls.filter((c) => c === "connect")).toHaveLength(1);

    h.sup.send({ type: "kernel.stopRequested", path: "/nb.ipynb" });
    first.open();
    await waitFor(old, (s) => s.status === "done");
    h.sup.send({ type: "kernel.attachRequested", path: "/nb.ipynb", spec: other });
    second.open();
    await waitFor(h.actor(), (s) => s.matches("live"));
    expect(h.actor().getSnapshot().context.spec?.name).toBe("other");
    expect(h.calls.filter((c) => c === "connect")).toHaveLength(2);
    expect(h.calls).toContain("disconnect s1");
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void, string]>([
    ["dies", (h) => h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" }), "Kernel died"],
    ["is disconnected", (h) => h.sup.send({ type: "kernel.stopRequested", path: "/nb.ipynb" }), "Kernel disconnected"],
    ["is restarted", (h) => h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" }), "Kernel restarted"],
  ])(
    "a kernel that %s ends its running cell failed, with why, and its queued cells unmarked",
    async (_what, end, why) => {
      const h = harness();
      await h.attach();
      const old = h.actor();
      for (const cellId of ["a", "b"])
        h.sup.send({ type: "kernel.cellExecutionRequested", path: "/nb.ipynb", cellId, code: "1" });
      h.output("s1", "a", { type: "execute_input", code: "1", execution_count: 1 });
      end(h);
      expect(h.emitted.filter((e) => e.type === "cell.executionTime")).toEqual([
        expect.objectContaining({ cellId: "a", status: "error", reason: why }),
      ]);
      expect(old.getSnapshot().context.cells).toEqual({});
    },
  );
});

describe("Disconnect Kernel", () => {
  /** The notebook commands of a page whose active notebook is `/nb.ipynb`, with no editor open. */
  const disconnect = (h: ReturnType<typeof harness>) => {
    const workspace = { getSnapshot: () => ({ context: { active: "/nb.ipynb", entries: {} } }) };
    const runtime = { workspace, kernel: h.sup } as unknown as NotebookRuntime;
    return notebookCommands(runtime).find((c) => c.id === "kernel.disconnect")!;
  };

  it.each<[string, { connectFails?: string }, (h: ReturnType<typeof harness>) => void, string[]]>([
    ["idle", {}, () => {}, ["connect", "disconnect s1"]],
    [
      "dead",
      {},
      (h) => h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" }),
      ["connect", "disconnect s1"],
    ],
    ["failed to start", { connectFails: "No such file: python9" }, () => {}, ["connect"]],
  ])("leaves a notebook whose kernel is %s without one", async (_state, opts, bring, calls) => {
    const h = harness(opts);
    expect(disconnect(h).isEnabled!()).toBe(false);
    await h.attach();
    bring(h);
    expect(disconnect(h).isEnabled!()).toBe(true);
    await disconnect(h).execute({ source: "menu" });
    await vi.waitFor(() => expect(h.actor()).toBeUndefined());
    expect(h.calls).toEqual(calls);
    expect(h.sup.getSnapshot().context.sessionIndex).toEqual({});
    expect(disconnect(h).isEnabled!()).toBe(false);
  });
});

describe("kernel facts", () => {
  it("stay the same through busy and idle, so the toolbar does not redraw, and change when the kernel dies", async () => {
    const h = harness();
    await h.attach();
    const facts = () => kernelFacts(h.actor().getSnapshot());
    const live = facts();
    expect(live).toMatchObject({ isConnected: true, isDead: false, isFailed: false });
    for (const state of ["busy", "idle", "busy", "idle"] as const) {
      h.iopub({ type: "status_changed", session_id: "s1", execution_state: state });
      expect(kernelStatus(h.actor().getSnapshot())).toBe(state);
      expect(sameFacts(live, facts())).toBe(true);
    }
    h.iopub({ type: "status_changed", session_id: "s1", execution_state: "dead" });
    expect(facts()).toMatchObject({ isConnected: false, isDead: true });
    expect(sameFacts(live, facts())).toBe(false);
  });
});

describe("status badge hold", () => {
  it("changes at once after 500 ms of visibility, else shows only the latest status when the time is over", async () => {
    const { StatusHold } = await import("./statusHold");
    const h = new StatusHold<string>("starting", 0);
    expect(h.offer("idle", 100)).toBe(400);
    expect(h.offer("busy", 200)).toBe(300);
    expect(h.value).toBe("starting");
    // A timer that fires early learns how long is left, so the held status is not stuck.
    expect(h.settle(499.9)).toBeCloseTo(0.1);
    expect(h.value).toBe("starting");
    expect(h.settle(500)).toBeNull();
    expect(h.value).toBe("busy");
    expect(h.offer("idle", 1000)).toBeNull();
    expect(h.value).toBe("idle");
  });
});

describe("held status as drawn", () => {
  type Step = [at: number, status: "busy" | "idle" | "dead"];
  it.each<[string, Step[], string[], string[]]>([
    [
      "busy and idle within the hold draw nothing new; the live status follows each",
      [
        [100, "busy"],
        [150, "idle"],
        [200, "busy"],
        [250, "idle"],
      ],
      ["idle@0"],
      ["idle", "busy", "idle", "busy", "idle"],
    ],
    [
      "a busy held back shows when the hold is over, and idle after it",
      [
        [100, "busy"],
        [150, "idle"],
        [200, "busy"],
        [900, "idle"],
      ],
      ["idle@0", "busy@500", "idle@1000"],
      ["idle", "busy", "idle", "busy", "idle"],
    ],
    [
      "a run that starts after the hold shows busy at once",
      [
        [700, "busy"],
        [800, "dead"],
      ],
      ["idle@0", "busy@700", "dead@1200"],
      ["idle", "busy", "dead"],
    ],
  ])("%s", async (_name, steps, drawn, live) => {
    const h = harness();
    await h.attach();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    try {
      const start = performance.now();
      const at = () => performance.now() - start;
      const shown: string[] = [];
      const heard: string[] = [];
      const actor = h.actor();
      const stop = followHeld(
        {
          current: () => kernelStatus(actor.getSnapshot()),
          subscribe: (changed) => {
            const sub = actor.subscribe(changed);
            return () => sub.unsubscribe();
          },
        },
        (status) => shown.push(`${status}@${at()}`),
        (status) => heard.push(status),
      );
      for (const [time, status] of steps) {
        vi.advanceTimersByTime(time - at());
        h.iopub({ type: "status_changed", session_id: "s1", execution_state: status });
      }
      vi.advanceTimersByTime(2000);
      stop();
      expect({ shown, heard }).toEqual({ shown: drawn, heard: live });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("default environment", () => {
  const env = (kind: RuntimeEnvironment["kind"], python_path: string) => ({ kind, python_path }) as RuntimeEnvironment;
  it.each<[RuntimeEnvironment[] | undefined, string | null]>([
    [undefined, null],
    [[], null],
    [[env("system", "/usr/bin/python3")], "/usr/bin/python3"],
    [
      [env("system", "/usr/bin/python3"), env("virtualenv", "/p/.venv/bin/python"), env("virtualenv", "/q/bin/python")],
      "/p/.venv/bin/python",
    ],
    [
      [
        {
          kind: "conda",
          python_path: "/c/envs/stats/bin/R",
          language: "r",
          prefix: "/c/envs/stats",
        } as RuntimeEnvironment,
        env("system", "/usr/bin/python3"),
      ],
      "/usr/bin/python3",
    ],
  ])("of %j is %s", (list, path) => expect(defaultEnvironmentPath(list)).toBe(path));
});

describe("widget events", () => {
  const outputModel = (id: string, session = "s1"): KernelFrontendEvent => ({
    type: "comm",
    session_id: session,
    comm: {
      type: "open",
      comm_id: id,
      target_name: "jupyter.widget",
      data: { state: { _model_name: "OutputModel", msg_id: "", outputs: [] } },
      buffers: [],
    },
  });
  const capture = (id: string, msgId: string): KernelFrontendEvent => ({
    type: "comm",
    session_id: "s1",
    comm: { type: "msg", comm_id: id, data: { method: "update", state: { msg_id: msgId } }, buffers: [] },
  });
  const printed = (parent: string, text: string, cell: string | null): KernelFrontendEvent =>
    cell === null
      ? {
          type: "output_capture",
          session_id: "s1",
          parent_msg_id: parent,
          output: { type: "stream", name: "stdout", text },
        }
      : {
          type: "cell_output",
          session_id: "s1",
          cell_id: cell,
          parent_msg_id: parent,
          output: { type: "stream", name: "stdout", text },
        };
  const texts = (outputs: readonly unknown[] | undefined) => (outputs ?? []).map((o) => (o as { text: string }).text);

  it("comms and captured outputs go to the widgets in order; the rest reaches the cell", async () => {
    const h = harness();
    await h.attach();
    const widgets = createWidgetStore(async () => ({ status: "ok", data: null }));
    const events = [
      outputModel("out"),
      printed("exec1", "before\n", "a"),
      capture("out", "exec1"),
      printed("exec1", "inside\n", "a"),
      {
        type: "cell_output",
        session_id: "s1",
        cell_id: "a",
        parent_msg_id: "exec1",
        output: { type: "execute_reply", status: "ok", execution_count: 1 },
      },
      printed("comm1", "from a callback\n", null),
      capture("out", "comm1"),
      printed("comm1", "captured callback\n", null),
      capture("out", ""),
      printed("exec1", "after\n", "a"),
    ] as KernelFrontendEvent[];
    const routed = routeKernelEvents(h.sup.getSnapshot().context, events, widgets);
    expect(routed.map(describeDelivery)).toEqual([
      "cells a:before\n,a:execute_reply",
      "kernel execute_reply",
      "cells a:after\n",
    ]);
    expect(texts(widgets.model("out")?.capturedOutputs)).toEqual(["inside\n", "captured callback\n"]);
  });

  it("a restart removes the widget models of the restarting session only", async () => {
    widgetStore.reset();
    const h = harness();
    await h.attach();
    h.iopub(outputModel("mine"));
    h.iopub(outputModel("theirs", "other-session"));
    expect(widgetStore.model("mine")).toBeDefined();
    h.sup.send({ type: "kernel.restartRequested", path: "/nb.ipynb" });
    expect(widgetStore.model("mine")).toBeUndefined();
    expect(widgetStore.model("theirs")).toBeDefined();
    // The session belongs to its notebook: what it opened is saved with that notebook.
    h.iopub(outputModel("again"));
    expect(widgetStore.modelsOf("/nb.ipynb", {}).map((m) => m.modelId)).toEqual(["again"]);
    widgetStore.reset();
  });
});

describe("the kernel picker while the login shell's PATH is found", () => {
  it.each([
    // shell status, a scan running, scanning shown
    [undefined, false, true],
    ["pending", false, true],
    ["hydrated", false, false],
    ["hydrated", true, true],
    ["timed_out", false, false],
    ["failed", false, false],
  ] as const)("with the PATH %s and a scan running %s, it says Scanning: %s", (status, fetching, scanning) => {
    expect(offersScanning(status, fetching)).toBe(scanning);
  });
});
