vi.mock("../log", () => ({ lspLog: () => {} }));
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { ProtocolClient } from "../client";
import { FakeCore, type FakeServer } from "../testing/fakeCore";
import { buildVirtualDocument } from "../projection";
import { attachDiagnostics } from "./diagnostics";

/** An editor stand-in that keeps the diagnostics messages it was given. */
function fakeView(text: string) {
  const shown: string[][] = [];
  const view = {
    state: EditorState.create({ doc: text }),
    dom: { isConnected: true },
    dispatch(spec: TransactionSpec) {
      const effects = [spec.effects ?? []].flat() as Array<{ value: Array<{ message: string }> }>;
      // The lint facility's own configuration comes along on first use; only diagnostics count.
      for (const e of effects)
        if (Array.isArray(e.value) && e.value.every((d) => typeof d?.message === "string"))
          shown.push(e.value.map((d) => d.message));
    },
  };
  return { view: view as unknown as EditorView, shown };
}

const uri = "file:///w/n.ipynb.zarvo.py";
const diagnostic = (line: number, message: string) => ({
  range: { start: { line, character: 0 }, end: { line, character: 1 } },
  message,
});

let core: FakeCore;
let client: ProtocolClient;
let server: FakeServer;
let shown: string[][];

async function setUp(capabilities: Record<string, unknown>) {
  core = new FakeCore();
  core.setup = (s) => (s.answers.initialize = { capabilities });
  client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
  attachDiagnostics(client);
  const cell = fakeView("x = 1");
  shown = cell.shown;
  client.workspace.setProjection(
    buildVirtualDocument(uri, "python", [{ uri: "cell#a", languageId: "python", text: "x = 1" }], null),
  );
  client.workspace.register({ uri: "cell#a", languageId: "python", version: 0, text: "x = 1", view: cell.view });
  const acquired = await core.acquirePython();
  server = acquired.server;
  await client.connect(acquired.transport);
}

/** Moves the virtual document on by one version. */
function edit(text: string) {
  const doc = client.workspace.projections.get(uri)!;
  client.workspace.setProjection(
    buildVirtualDocument(uri, "python", [{ uri: "cell#a", languageId: "python", text }], doc),
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pushed diagnostics", () => {
  it("are shown for the current version and dropped for another one", async () => {
    await setUp({});
    edit("x = 2");
    server.say({
      jsonrpc: "2.0",
      method: "textDocument/publishDiagnostics",
      params: { uri, version: 0, diagnostics: [diagnostic(0, "stale")] },
    });
    server.say({
      jsonrpc: "2.0",
      method: "textDocument/publishDiagnostics",
      params: { uri, version: 1, diagnostics: [diagnostic(0, "current"), diagnostic(1, "between cells")] },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown.at(-1)).toEqual(["current"]);
    expect(shown.flat()).not.toContain("stale");
  });
});

describe("pulled diagnostics", () => {
  it("asks 150 ms after initialisation and drops an answer for a version overtaken meanwhile", async () => {
    await setUp({ diagnosticProvider: { interFileDependencies: false, workspaceDiagnostics: false } });
    await vi.advanceTimersByTimeAsync(149);
    expect(server.methods()).not.toContain("textDocument/diagnostic");
    await vi.advanceTimersByTimeAsync(1);
    const request = server.received.find((m) => m.method === "textDocument/diagnostic")!;
    expect(request.params).toEqual({ textDocument: { uri } });
    edit("x = 3");
    server.say({
      jsonrpc: "2.0",
      id: request.id,
      result: { kind: "full", items: [diagnostic(0, "for the old text")] },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([]);

    server.answers["textDocument/diagnostic"] = { kind: "full", items: [diagnostic(0, "fresh")] };
    server.say({ jsonrpc: "2.0", id: 50, method: "workspace/diagnostic/refresh", params: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(server.received.find((m) => m.id === 50)).toMatchObject({ result: null });
    expect(shown).toEqual([["fresh"]]);
  });

  it("ignores pushed diagnostics from a server that is pulled from", async () => {
    await setUp({ diagnosticProvider: {} });
    server.say({
      jsonrpc: "2.0",
      method: "textDocument/publishDiagnostics",
      params: { uri, diagnostics: [diagnostic(0, "pushed")] },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([]);
  });
});
