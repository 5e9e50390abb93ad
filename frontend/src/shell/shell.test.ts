import { afterEach, describe, expect, it } from "vitest";
import { createActor, fromCallback } from "xstate";
// Not a React hook, whatever its name says: it swaps the page's bridge.
import { Bridge, useBridge as installBridge } from "../bridge";
import { workspaceMachine } from "../workspace/machine";
import { lastSegment } from "../workspace/paths";
import { discardStore, discardTexts, type DiscardQuestion } from "./discardQuestion";
import { guardWindowClose } from "./useLeaveGuard";

/** A document actor that only closes; these tests mark documents dirty by hand. */
const closingDocument = fromCallback<{ type: string }, { path: string }>(({ input, sendBack, receive }) => {
  receive((e) => {
    if (e.type === "CLOSE") sendBack({ type: "doc.closed", path: input.path });
  });
});

/** Three open files, those named in `dirty` with unsaved changes. */
function workspaceWith(dirty: string[]) {
  const actor = createActor(workspaceMachine.provide({ actors: { document: closingDocument } }));
  actor.start();
  for (const name of ["a.py", "b.md", "c.ipynb"]) {
    const path = "/w/" + name;
    actor.send({ type: "document.openRequested", path, name: lastSegment(path), kind: "code", language: "python" });
    if (dirty.includes(name)) actor.send({ type: "doc.dirty", path });
  }
  return actor;
}

/** Plays the window host: records the page's calls, answers each with null, and presses the close button. */
function fakeWindow() {
  const sent: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const bridge = new Bridge({
    send: (text) => {
      const { id, cmd, args } = JSON.parse(text);
      sent.push({ cmd, args });
      queueMicrotask(() => bridge.receive({ id, ok: null }));
    },
  });
  installBridge(bridge);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const pressClose = async () => {
    bridge.receive({ event: "window-close-requested", payload: { label: "main" } });
    await settle();
  };
  return { sent, settle, pressClose };
}

afterEach(() => discardStore.trigger.dropped());

describe("the discard question", () => {
  it.each<[string, DiscardQuestion, string, string]>([
    [
      "one file",
      { kind: "file", path: "/w/n.md", name: "n.md" },
      "n.md has unsaved changes. If you close it now, those changes will be lost.",
      "Discard changes",
    ],
    [
      "all files",
      { kind: "all", count: 2 },
      "2 files have unsaved changes. Closing them now will discard those changes.",
      "Discard all",
    ],
    [
      "the window with one unsaved file",
      { kind: "window", count: 1 },
      "1 file has unsaved changes. Closing it now will discard those changes.",
      "Discard all",
    ],
    [
      "the window with three unsaved files",
      { kind: "window", count: 3 },
      "3 files have unsaved changes. Closing them now will discard those changes.",
      "Discard all",
    ],
  ])("for %s", (_name, question, body, action) => {
    expect(discardTexts(question)).toEqual({ body, action });
  });
});

describe("the window's close button", () => {
  it("asks about the unsaved files only, once however often it is pressed, and never ends the program", async () => {
    const core = fakeWindow();
    const stop = guardWindowClose(workspaceWith(["a.py", "c.ipynb"]));
    await core.settle();
    expect(core.sent).toEqual([{ cmd: "plugin:window|listen_close_requests", args: { listening: true } }]);
    await core.pressClose();
    await core.pressClose();
    expect(discardStore.getSnapshot().context.question).toEqual({ kind: "window", count: 2 });
    expect(core.sent.map((c) => c.cmd)).not.toContain("plugin:process|exit");
    stop();
  });

  it("ends the program at once when nothing is unsaved", async () => {
    const core = fakeWindow();
    const stop = guardWindowClose(workspaceWith([]));
    await core.pressClose();
    expect(core.sent).toContainEqual({ cmd: "plugin:process|exit", args: { code: 0 } });
    expect(discardStore.getSnapshot().context.question).toBeNull();
    stop();
  });

  it("stops listening when the page lets go, so the button closes by itself again", async () => {
    const core = fakeWindow();
    const stop = guardWindowClose(workspaceWith(["b.md"]));
    await core.settle();
    stop();
    await core.pressClose();
    expect(core.sent).toEqual([
      { cmd: "plugin:window|listen_close_requests", args: { listening: true } },
      { cmd: "plugin:window|listen_close_requests", args: { listening: false } },
    ]);
    expect(discardStore.getSnapshot().context.question).toBeNull();
  });
});
