vi.mock("./log", () => ({ lspLog: () => {} }));
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorView } from "@codemirror/view";
import { DEFAULT_ENVIRONMENT_WAIT_MS, IDLE_RELEASE_MS, LanguageServerManager } from "./manager";
import type { SessionStatusRecord } from "./session";
import type { RuntimeEnvironment } from "../bindings";
import { FakeCore, quietHost } from "./testing/fakeCore";
import type { KernelEnvironment } from "./environment";
import { cellUri } from "./uri";

let core: FakeCore;
let manager: LanguageServerManager;
let usage: Array<[string, Record<string, unknown>]>;
let statuses: string[];
let active: string | null;

const view = {} as EditorView;
const kernelEnv = (prefix: string): KernelEnvironment => ({
  name: "k",
  displayName: "K",
  language: "python",
  pythonPath: prefix + "/bin/python",
  prefix,
  specDir: null,
  argv: [],
});

/** Lets every pending answer, event and zero-delay timer run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

function only(): SessionStatusRecord {
  const list = manager.getStatuses();
  expect(list).toHaveLength(1);
  return list[0];
}

beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeCore();
  usage = [];
  statuses = [];
  active = null;
  manager = new LanguageServerManager(core, {
    workspaceRoot: () => "/w",
    activePath: () => active,
    openFile: () => {},
    usage: (e, p) => usage.push([e, p]),
    extendClient: () => {},
  });
  manager.init();
  manager.subscribeStatuses((list) => list.length && statuses.push(list[0].status));
});
afterEach(() => {
  manager.dispose();
  vi.useRealTimers();
});

describe("sessions", () => {
  it("gives no synchroniser to a language without a server", () => {
    expect(manager.getOrCreateTextSync("/w/a.js", "javascript")).toBeNull();
    expect(manager.getOrCreateSync("/w/n.ipynb", "markdown")).toBeNull();
  });

  it("acquires with the root and environment, goes to running and opens the document", async () => {
    const sync = manager.getOrCreateTextSync("/w/a.py", "python")!;
    sync.registerEditor(sync.uri, "python", "import os", view);
    await settle();
    expect(core.acquired[0]).toEqual({
      language: "python",
      root_uri: "file:///w",
      root_path: "/w",
      environment_path: null,
      environment_identity: null,
      command_override: null,
    });
    expect(only()).toMatchObject({ key: "python:file:///w:", status: "running", error: null, serverId: "server-1" });
    expect(statuses).toEqual(["running"]);
    const server = core.servers.get("server-1")!;
    expect(server.methods()).toEqual([
      "initialize",
      "initialized",
      "workspace/didChangeConfiguration",
      "textDocument/didOpen",
    ]);
    expect(server.notifications("textDocument/didOpen")).toEqual([
      { textDocument: { uri: "file:///w/a.py", languageId: "python", version: 1, text: "import os" } },
    ]);
    sync.editorChanged(sync.uri, "import os\n");
    sync.save();
    sync.close();
    await settle();
    expect(server.methods().slice(-3)).toEqual([
      "textDocument/didChange",
      "textDocument/didSave",
      "textDocument/didClose",
    ]);
    expect(server.notifications("textDocument/didChange")).toEqual([
      { textDocument: { uri: "file:///w/a.py", version: 2 }, contentChanges: [{ text: "import os\n" }] },
    ]);
  });

  it("counts a notebook's cells as parts of its virtual document before and after the server is ready", async () => {
    const sync = manager.getOrCreateSync("/w/n.ipynb", "python")!;
    const cell = cellUri("/w/n.ipynb", "a");
    sync.registerEditor(cell, "python", "x = 1", view);
    expect([sync.isVirtual(cell), sync.isVirtual(cellUri("/w/n.ipynb", "b"))]).toEqual([true, false]);
    sync.setSnapshot([{ uri: cell, languageId: "python", text: "x = 1" }]);
    await settle();
    expect(only().status).toBe("running");
    expect(sync.isVirtual(cell)).toBe(true);
    sync.unregisterEditor(cell);
    expect(sync.isVirtual(cell)).toBe(true);
  });

  it("shares one session between two notebooks of the same folder and environment", async () => {
    manager.getOrCreateSync("/w/a.ipynb", "python");
    manager.getOrCreateSync("/w/b.ipynb", "python");
    await settle();
    expect(manager.getStatuses()).toHaveLength(1);
    expect(core.calls).toEqual(["acquire"]);
  });
});

describe("status transitions", () => {
  it("resolving → unavailable with the core's details when the acquire fails", async () => {
    core.acquireError = {
      kind: "Unavailable",
      details: "no python language server found; install basedpyright or configure an override",
    };
    manager.getOrCreateTextSync("/w/a.py", "python");
    expect(only().status).toBe("resolving");
    await settle();
    expect(only()).toMatchObject({
      status: "unavailable",
      error: "no python language server found; install basedpyright or configure an override",
    });
    expect(usage).toEqual([["lsp_session_failed", { language: "python", status: "unavailable" }]]);
  });

  it("initializing → crashed when the server refuses initialize, and the server is released", async () => {
    core.setup = (s) => (s.answers.initialize = new Error("bad init"));
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    expect(only()).toMatchObject({ status: "crashed", error: "bad init", serverId: null });
    expect(core.calls).toEqual(["acquire", "release server-1"]);
  });

  it("restarts after unexpected stops at 250, 1000 and 4000 ms, then gives up", async () => {
    // Every new server dies before it answers, so no connection resets the count.
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    for (const [n, delay] of [
      [1, 250],
      [2, 1000],
      [3, 4000],
    ] as const) {
      core.setup = (s) => (s.answers = {});
      core.crash(core.servers.keys().next().value!);
      expect(only()).toMatchObject({ status: "crashed", error: "server process exited" });
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(core.calls.filter((c) => c === "acquire")).toHaveLength(n);
      await vi.advanceTimersByTimeAsync(1);
      expect(core.calls.filter((c) => c === "acquire")).toHaveLength(n + 1);
      expect(only().status).toBe("initializing");
    }
    core.crash([...core.servers.keys()].at(-1)!);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.calls.filter((c) => c === "acquire")).toHaveLength(4);
    expect(only().status).toBe("crashed");
    // Automatic restarts go from crashed to resolving: none of them counts as the user's retry.
    expect(usage.filter(([e]) => e === "lsp_session_retry")).toEqual([]);
  });

  it("Retry while a restart is scheduled replaces it: one new server, and every other one released", async () => {
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    core.crash("server-1");
    await manager.retrySession(only().key);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual(["acquire", "acquire"]);
    expect(only()).toMatchObject({ status: "running", serverId: "server-2" });
    expect([...core.servers.keys()]).toEqual(["server-2"]);
  });

  it("a successful connection resets the count of restarts", async () => {
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    for (let i = 0; i < 4; i++) {
      core.crash(only().serverId!);
      await vi.advanceTimersByTimeAsync(250);
      expect(only()).toMatchObject({ status: "running", restartAttempts: 0 });
    }
  });

  it("replays the documents to the restarted server", async () => {
    const sync = manager.getOrCreateTextSync("/w/a.py", "python")!;
    sync.registerEditor(sync.uri, "python", "x = 1", view);
    await settle();
    sync.editorChanged(sync.uri, "x = 2");
    core.crash("server-1");
    sync.editorChanged(sync.uri, "x = 3");
    await vi.advanceTimersByTimeAsync(250);
    const fresh = core.servers.get("server-2")!;
    // The change made while no server ran is not sent before or after the new didOpen.
    expect(fresh.methods()).toEqual([
      "initialize",
      "initialized",
      "workspace/didChangeConfiguration",
      "textDocument/didOpen",
    ]);
    expect(fresh.notifications("textDocument/didOpen")).toEqual([
      { textDocument: { uri: "file:///w/a.py", languageId: "python", version: 3, text: "x = 3" } },
    ]);
  });

  it("a server that stops while it initializes shows the stop's reason and is started again", async () => {
    core.setup = (s) => {
      delete s.answers.initialize;
      core.setup = () => {};
    };
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    expect(only().status).toBe("initializing");
    core.crash("server-1", "exit code 1: ImportError: no module named pylsp");
    await settle();
    expect(only()).toMatchObject({
      status: "crashed",
      error: "exit code 1: ImportError: no module named pylsp",
      restartAttempts: 1,
    });
    await vi.advanceTimersByTimeAsync(250);
    expect(only()).toMatchObject({ status: "running", serverId: "server-2", error: null });
  });

  it("an edit made while a replacement server initializes reaches it after the document's didOpen", async () => {
    const sync = manager.getOrCreateTextSync("/w/a.py", "python")!;
    sync.registerEditor(sync.uri, "python", "x", view);
    await settle();
    core.setup = (s) => delete s.answers.initialize;
    core.crash("server-1");
    await vi.advanceTimersByTimeAsync(250);
    const fresh = core.servers.get("server-2")!;
    sync.editorChanged(sync.uri, "xy");
    await settle();
    fresh.say({ jsonrpc: "2.0", id: fresh.received[0].id, result: { capabilities: {} } });
    await settle();
    sync.editorChanged(sync.uri, "xyz");
    await settle();
    const documentSync = fresh.received
      .filter((m) => m.method?.startsWith("textDocument/"))
      .map((m) => [m.method, (m.params as { textDocument: { version: number } }).textDocument.version]);
    expect(documentSync).toEqual([
      ["textDocument/didOpen", 2],
      ["textDocument/didChange", 3],
    ]);
    expect(fresh.notifications("textDocument/didOpen")).toEqual([
      { textDocument: { uri: "file:///w/a.py", languageId: "python", version: 2, text: "xy" } },
    ]);
  });

  it("Retry: restarting, shutdown, release, then a fresh acquire", async () => {
    core.acquireError = { kind: "Unavailable", details: "none" };
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    const key = only().key;
    const retry = manager.retrySession(key);
    expect(only().status).toBe("restarting");
    await retry;
    await settle();
    expect(only()).toMatchObject({ status: "running", error: null });
    await manager.retrySession(key);
    await settle();
    expect(core.calls).toEqual(["acquire", "acquire", "release server-1", "acquire"]);
    expect(core.servers.has("server-1")).toBe(false);
    expect(usage.filter(([e]) => e === "lsp_session_retry")).toEqual([
      ["lsp_session_retry", { language: "python" }],
      ["lsp_session_retry", { language: "python" }],
    ]);
  });

  it.each([
    {
      action: "Retry",
      act: (key: string) => manager.retrySession(key),
      calls: ["acquire", "release server-1", "acquire"],
    },
    { action: "Restart", act: (key: string) => manager.restartSession(key), calls: ["acquire", "restart server-1"] },
    {
      action: "the idle release",
      act: async () => {
        manager.getOrCreateTextSync("/w/a.py", "python")!.close();
        await vi.advanceTimersByTimeAsync(IDLE_RELEASE_MS);
      },
      calls: ["acquire", "release server-1"],
    },
  ])(
    "$action gives up the shutdown of a server that never answers after two seconds, and tells it to exit first",
    async ({ act, calls }) => {
      manager.getOrCreateTextSync("/w/a.py", "python")!;
      await settle();
      const server = core.servers.get("server-1")!;
      delete server.answers.shutdown;
      // What the server had heard when the core was asked to end it.
      let heard: string[] = [];
      const release = core.release.bind(core);
      const restart = core.restart.bind(core);
      core.release = (id) => ((heard = server.methods()), release(id));
      core.restart = (id) => ((heard = server.methods()), restart(id));
      const acting = act(only().key);
      await vi.advanceTimersByTimeAsync(1999);
      expect(core.calls).toEqual(["acquire"]);
      expect(server.methods().at(-1)).toBe("shutdown");
      await vi.advanceTimersByTimeAsync(1);
      await acting;
      await settle();
      expect(core.calls).toEqual(calls);
      expect(heard.slice(-2)).toEqual(["shutdown", "exit"]);
    },
  );

  it.each([
    {
      case: "Retry of a session that never had a server, still none",
      action: "retry",
      outcome: { status: "unavailable", error: "no python language server found (2)", serverId: null },
    },
    {
      case: "Retry of a session that never had a server, now found",
      action: "retry",
      found: true,
      outcome: { status: "running", error: null, serverId: "server-1" },
    },
    {
      case: "Restart of a session whose server serves on, still none",
      action: "restart",
      serving: true,
      outcome: { status: "unavailable", error: "no python language server found (2)", serverId: null },
    },
    {
      case: "Restart of a session whose server serves on, now found",
      action: "restart",
      serving: true,
      found: true,
      outcome: { status: "running", error: null, serverId: "server-2" },
    },
  ])("an unavailable session: $case, in one change of status", async ({ action, serving, found, outcome }) => {
    const none = (n: number) => ({ kind: "Unavailable", details: `no python language server found (${n})` });
    core.sharesServers = true;
    core.latencyMs = 50;
    if (serving) {
      // Running, until a document opened later finds the core unable to give one.
      manager.getOrCreateTextSync("/w/a.py", "python");
      await vi.advanceTimersByTimeAsync(50);
      core.acquireError = none(1);
      manager.getOrCreateTextSync("/w/b.py", "python")!.registerEditor("file:///w/b.py", "python", "b", view);
    } else {
      core.acquireError = none(1);
      manager.getOrCreateTextSync("/w/a.py", "python");
    }
    await vi.advanceTimersByTimeAsync(50);
    expect(only()).toMatchObject({ status: "unavailable", error: none(1).details });
    statuses.length = 0;
    core.acquireError = found ? null : none(2);
    core.restartError = found ? null : none(2);
    const key = only().key;
    const acting = action === "retry" ? manager.retrySession(key) : manager.restartSession(key);
    await vi.advanceTimersByTimeAsync(1000);
    await acting;
    expect(only()).toMatchObject(outcome);
    expect(statuses).toEqual(["restarting", found ? "running" : "unavailable"]);
    // The server the session held is ended, whether or not the core could restart it.
    expect([...core.servers.keys()]).toEqual(found ? [outcome.serverId] : []);
  });

  it("Restart: the core restarts the server; a failing restart command falls back to a fresh acquire", async () => {
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    await manager.restartSession(only().key);
    await settle();
    expect(core.calls).toEqual(["acquire", "restart server-1"]);
    expect(only()).toMatchObject({ status: "running", serverId: "server-2" });
    core.restartError = { kind: "SpawnFailed", details: "cannot start" };
    await manager.restartSession(only().key);
    await settle();
    // The core refused before it stopped the old server: the session's hold on it is given back.
    expect(core.calls).toEqual(["acquire", "restart server-1", "restart server-2", "release server-2", "acquire"]);
    expect(only()).toMatchObject({ status: "running", serverId: "server-3" });
    expect([...core.servers.keys()]).toEqual(["server-3"]);
  });

  it.each([
    { case: "a stop the core carries out", stopError: null, shown: { stopped: true, error: null } },
    {
      // The server still runs and answers: the menu must not call it stopped.
      case: "a stop the core refuses",
      stopError: { kind: "NotFound", details: "no server with id server-1" },
      shown: { stopped: false, error: "no server with id server-1" },
    },
  ])("Stop: $case", async ({ stopError, shown }) => {
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    core.stopError = stopError;
    await manager.stopSession(only().key);
    await settle();
    expect(core.calls).toEqual(["acquire", "stop server-1"]);
    expect(only()).toMatchObject({ ...shown, status: "running", serverId: "server-1" });
    expect(core.servers.has("server-1")).toBe(stopError !== null);
  });

  it("releases a session 30 s after its last document closed; reopening before reuses it", async () => {
    // The reopened notebook asks the core again, which, sharing like the real one, gives the same server.
    core.sharesServers = true;
    manager.getOrCreateSync("/w/a.ipynb", "python");
    manager.getOrCreateSync("/w/b.ipynb", "python");
    await settle();
    manager.closeNotebook("/w/a.ipynb");
    await vi.advanceTimersByTimeAsync(40_000);
    expect(manager.getStatuses()).toHaveLength(1);
    manager.closeNotebook("/w/b.ipynb");
    await vi.advanceTimersByTimeAsync(29_000);
    manager.getOrCreateSync("/w/a.ipynb", "python");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(only().serverId).toBe("server-1");
    manager.closeNotebook("/w/a.ipynb");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(manager.getStatuses()).toEqual([]);
    expect(core.calls).toEqual(["acquire", "acquire", "release server-1", "release server-1"]);
    expect(core.servers.get("server-1")).toBeUndefined();
  });

  it("a notebook whose kernel moves to another environment starts again under the new key and replays", async () => {
    const sync = manager.getOrCreateSync("/w/n.ipynb", "python")!;
    sync.setSnapshot([{ uri: cellUri("/w/n.ipynb", "a"), languageId: "python", text: "import os" }]);
    await settle();
    manager.send({ type: "lsp.environmentChanged", path: "/w/n.ipynb", env: kernelEnv("/w/.venv") });
    await settle();
    expect(only()).toMatchObject({ key: "python:file:///w:/w/.venv", status: "running", serverId: "server-2" });
    expect(core.acquired[1]).toMatchObject({ environment_path: "/w/.venv", environment_identity: "/w/.venv" });
    expect(core.servers.get("server-2")!.notifications("textDocument/didOpen")).toEqual([
      { textDocument: { uri: "file:///w/n.ipynb.zarvo.py", languageId: "python", version: 0, text: "import os" } },
    ]);
    expect(core.watched.at(-1)).toEqual([null, null]);
    active = "/w/n.ipynb";
    manager.send({ type: "lsp.environmentChanged", path: "/w/n.ipynb", env: kernelEnv("/w/.venv") });
    await settle();
    expect(core.watched.at(-1)).toEqual(["/w/.venv", "/w/.venv/bin/python"]);
    expect(core.calls.filter((c) => c === "acquire")).toHaveLength(2);
  });

  it("the watch follows the document in front: another notebook's environment, kept behind a view tab, none without documents", async () => {
    const bring = async (path: string | null) => {
      active = path;
      manager.send({ type: "lsp.activeDocumentChanged" });
      await settle();
    };
    const watched = () => core.watched.at(-1);
    await bring("/w/a.ipynb");
    manager.send({ type: "lsp.environmentChanged", path: "/w/a.ipynb", env: kernelEnv("/w/env-a") });
    await settle();
    await bring("/w/b.ipynb");
    manager.send({ type: "lsp.environmentChanged", path: "/w/b.ipynb", env: kernelEnv("/w/env-b") });
    await settle();
    expect(watched()).toEqual(["/w/env-b", "/w/env-b/bin/python"]);

    const cases: Array<[string, string | null, [string | null, string | null]]> = [
      ["back to the first notebook", "/w/a.ipynb", ["/w/env-a", "/w/env-a/bin/python"]],
      ["the Compute view in front", "view://kernels", ["/w/env-a", "/w/env-a/bin/python"]],
      ["the second notebook again", "/w/b.ipynb", ["/w/env-b", "/w/env-b/bin/python"]],
      ["the Settings view in front", "view://settings", ["/w/env-b", "/w/env-b/bin/python"]],
      ["no tab left", null, [null, null]],
    ];
    for (const [what, path, expected] of cases) {
      await bring(path);
      expect(watched(), what).toEqual(expected);
    }

    // Closing the notebook a view tab stands in front of ends its watch; the other stays open.
    await bring("/w/a.ipynb");
    await bring("view://kernels");
    manager.send({ type: "lsp.documentClosed", path: "/w/a.ipynb" });
    await settle();
    expect(watched()).toEqual([null, null]);
  });

  it("a notebook whose kernel reports the environment of another session joins it: one client per server", async () => {
    core.sharesServers = true;
    core.setup = (s) =>
      (s.answers["textDocument/hover"] = (p: { textDocument: { uri: string } }) => ({ contents: p.textDocument.uri }));
    const open = async (path: string) => {
      active = path;
      const sync = manager.getOrCreateSync(path, "python")!;
      sync.setSnapshot([{ uri: cellUri(path, "c"), languageId: "python", text: `x = "${path}"` }]);
      await settle();
      return sync;
    };
    manager.send({ type: "lsp.environmentChanged", path: "/w/a.ipynb", env: kernelEnv("/envs/e") });
    const a = await open("/w/a.ipynb");
    const b = await open("/w/b.ipynb");
    expect(manager.getStatuses().map((s) => s.serverId)).toEqual(["server-1", "server-2"]);
    manager.send({ type: "lsp.environmentChanged", path: "/w/b.ipynb", env: kernelEnv("/envs/e") });
    await vi.advanceTimersByTimeAsync(3000);

    expect(only()).toMatchObject({ key: "python:file:///w:/envs/e", status: "running", serverId: "server-1" });
    expect([...core.servers.keys()]).toEqual(["server-1"]);
    const server = core.servers.get("server-1")!;
    expect(server.methods().filter((m) => m === "initialize")).toHaveLength(1);
    expect(server.notifications("textDocument/didOpen")).toEqual(
      ["a", "b"].map((n) => ({
        textDocument: {
          uri: `file:///w/${n}.ipynb.zarvo.py`,
          languageId: "python",
          version: 0,
          text: `x = "/w/${n}.ipynb"`,
        },
      })),
    );
    // Each notebook's requests get their own answers.
    const hover = (sync: typeof a, uri: string) =>
      sync.client.request<{ contents: string }>("textDocument/hover", { textDocument: { uri } });
    const answers = Promise.all([hover(a, "A"), hover(a, "A"), hover(b, "B"), hover(a, "A")]);
    await settle();
    expect((await answers).map((x) => x.contents)).toEqual(["A", "A", "B", "A"]);
    // Closing the notebook that moved leaves the other's server running.
    manager.closeNotebook("/w/b.ipynb");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(only()).toMatchObject({ status: "running", serverId: "server-1" });
    expect(server.methods()).not.toContain("exit");
  });

  it("a notebook sharing another's session follows its own kernel apart, and both meet again on one server", async () => {
    core.sharesServers = true;
    const nb = (n: string) => `file:///w/${n}.ipynb.zarvo.py`;
    const open = async (path: string) => {
      const sync = manager.getOrCreateSync(path, "python")!;
      sync.setSnapshot([{ uri: cellUri(path, "c"), languageId: "python", text: "x = 1" }]);
      await settle();
    };
    const opened = () =>
      [...core.servers].map(([id, server]) => [
        id,
        server.received
          .filter((m) => m.method === "textDocument/didOpen" || m.method === "textDocument/didClose")
          .map((m) => `${m.method!.slice(13)} ${(m.params as { textDocument: { uri: string } }).textDocument.uri}`),
      ]);
    await open("/w/a.ipynb");
    await open("/w/b.ipynb");
    manager.send({ type: "lsp.environmentChanged", path: "/w/b.ipynb", env: kernelEnv("/envs/e") });
    await vi.advanceTimersByTimeAsync(3000);
    expect(manager.getStatuses().map((x) => [x.key, x.serverId, x.status])).toEqual([
      ["python:file:///w:", "server-1", "running"],
      ["python:file:///w:/envs/e", "server-2", "running"],
    ]);
    expect(opened()).toEqual([
      ["server-1", [`didOpen ${nb("a")}`, `didOpen ${nb("b")}`, `didClose ${nb("b")}`]],
      ["server-2", [`didOpen ${nb("b")}`]],
    ]);
    manager.send({ type: "lsp.environmentChanged", path: "/w/a.ipynb", env: kernelEnv("/envs/f") });
    manager.send({ type: "lsp.environmentChanged", path: "/w/b.ipynb", env: kernelEnv("/envs/f") });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(manager.getStatuses().map((x) => [x.key, x.serverId, x.status])).toEqual([
      ["python:file:///w:/envs/f", "server-3", "running"],
    ]);
    expect(opened()).toEqual([["server-3", [`didOpen ${nb("a")}`, `didOpen ${nb("b")}`]]]);
  });

  it.each(["acquire", "initialize"])(
    "a kernel environment reported while the session waits for %s is taken up when the start ends",
    async (stage) => {
      let answerInitialize = () => {};
      let openAcquire = () => {};
      if (stage === "acquire") {
        const gate = new Promise<void>((r) => (openAcquire = r));
        const acquire = core.acquire.bind(core);
        core.acquire = async (request) => (await gate, acquire(request));
      } else {
        core.setup = (s) => {
          delete s.answers.initialize;
          answerInitialize = () => {
            const init = s.received.find((m) => m.method === "initialize")!;
            s.say({ jsonrpc: "2.0", id: init.id, result: { capabilities: {} } });
          };
          core.setup = () => {};
        };
      }
      const sync = manager.getOrCreateSync("/w/n.ipynb", "python")!;
      sync.setSnapshot([{ uri: cellUri("/w/n.ipynb", "a"), languageId: "python", text: "import numpy" }]);
      await settle();
      manager.send({ type: "lsp.environmentChanged", path: "/w/n.ipynb", env: kernelEnv("/envs/a") });
      await settle();
      openAcquire();
      answerInitialize();
      await vi.advanceTimersByTimeAsync(3000);
      expect(only()).toMatchObject({ key: "python:file:///w:/envs/a", status: "running", serverId: "server-2" });
      expect(core.acquired.map((r) => r.environment_path)).toEqual([null, "/envs/a"]);
      expect([...core.servers.keys()]).toEqual(["server-2"]);
      expect(core.servers.get("server-2")!.notifications("textDocument/didOpen")).toHaveLength(1);
    },
  );

  it("answers applyEdit with applied false and the fixed reason", async () => {
    manager.getOrCreateTextSync("/w/a.py", "python");
    await settle();
    const server = core.servers.get("server-1")!;
    server.say({ jsonrpc: "2.0", id: 9, method: "workspace/applyEdit", params: { edit: { changes: {} } } });
    server.say({
      jsonrpc: "2.0",
      id: 10,
      method: "workspace/configuration",
      params: { items: [{ section: "python" }] },
    });
    await settle();
    expect(server.received.filter((m) => m.id === 9 || m.id === 10).map((m) => m.result)).toEqual([
      { applied: false, failureReason: "Zarvo does not apply server-initiated workspace edits yet." },
      [{}],
    ]);
  });
});

describe("a document opened before the default environment is known", () => {
  const usr: RuntimeEnvironment = {
    kind: "system",
    python_path: "/usr/bin/python3",
    version: "3.12",
    name: null,
    prefix: "/usr",
    package_manager: "pip",
    metadata: {},
  };
  let answer: (found: RuntimeEnvironment[]) => void;
  let fail: () => void;
  beforeEach(() => {
    manager.dispose();
    core = new FakeCore();
    core.sharesServers = true;
    core.discovery = new Promise((resolve, reject) => ((answer = resolve), (fail = () => reject(new Error("no")))));
    manager = new LanguageServerManager(core, quietHost());
    manager.init();
  });
  const open = async (path: string) => {
    const sync = manager.getOrCreateTextSync(path, "python")!;
    sync.registerEditor(sync.uri, "python", "x = 1", view);
    await settle();
  };
  /** Each running server and the documents it was told of. */
  const servers = () =>
    [...core.servers.values()].map((s) => [
      s.id,
      s.notifications("textDocument/didOpen").map((p) => (p as { textDocument: { uri: string } }).textDocument.uri),
    ]);

  it.each([
    ["finds the default environment", () => answer([usr]), "/usr"],
    ["finds nothing", () => answer([]), null],
    ["fails", () => fail(), null],
  ])("waits until discovery %s, then one server serves the folder's files", async (_, settleDiscovery, prefix) => {
    await open("/w/a.py");
    expect(core.acquired).toEqual([]);
    expect(only().status).toBe("resolving");
    settleDiscovery();
    await settle();
    await open("/w/b.py");
    const key = "python:file:///w:" + (prefix ?? "");
    expect(only()).toMatchObject({ key, status: "running", serverId: "server-1" });
    expect(core.acquired.map((r) => r.environment_path)).toEqual([prefix, prefix]);
    expect(servers()).toEqual([["server-1", ["file:///w/a.py", "file:///w/b.py"]]]);
    // Told its interpreter once, as it connected.
    const pythons = core.servers.get("server-1")!.notifications("workspace/didChangeConfiguration");
    expect(pythons).toHaveLength(1);
  });

  it("starts without it once the wait is over, then moves onto it when discovery answers at last", async () => {
    await open("/w/a.py");
    await vi.advanceTimersByTimeAsync(DEFAULT_ENVIRONMENT_WAIT_MS);
    expect(only()).toMatchObject({ key: "python:file:///w:", status: "running", serverId: "server-1" });
    answer([usr]);
    await vi.advanceTimersByTimeAsync(3000);
    await open("/w/b.py");
    expect(only()).toMatchObject({ key: "python:file:///w:/usr", status: "running", serverId: "server-2" });
    expect(core.acquired.map((r) => r.environment_path)).toEqual([null, "/usr", "/usr"]);
    expect(servers()).toEqual([["server-2", ["file:///w/a.py", "file:///w/b.py"]]]);
  });
});

describe("a document opened beside a running server", () => {
  /** The documents `server` was told of, in order. */
  const opened = (server: string) =>
    core.servers
      .get(server)!
      .notifications("textDocument/didOpen")
      .map((p) => (p as { textDocument: { uri: string } }).textDocument.uri);
  const open = async (path: string) => {
    const sync = manager.getOrCreateTextSync(path, "python")!;
    sync.registerEditor(sync.uri, "python", "x = 1", view);
    await settle();
  };

  it("keeps the one shared server while the core gives the same one, and gives back the extra hold", async () => {
    core.sharesServers = true;
    await open("/w/a.py");
    await open("/w/b.py");
    await open("/w/c.py");
    expect(core.calls).toEqual(["acquire", "acquire", "release server-1", "acquire", "release server-1"]);
    expect(only()).toMatchObject({ status: "running", serverId: "server-1" });
    expect(core.holders("server-1")).toBe(1);
    expect(opened("server-1")).toEqual(["file:///w/a.py", "file:///w/b.py", "file:///w/c.py"]);
  });

  it("moves every document of the session to the server the core starts for changed arguments", async () => {
    core.sharesServers = true;
    await open("/w/a.py");
    await open("/w/b.py");
    core.serverArgs = ["--log=debug"];
    await open("/w/c.py");
    expect(only()).toMatchObject({ status: "running", serverId: "server-2", error: null });
    expect(opened("server-2")).toEqual(["file:///w/a.py", "file:///w/b.py", "file:///w/c.py"]);
    expect(core.servers.has("server-1")).toBe(false);
    expect(core.holders("server-2")).toBe(1);
    await open("/w/d.py");
    expect(only().serverId).toBe("server-2");
    expect(core.servers.size).toBe(1);
  });

  it("two documents opened together after the edit move to one new server, held once", async () => {
    core.sharesServers = true;
    await open("/w/a.py");
    core.serverArgs = ["--log=debug"];
    manager.getOrCreateTextSync("/w/b.py", "python")!.registerEditor("file:///w/b.py", "python", "b", view);
    manager.getOrCreateTextSync("/w/c.py", "python")!.registerEditor("file:///w/c.py", "python", "c", view);
    await settle();
    expect(only()).toMatchObject({ status: "running", serverId: "server-2" });
    expect(opened("server-2")).toEqual(["file:///w/a.py", "file:///w/b.py", "file:///w/c.py"]);
    expect([...core.servers.keys()]).toEqual(["server-2"]);
    expect(core.holders("server-2")).toBe(1);
  });

  it("shows why the core cannot give one for the new document; the running server serves on until Retry", async () => {
    core.sharesServers = true;
    await open("/w/a.py");
    core.acquireError = { kind: "Protocol", details: "parse /c/lsp.json: duplicate key `python` at line 3 column 11" };
    await open("/w/b.py");
    expect(only()).toMatchObject({
      status: "unavailable",
      serverId: "server-1",
      error: "parse /c/lsp.json: duplicate key `python` at line 3 column 11",
    });
    expect(usage).toEqual([["lsp_session_failed", { language: "python", status: "unavailable" }]]);
    expect(opened("server-1")).toEqual(["file:///w/a.py", "file:///w/b.py"]);
    expect(core.holders("server-1")).toBe(1);
    // An unavailable session is asked again only by the user's Retry.
    await open("/w/c.py");
    expect(core.calls).toEqual(["acquire", "acquire"]);
    expect(opened("server-1")).toEqual(["file:///w/a.py", "file:///w/b.py", "file:///w/c.py"]);
    await manager.retrySession(only().key);
    await settle();
    expect(only()).toMatchObject({ status: "running", serverId: "server-2", error: null });
    expect(opened("server-2")).toEqual(["file:///w/a.py", "file:///w/b.py", "file:///w/c.py"]);
  });

  it.each([
    {
      case: "one opened after the server's arguments changed",
      opens: ["a", "b", "c"],
      act: async () => {
        core.serverArgs = ["--log=debug"];
        await open("/w/c.py");
      },
    },
    {
      case: "two opened together after the arguments changed",
      opens: ["a", "b", "c", "d"],
      act: async () => {
        core.serverArgs = ["--log=debug"];
        manager.getOrCreateTextSync("/w/c.py", "python")!.registerEditor("file:///w/c.py", "python", "c", view);
        manager.getOrCreateTextSync("/w/d.py", "python")!.registerEditor("file:///w/d.py", "python", "d", view);
        await settle();
      },
    },
    {
      case: "one opened while Retry waits for the server to shut down",
      opens: ["a", "b", "c"],
      act: async () => {
        delete core.servers.get("server-1")!.answers.shutdown;
        const retry = manager.retrySession(only().key);
        await open("/w/c.py");
        await vi.advanceTimersByTimeAsync(2000);
        await retry;
      },
    },
  ])("a new document is opened only on the server that serves it: $case", async ({ act, opens }) => {
    core.sharesServers = true;
    await open("/w/a.py");
    await open("/w/b.py");
    const old = core.servers.get("server-1")!;
    await act();
    await settle();
    const now = only();
    expect(now).toMatchObject({ status: "running", serverId: "server-2" });
    const uris = (server: typeof old) =>
      server
        .notifications("textDocument/didOpen")
        .map((p) => (p as { textDocument: { uri: string } }).textDocument.uri);
    expect(uris(old)).toEqual(["file:///w/a.py", "file:///w/b.py"]);
    // After "shutdown", answered in time or not, the old server hears nothing but "exit".
    const methods = old.methods();
    expect(methods.slice(methods.indexOf("shutdown") + 1)).toEqual(["exit"]);
    // The new server hears of every document once.
    expect(uris(core.servers.get("server-2")!).sort()).toEqual(opens.map((n) => `file:///w/${n}.py`));
  });
});

describe("notebook documents", () => {
  it("sends the whole joined text of every change as the cells are typed in, moved and removed", async () => {
    const uri = "file:///w/n.ipynb.zarvo.py";
    const [a, b, c] = ["a", "b", "c"].map((id) => cellUri("/w/n.ipynb", id));
    const cells = [
      { uri: a, languageId: "python", text: "import os" },
      { uri: b, languageId: "python", text: "%ls\nx = 1" },
      { uri: c, languageId: "python", text: "y = 2" },
    ];
    const sync = manager.getOrCreateSync("/w/n.ipynb", "python")!;
    sync.setSnapshot(cells);
    sync.registerEditor(b, "python", cells[1].text, view);
    await settle();
    sync.editorChanged(b, "%ls\nx = 1\nos.");
    sync.editorChanged(b, "%ls\nx = 1\nos.pa");
    sync.flush();
    // A space after a line magic's name leaves the projection, and so the document, as it was.
    sync.editorChanged(b, "%ls \nx = 1\nos.pa");
    sync.flush();
    sync.setSnapshot([cells[2], { ...cells[1], text: "stale" }]);
    await settle();
    const changes = core.servers.get("server-1")!.notifications("textDocument/didChange");
    const projectedB = 'get_ipython().run_line_magic("ls", "")\nx = 1\nos.pa';
    expect(changes).toEqual([
      { textDocument: { uri, version: 1 }, contentChanges: [{ text: `import os\n\n${projectedB}\n\ny = 2` }] },
      { textDocument: { uri, version: 2 }, contentChanges: [{ text: `y = 2\n\n${projectedB}` }] },
    ]);
    // The moved cell maps to its new place, the removed one to nothing.
    expect(sync.workspace.toServer(b, { line: 2, character: 3 })).toEqual({ uri, position: { line: 4, character: 3 } });
    expect([sync.workspace.projectionOf(a), sync.workspace.projectionOf(c)?.version]).toEqual([null, 2]);
  });
});

describe("the watch on the active environment", () => {
  const venv = {
    kind: "virtualenv",
    python_path: "/w/.venv/bin/python",
    version: "3.11.2",
    name: ".venv",
    prefix: "/w/.venv",
    package_manager: "pip",
    metadata: {},
    runtime_paths: { python: "/w/.venv/bin/python", r: null, julia: null },
    language: "python",
  } as const;

  // A code file has no kernel of its own: the environment it is checked against is the default one,
  // which only discovery's answer names, however long that takes after start-up.
  it.each([
    ["a code file open at start-up", "/w/script.py", ["/w/.venv", "/w/.venv/bin/python"]],
    ["no document open", null, [null, null]],
  ] as const)("asks again when discovery answers, with %s", async (_what, activeDoc, expected) => {
    const own = new FakeCore();
    let answer!: (found: (typeof venv)[]) => void;
    own.discoverEnvironments = () => new Promise((resolve) => (answer = resolve));
    active = activeDoc;
    const started = new LanguageServerManager(own, {
      workspaceRoot: () => "/w",
      activePath: () => active,
      openFile: () => {},
      usage: () => {},
      extendClient: () => {},
    });
    started.init();
    if (activeDoc) {
      started.getOrCreateTextSync(activeDoc, "python")!.registerEditor("file://" + activeDoc, "python", "", view);
      started.send({ type: "lsp.activeDocumentChanged" });
    }
    await settle();
    expect(own.watched.at(-1)).toEqual([null, null]);
    answer([venv]);
    await settle();
    expect(own.watched.at(-1)).toEqual(expected);
    started.dispose();
  });
});
