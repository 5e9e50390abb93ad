/**
 * The language-server client's own costs, in Node on the page's code: in a 300-cell notebook, the
 * main-thread work of one keystroke in a cell (passing the text on, and the coalesced rebuild of the
 * virtual document with its didChange) and the time from the last keystroke to the didChange on
 * the wire; and the client's share of a completion round trip of 500 items, the server's own time
 * (an in-process answer) subtracted. Prints p50/p95; asserts nothing.
 */
import { test } from "vitest";
import type { EditorView } from "@codemirror/view";
import { ProtocolClient } from "../../frontend/src/lsp/client";
import { NotebookSync } from "../../frontend/src/lsp/notebookSync";
import { ServerTransport, type LspRelay } from "../../frontend/src/lsp/transport";
import { completionOptions, type CompletionList } from "../../frontend/src/lsp/editor/completion";
import { cellUri } from "../../frontend/src/lsp/uri";

const CELLS = 300;
const KEYSTROKES = 400;
const COMPLETIONS = 300;
const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const fmt = (ms: number) => `${(ms * 1000).toFixed(0)} µs`;
const tick = () => new Promise((r) => setImmediate(r));

/** A relay whose server answers "initialize" at once and hands every other message to `onMessage`. */
function relay(onMessage: (m: { id?: number; method?: string }, answer: (result: unknown) => void) => void): LspRelay {
  let handler: (id: string, message: string) => void = () => {};
  return {
    listen: async (h) => ((handler = h), () => {}),
    send: async (_id, text) => {
      const m = JSON.parse(text);
      const answer = (result: unknown) =>
        queueMicrotask(() => handler("s", JSON.stringify({ jsonrpc: "2.0", id: m.id, result })));
      if (m.method === "initialize") answer({ capabilities: { completionProvider: { triggerCharacters: ["."] } } });
      else onMessage(m, answer);
    },
  };
}

test("keystroke to didChange in a 300-cell notebook", async () => {
  let changedAt = 0;
  const client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
  await client.connect(
    new ServerTransport(
      "s",
      relay((m) => m.method === "textDocument/didChange" && (changedAt = performance.now())),
    ),
  );
  const sync = new NotebookSync("/w/n.ipynb", "python", client, client.workspace, () => {});
  const cells = Array.from({ length: CELLS }, (_, i) => ({
    uri: cellUri("/w/n.ipynb", `c${i}`),
    languageId: "python",
    text: `import os\n%matplotlib inline\nx${i} = os.path.join("a", "b")\nprint(x${i})\n`,
  }));
  sync.setSnapshot(cells);
  sync.activate();
  const view = {} as EditorView;
  sync.registerEditor(cells[150].uri, "python", cells[150].text, view);
  let text = cells[150].text;
  const perKey: number[] = [];
  for (let i = 0; i < KEYSTROKES; i++) {
    text += "a";
    const t = performance.now();
    sync.editorChanged(cells[150].uri, text);
    perKey.push(performance.now() - t);
  }
  // The coalesced publish: rebuild and didChange, as the 150 ms timer runs it.
  const publish: number[] = [];
  const wire: number[] = [];
  for (let i = 0; i < 40; i++) {
    text += "b";
    const typed = performance.now();
    sync.editorChanged(cells[150].uri, text);
    const t = performance.now();
    sync.flush();
    publish.push(performance.now() - t);
    await tick();
    wire.push(changedAt - typed);
  }
  console.log(
    `keystroke in a ${CELLS}-cell notebook: text passed on p50 ${fmt(pct(perKey, 0.5))} p95 ${fmt(pct(perKey, 0.95))}; ` +
      `rebuild + didChange p50 ${fmt(pct(publish, 0.5))} p95 ${fmt(pct(publish, 0.95))} (once per 150 ms of typing); ` +
      `flushed keystroke to wire p50 ${fmt(pct(wire, 0.5))} p95 ${fmt(pct(wire, 0.95))} (target: under 2 ms per keystroke)`,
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
  let serverTime = 0;
  const client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
  await client.connect(
    new ServerTransport(
      "s",
      relay((m, answer) => {
        if (m.method !== "textDocument/completion") return;
        const t = performance.now();
        answer(list);
        serverTime = performance.now() - t;
      }),
    ),
  );
  const share: number[] = [];
  for (let i = 0; i < COMPLETIONS; i++) {
    const t = performance.now();
    const answer = await client.request<CompletionList>("textDocument/completion", {
      textDocument: { uri: "file:///w/a.py" },
      position: { line: 0, character: 3 },
      context: { triggerKind: 2, triggerCharacter: "." },
    });
    completionOptions(answer);
    share.push(performance.now() - t - serverTime);
  }
  console.log(
    `completion round trip (500 items), client share: p50 ${fmt(pct(share, 0.5))} p95 ${fmt(pct(share, 0.95))} (target: p95 under 5 ms)`,
  );
});
