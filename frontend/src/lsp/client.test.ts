vi.mock("./log", () => ({ lspLog: () => {} }));
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProtocolClient, ResponseError } from "./client";
import { FakeCore, type FakeServer } from "./testing/fakeCore";
import { ServerTransport } from "./transport";

let core: FakeCore;
let server: FakeServer;
let client: ProtocolClient;

async function connected(setup: (s: FakeServer) => void = () => {}): Promise<void> {
  core.setup = setup;
  const acquired = await core.acquirePython("/w");
  server = acquired.server;
  await client.connect(acquired.transport);
}

beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeCore();
  client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
});
afterEach(() => vi.useRealTimers());

describe("protocol client", () => {
  it("initialises, then sends the queued notifications except stale document syncs", async () => {
    client.notification("workspace/didChangeConfiguration", { settings: 1 });
    client.notification("textDocument/didChange", { textDocument: { uri: "file:///w/a.py", version: 7 } });
    expect(client.hasCapability("completionProvider")).toBeNull();
    await connected();
    await vi.advanceTimersByTimeAsync(0);
    const init = server.received[0];
    expect(init).toMatchObject({
      id: 1,
      method: "initialize",
      params: {
        processId: null,
        clientInfo: { name: "zarvo-lsp-client" },
        rootUri: "file:///w",
        workspaceFolders: [{ uri: "file:///w", name: "/w" }],
      },
    });
    expect(
      (init.params as { capabilities: { textDocument: { publishDiagnostics: unknown } } }).capabilities.textDocument
        .publishDiagnostics,
    ).toEqual({ versionSupport: true });
    expect(server.methods()).toEqual(["initialize", "initialized", "workspace/didChangeConfiguration"]);
    expect(client.hasCapability("completionProvider")).toBe(true);
    expect(client.hasCapability("hoverProvider")).toBe(false);
  });

  it("numbers requests and fails them for time-out, for no server and when disconnected", async () => {
    await expect(client.request("textDocument/hover", {})).rejects.toThrow("Client not connected");
    await connected((s) => (s.answers["textDocument/definition"] = []));
    await expect(client.request("textDocument/definition", {})).resolves.toEqual([]);
    expect(server.received.at(-1)).toMatchObject({ id: 2, method: "textDocument/definition" });

    const slow = client.request("textDocument/hover", {});
    const timedOut = expect(slow).rejects.toThrow("Request timed out");
    await vi.advanceTimersByTimeAsync(10_000);
    await timedOut;

    const cut = client.request("textDocument/hover", {});
    await vi.advanceTimersByTimeAsync(0);
    client.disconnect();
    await expect(cut).rejects.toThrow("Client disconnected");
    expect(client.hasCapability("completionProvider")).toBeNull();
  });

  it("gives initialize a minute, other requests ten seconds", async () => {
    core.setup = (s) => (s.answers = {});
    const acquired = await core.acquirePython();
    const connecting = client.connect(acquired.transport);
    const failed = expect(connecting).rejects.toThrow("Request timed out");
    await vi.advanceTimersByTimeAsync(59_999);
    expect(acquired.server.methods()).toEqual(["initialize"]);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
  });

  it("fails a request with the server's error object", async () => {
    await connected((s) => (s.answers["textDocument/rename"] = new Error("no symbol")));
    const failure = await client.request("textDocument/rename", {}).catch((e) => e);
    expect(failure).toBeInstanceOf(ResponseError);
    expect(failure).toMatchObject({ code: -32000, message: "no symbol" });
  });

  it.each([
    ["a handler's result", "x/answered", () => ({ ok: 1 }), { result: { ok: 1 } }],
    [
      "a failing handler",
      "x/failing",
      () => Promise.reject(new Error("broken")),
      { error: { code: -32603, message: "broken" } },
    ],
    ["no handler", "x/unknown", null, { error: { code: -32601, message: "Method not implemented" } }],
  ])("answers a server request with %s", async (_n, method, handler, answer) => {
    if (handler) client.onRequest(method, handler);
    await connected();
    server.say({ jsonrpc: "2.0", id: 77, method, params: {} });
    await vi.advanceTimersByTimeAsync(0);
    expect(server.received.find((m) => m.id === 77)).toEqual({ jsonrpc: "2.0", id: 77, ...answer });
  });

  it("cancels the request made with the given params", async () => {
    await connected();
    const params = { position: { line: 0, character: 1 } };
    const pending = client.request("textDocument/completion", params).catch(() => {});
    await vi.advanceTimersByTimeAsync(0);
    client.cancelRequest({ position: { line: 0, character: 1 } });
    client.cancelRequest(params);
    await vi.advanceTimersByTimeAsync(0);
    expect(server.notifications("$/cancelRequest")).toEqual([{ id: 2 }]);
    client.disconnect();
    await pending;
  });

  it("sends exit after shutdown whatever the answer", async () => {
    await connected((s) => (s.answers.shutdown = new Error("busy")));
    await expect(client.shutdown()).rejects.toThrow("busy");
    await vi.advanceTimersByTimeAsync(0);
    expect(server.methods().slice(-2)).toEqual(["shutdown", "exit"]);
  });

  it("passes notifications to handlers first, then to the defaults", async () => {
    const shown: Array<[number, string]> = [];
    client.showMessage = (type, message) => shown.push([type, message]);
    const seen: unknown[] = [];
    client.onNotification("textDocument/publishDiagnostics", (p) => void seen.push(p));
    await connected();
    server.say({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: { uri: "u", diagnostics: [] } });
    for (const type of [1, 3, 4])
      server.say({ jsonrpc: "2.0", method: "window/showMessage", params: { type, message: "m" + type } });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ uri: "u", diagnostics: [] }]);
    expect(shown).toEqual([
      [1, "m1"],
      [3, "m3"],
    ]);
  });

  it("drops the event subscription when the last subscriber leaves", async () => {
    await connected();
    expect(core.listenerCount).toBe(1);
    client.disconnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.listenerCount).toBe(0);
  });

  it("names the transport when a send fails", async () => {
    const transport = new ServerTransport("gone", core.relay);
    transport.subscribe(() => {});
    await expect(transport.send("{}")).rejects.toThrow(/^transport for server gone send failed: gone$/);
  });
});
