/**
 * The language-server client's own costs, in Node on the page's code, down to the page's bridge: a
 * fake host stands where the web view's message channel is, so every figure includes the bridge's
 * serialisation of "send_lsp_message" and of the log line, and ends when the text leaves the page.
 *
 * - In a 300-cell notebook, the main-thread work of one keystroke in a cell: passing the text on,
 *   then the coalesced publish (rebuild of the virtual document, didChange, its log line) that the
 *   150 ms timer runs. Typing slower than one key per 150 ms gives every keystroke a publish of its
 *   own, so "per keystroke" is the keystroke and its whole publish, up to the didChange on the wire.
 * - The client's share of a completion round trip of 500 items (request, answer parsing, options),
 *   the host's and the server's own time (reading the call, building the answer) subtracted.
 *
 * Prints p50/p95; asserts nothing.
 */
import { test } from "vitest";
import type { EditorView } from "@codemirror/view";
import { Bridge, useBridge } from "../../frontend/src/bridge";
import { ProtocolClient } from "../../frontend/src/lsp/client";
import { bridgeCore } from "../../frontend/src/lsp/core";
import { NotebookSync } from "../../frontend/src/lsp/notebookSync";
import { ServerTransport } from "../../frontend/src/lsp/transport";
import { completionOptions, type CompletionList } from "../../frontend/src/lsp/editor/completion";
import { cellUri } from "../../frontend/src/lsp/uri";

const CELLS = 300;
const WARMUP = 300;
const KEYSTROKES = 600;
const COMPLETIONS = 300;
/** What the user types into the middle cell, key by key, again and again: lines of code and a line magic. */
const TYPED = 'y = os.path.join(x, "c")\n%time z = len(y)\nfor p in y:\n    print(p)\n';
const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const fmt = (ms: number) => `${(ms * 1000).toFixed(0)} µs`;
const both = (xs: number[]) => `p50 ${fmt(pct(xs, 0.5))} p95 ${fmt(pct(xs, 0.95))}`;

// The page writes every log line to the console too; the test runner's own console capture would
// be measured instead of the page, so the page's line is built and then dropped.
console.debug = () => {};

/**
 * The host at the other end of the bridge: it notes when a message to the server leaves the page,
 * then answers the call (and, for requests, the server's reply) on a later turn, as the core does.
 * Its own work (reading the calls, building the server's answers) runs on the same thread here, so
 * it keeps a clock of the page's time that leaves it out.
 */
class FakeHost {
  readonly bridge = new Bridge({ send: (text) => this.#receive(text) });
  /** The server's answer to a request method. */
  answer: (method: string) => unknown = () => null;
  #hostTime = 0;
  #waiting: Array<{ method: string; resolve: (pageTime: number) => void }> = [];

  /** The page's clock: the time so far without the host's own work. */
  pageNow(): number {
    return performance.now() - this.#hostTime;
  }

  /** Resolves with the page's time at which the next message with `method` left the page. */
  next(method: string): Promise<number> {
    return new Promise((resolve) => this.#waiting.push({ method, resolve }));
  }

  #receive(text: string): void {
    const left = this.pageNow();
    const entered = performance.now();
    // The host reads only the head of a call: parsing a whole notebook's text here would leave its
    // garbage to the page's collector, which the real host, in another process, does not.
    const head = text.slice(0, 400);
    const callId = Number(/^\{"id":(\d+)/.exec(head)![1]);
    setImmediate(() => this.bridge.receive({ id: callId, ok: null }));
    if (head.includes('"cmd":"send_lsp_message"')) {
      const method = /\\"method\\":\\"([^\\]+)\\"/.exec(head)?.[1];
      const id = /\{\\"jsonrpc\\":\\"2\.0\\",\\"id\\":(\d+)/.exec(head)?.[1];
      const waiter = this.#waiting.findIndex((w) => w.method === method);
      if (waiter >= 0) this.#waiting.splice(waiter, 1)[0].resolve(left);
      if (id !== undefined && method !== undefined) {
        const reply = JSON.stringify({
          event: "lsp-server-message",
          payload: {
            server_id: /"serverId":"([^"]+)"/.exec(head)![1],
            message: JSON.stringify({ jsonrpc: "2.0", id: Number(id), result: this.answer(method) }),
          },
        });
        // The page's channel hands the host's text to the bridge parsed: that parse is the page's work.
        setImmediate(() => this.bridge.receive(JSON.parse(reply)));
      }
    }
    this.#hostTime += performance.now() - entered;
  }
}

async function connectedClient(host: FakeHost): Promise<ProtocolClient> {
  useBridge(host.bridge);
  const client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
  await client.connect(new ServerTransport("s", bridgeCore.relay));
  return client;
}

test("keystroke to didChange in a 300-cell notebook", async () => {
  const host = new FakeHost();
  host.answer = (method) =>
    method === "initialize" ? { capabilities: { completionProvider: { triggerCharacters: ["."] } } } : null;
  const client = await connectedClient(host);
  const sync = new NotebookSync("/w/n.ipynb", "python", client, client.workspace, () => {});
  const cells = Array.from({ length: CELLS }, (_, i) => ({
    uri: cellUri("/w/n.ipynb", `c${i}`),
    languageId: "python",
    text: `import os\n%matplotlib inline\nx${i} = os.path.join("a", "b")\nprint(x${i})\n`,
  }));
  sync.setSnapshot(cells);
  const opened = host.next("textDocument/didOpen");
  sync.activate();
  await opened;
  const edited = cells[150].uri;
  sync.registerEditor(edited, "python", cells[150].text, {} as EditorView);
  let text = cells[150].text;
  const keystroke: number[] = [];
  const publish: number[] = [];
  const perKey: number[] = [];
  for (let i = 0; i < WARMUP + KEYSTROKES; i++) {
    text += TYPED[i % TYPED.length];
    const version = sync.document!.version;
    const typed = host.pageNow();
    sync.editorChanged(edited, text);
    const passed = host.pageNow();
    // What the 150 ms timer runs; its didChange leaves on the same turn, once this function waits. A
    // key that leaves the projected text as it was (a space after a line magic's name) sends none.
    sync.flush();
    const sent = sync.document!.version === version ? host.pageNow() : await host.next("textDocument/didChange");
    if (i < WARMUP) continue;
    keystroke.push(passed - typed);
    publish.push(sent - passed);
    perKey.push(sent - typed);
  }
  console.log(
    `keystroke in a ${CELLS}-cell notebook: per keystroke, its main-thread work up to its didChange on the wire ` +
      `${both(perKey)} (target: under 2 ms) = text passed on ${both(keystroke)} + coalesced publish ` +
      `(rebuild, didChange, log line) ${both(publish)}; the publish runs once per 150 ms of quiet`,
  );
  sync.close();
});

test("client share of a completion round trip", async () => {
  const list: CompletionList = {
    isIncomplete: false,
    items: Array.from({ length: 500 }, (_, i) => ({
      label: `name_${i}`,
      kind: (i % 25) + 1,
      sortText: `${String(i).padStart(4, "0")}`,
      detail: "module",
      insertText: `name_${i}`,
    })),
  };
  const host = new FakeHost();
  host.answer = (method) =>
    method === "initialize"
      ? { capabilities: { completionProvider: { triggerCharacters: ["."] } } }
      : method === "textDocument/completion"
        ? list
        : null;
  const client = await connectedClient(host);
  const share: number[] = [];
  for (let i = 0; i < WARMUP + COMPLETIONS; i++) {
    const t = host.pageNow();
    const answer = await client.request<CompletionList>("textDocument/completion", {
      textDocument: { uri: "file:///w/a.py" },
      position: { line: 0, character: 3 },
      context: { triggerKind: 2, triggerCharacter: "." },
    });
    completionOptions(answer);
    if (i >= WARMUP) share.push(host.pageNow() - t);
  }
  console.log(`completion round trip (500 items), client share: ${both(share)} (target: p95 under 5 ms)`);
});
