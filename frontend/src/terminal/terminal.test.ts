import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TerminalFrontendEvent } from "../bindings";
import { STORAGE_KEYS } from "../services/storage";
import { brokenStore, memoryStore } from "../services/testStores";
import { createTerminalStore, runInTerminal, type TerminalStore } from "./terminalStore";
import { createPanelHeightStore, dragHeight, storedHeight } from "./panelHeight";
import { SessionEvents } from "./sessionEvents";
import { exitLine, failureLine, outputBytes } from "./widgetText";
import { runTypedLine, type LineShell } from "./typedLine";
import { fakeShell, signOf } from "./testing/fakeShell";
import { execFileSync } from "node:child_process";

const titles = (s: TerminalStore) => s.getSnapshot().context.tabs.map((t) => t.title);
const active = (s: TerminalStore) => {
  const c = s.getSnapshot().context;
  return c.tabs.find((t) => t.id === c.activeId)?.title ?? null;
};

describe("terminal tabs", () => {
  it("the first opening makes Terminal 1; titles are never given twice in a run", () => {
    const s = createTerminalStore();
    s.trigger.toggle();
    expect(titles(s)).toEqual(["Terminal 1"]);
    expect(s.getSnapshot().context.open).toBe(true);
    s.trigger.closeTab({ id: "term-0" });
    // Closing the last tab hides the panel; the next opening makes a new tab with the next title.
    expect(s.getSnapshot().context).toMatchObject({ open: false, tabs: [], activeId: null });
    s.trigger.toggle();
    expect(titles(s)).toEqual(["Terminal 2"]);
    s.trigger.addTab();
    expect(titles(s)).toEqual(["Terminal 2", "Terminal 3"]);
    expect(active(s)).toBe("Terminal 3");
  });

  it("hiding keeps the tabs and their sessions; showing again adds none", () => {
    const s = createTerminalStore();
    s.trigger.openPanel();
    s.trigger.bindSession({ id: "term-0", sessionId: "abc" });
    s.trigger.toggle();
    expect(s.getSnapshot().context).toMatchObject({ open: false, sessionIds: { "term-0": "abc" } });
    s.trigger.openPanel();
    expect(titles(s)).toEqual(["Terminal 1"]);
    s.trigger.close();
    s.trigger.addTab();
    expect(s.getSnapshot().context.open).toBe(true);
    expect(titles(s)).toEqual(["Terminal 1", "Terminal 2"]);
  });

  it.each([
    ["the active middle tab", "term-1", "term-1", "Terminal 3"],
    ["the active right-most tab", "term-2", "term-2", "Terminal 2"],
    ["the active left-most tab", "term-0", "term-0", "Terminal 2"],
    ["a tab that is not active", "term-2", "term-0", "Terminal 3"],
  ])("closing %s activates the right one", (_name, activeId, closed, next) => {
    const s = createTerminalStore();
    s.trigger.addTab();
    s.trigger.addTab();
    s.trigger.addTab();
    s.trigger.bindSession({ id: closed, sessionId: "s-" + closed });
    s.trigger.activateTab({ id: activeId });
    s.trigger.closeTab({ id: closed });
    expect(active(s)).toBe(next);
    expect(s.getSnapshot().context.sessionIds).toEqual({});
    expect(s.getSnapshot().context.open).toBe(true);
  });

  it("a session bound to a tab closed meanwhile is not kept", () => {
    const s = createTerminalStore();
    s.trigger.addTab();
    s.trigger.closeTab({ id: "term-0" });
    s.trigger.bindSession({ id: "term-0", sessionId: "late" });
    expect(s.getSnapshot().context.sessionIds).toEqual({});
  });
});

describe("panel height", () => {
  it.each([
    ["5000", 1200],
    ["abc", 280],
    ["0", 280],
    ["-10", 280],
    ["79", 80],
    ["300.4", 300],
    [null, 280],
  ])("a stored %j starts the panel at %i", (raw, height) => {
    const storage = memoryStore(raw === null ? {} : { [STORAGE_KEYS.terminalHeight]: raw });
    expect(createPanelHeightStore(storage).getSnapshot().context.height).toBe(height);
  });

  it("a storage that cannot be read starts at the default; every change is written back as text", () => {
    const failing = createPanelHeightStore(brokenStore);
    expect(failing.getSnapshot().context.height).toBe(280);
    failing.trigger.dragged({ height: 400 });
    expect(failing.getSnapshot().context.height).toBe(400);

    const storage = memoryStore();
    const s = createPanelHeightStore(storage);
    s.trigger.resizeStarted();
    s.trigger.dragged({ height: 333.5 });
    s.trigger.resizeEnded();
    expect(s.getSnapshot().context).toEqual({ height: 334, resizing: false });
    expect(storage.data.get(STORAGE_KEYS.terminalHeight)).toBe("334");
    s.trigger.reset();
    expect(storage.data.get(STORAGE_KEYS.terminalHeight)).toBe("280");
  });

  it.each([
    // window height, pointer y, height
    [700, 0, 580],
    [700, 100, 580],
    [700, 300, 400],
    [700, 690, 80],
    [2000, 0, 1200],
    [2000, 1500, 500],
  ])("dragging in a %i-pixel window to y=%i gives %i", (inner, y, height) => {
    expect(dragHeight(inner, y)).toBe(height);
  });

  it.each([
    [79.6, 80],
    [5000, 1200],
    [300.5, 301],
  ])("letting go at %d keeps %i", (h, kept) => expect(storedHeight(h)).toBe(kept));
});

describe("running a line in the terminal", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  function setup() {
    const store = createTerminalStore();
    const written: Array<[string, string]> = [];
    const run = (text: string) => runInTerminal(text, store, (id, data) => written.push([id, data]));
    return { store, written, run };
  }

  it("a hidden panel opens, waits for the new tab's shell, then gets the line", async () => {
    const { store, written, run } = setup();
    const went = run("python3 'my file.py'");
    expect(store.getSnapshot().context.open).toBe(true);
    expect(titles(store)).toEqual(["Terminal 1"]);
    expect(written).toEqual([]);
    store.trigger.bindSession({ id: "term-0", sessionId: "s0" });
    store.trigger.bindSession({ id: "term-0", sessionId: "s0" });
    expect(written).toEqual([["s0", "python3 'my file.py'\n"]]);
    await expect(went).resolves.toBe("s0");
  });

  it("a running shell at rest gets the line at once", () => {
    const { store, written, run } = setup();
    store.trigger.openPanel();
    store.trigger.bindSession({ id: "term-0", sessionId: "s0" });
    run("ls");
    expect(written).toEqual([["s0", "ls\n"]]);
  });

  it("a shell the user typed in is left alone: the line goes to a new tab", () => {
    const { store, written, run } = setup();
    store.trigger.openPanel();
    store.trigger.bindSession({ id: "term-0", sessionId: "s0" });
    store.trigger.typed({ id: "term-0" });
    run("ls");
    expect(titles(store)).toEqual(["Terminal 1", "Terminal 2"]);
    expect(written).toEqual([]);
    store.trigger.bindSession({ id: "term-1", sessionId: "s1" });
    expect(written).toEqual([["s1", "ls\n"]]);
  });

  it("no shell within 10 s drops the line", async () => {
    const { store, written, run } = setup();
    const went = run("ls");
    vi.advanceTimersByTime(9_999);
    vi.advanceTimersByTime(1);
    store.trigger.bindSession({ id: "term-0", sessionId: "s0" });
    expect(written).toEqual([]);
    await expect(went).resolves.toBe(null);
  });
});

describe("session events", () => {
  const output = (session_id: string, text: string): TerminalFrontendEvent => ({
    type: "output",
    session_id,
    data: btoa(text),
  });

  it("output before the tab knows its session is handed over first, in order, and other sessions' never", () => {
    const router = new SessionEvents();
    const observed: string[] = [];
    const stopObserving = router.observe((e) => observed.push(e.session_id));
    router.deliver(output("a", "$ "));
    router.deliver(output("b", "other"));
    router.deliver(output("a", "again"));
    const got: string[] = [];
    const release = router.claim("a", (e) => got.push(e.type === "output" ? atob(e.data) : `exit ${e.exit_code}`));
    router.deliver({ type: "exited", session_id: "a", exit_code: 3 });
    expect(got).toEqual(["$ ", "again", "exit 3"]);
    release();
    router.deliver(output("a", "late"));
    expect(got).toHaveLength(3);
    // A released session's later events are not held for anyone.
    router.claim("a", (e) => got.push(e.type));
    expect(got).toHaveLength(3);
    // An observer sees every session's events, claimed, held or released alike, until it stops.
    stopObserving();
    router.deliver(output("b", "unseen"));
    expect(observed).toEqual(["a", "b", "a", "a", "a"]);
  });

  it("a character split across two events stays two byte runs that join in order", () => {
    const euro = new TextEncoder().encode("€");
    const first = btoa(String.fromCharCode(...euro.slice(0, 2)));
    const second = btoa(String.fromCharCode(...euro.slice(2)));
    const joined = new Uint8Array([...outputBytes(first), ...outputBytes(second)]);
    expect(new TextDecoder().decode(joined)).toBe("€");
  });

  it.each([
    [exitLine(0), "\r\n\x1b[90m[process exited (0)]\x1b[0m\r\n"],
    [
      failureLine({ kind: "SpawnFailed", details: "no such file: /bin/nosh" }),
      "\r\n\x1b[31mFailed to start shell: no such file: /bin/nosh\x1b[0m\r\n",
    ],
    [failureLine({ kind: "NotFound", details: "" }), "\r\n\x1b[31mFailed to start shell: NotFound\x1b[0m\r\n"],
  ])("writes %j", (line, expected) => expect(line).toBe(expected));
});

describe("a line typed until it has run", () => {
  /** Whether the typed line's run has settled, after the microtasks already queued. */
  async function settled(run: Promise<void>): Promise<boolean> {
    let done = false;
    void run.then(() => (done = true));
    await new Promise((r) => setTimeout(r, 0));
    return done;
  }

  it("runs until the sign it prints, which neither its echo nor another shell's output shows", async () => {
    const { shell, typed, print, observers } = fakeShell();
    const run = runTypedLine(shell, "pip install ipykernel");
    await Promise.resolve();
    expect(typed).toHaveLength(1);
    print(typed[0] + "\r\n");
    print(signOf(typed[0]) + "\r\n", "s2");
    expect(await settled(run)).toBe(false);
    // The sign split across two outputs still counts.
    const sign = signOf(typed[0]);
    print("Successfully installed ipykernel\r\n" + sign.slice(0, 7));
    expect(await settled(run)).toBe(false);
    print(sign.slice(7) + "\r\n$ ");
    expect([await settled(run), observers.size]).toEqual([true, 0]);
    // A later line prints a sign of its own, so the first one's output cannot end it.
    const again = runTypedLine(shell, "pip install ipykernel");
    await Promise.resolve();
    expect(signOf(typed[1])).not.toBe(sign);
    print(sign + "\r\n");
    expect(await settled(again)).toBe(false);
  });

  it.each<[string, (fake: ReturnType<typeof fakeShell>) => void]>([
    ["interrupted with Ctrl+C", ({ print }) => print("Collecting ipykernel\r\n^C\r\n$ ")],
    ["its shell ended", ({ say }) => say({ type: "exited", session_id: "s1", exit_code: 0 })],
  ])("ends when %s", async (_, happen) => {
    const fake = fakeShell();
    const run = runTypedLine(fake.shell, "pip install ipykernel");
    await Promise.resolve();
    happen(fake);
    expect([await settled(run), fake.observers.size]).toEqual([true, 0]);
  });

  it("ends when the shell reads a command line again after taking this one, as when its program died of an interrupt from outside", async () => {
    const { shell, typed, print, observers } = fakeShell();
    const run = runTypedLine(shell, "pip install ipykernel");
    await Promise.resolve();
    // A shell still starting shows its first prompt after the line was typed ahead into it.
    print("\x1b[?2004h$ ");
    expect(await settled(run)).toBe(false);
    // It takes the line (its mark split across two outputs), the program runs and dies with no ^C shown.
    print(`${typed[0]}\r\n\x1b[?20`);
    print("04l\rCollecting ipykernel\r\n");
    expect(await settled(run)).toBe(false);
    print("Traceback (most recent call last):\r\nKeyboardInterrupt\r\n\r\n\x1b[?200");
    expect(await settled(run)).toBe(false);
    print("4h$ ");
    expect([await settled(run), observers.size]).toEqual([true, 0]);
  });

  it("a prompt shown before the line is taken, in the same output, does not end it", async () => {
    const { shell, typed, print } = fakeShell();
    const run = runTypedLine(shell, "pip install ipykernel");
    await Promise.resolve();
    print(`\x1b[?2004h$ ${typed[0]}\r\n\x1b[?2004l\rCollecting ipykernel\r\n`);
    expect(await settled(run)).toBe(false);
  });

  it("ends at once when no shell took the line", async () => {
    const fake = fakeShell(null);
    expect(await settled(runTypedLine(fake.shell, "pip install ipykernel"))).toBe(true);
    expect(fake.observers.size).toBe(0);
  });

  it.each([
    ["a command that succeeds", "printf 'installed\\n'"],
    ["a command that fails", "exit_status=1; false"],
  ])("in a real shell, %s prints the sign once it has run", async (_, command) => {
    const fake = fakeShell();
    let line = "";
    const shell: LineShell = { ...fake.shell, type: (l) => ((line = l), fake.shell.type(l)) };
    const run = runTypedLine(shell, command);
    await Promise.resolve();
    // The typed line never holds its own sign, so an echo of it cannot end the run.
    expect(line).not.toContain(signOf(line));
    fake.print(execFileSync("sh", ["-c", line]).toString());
    expect(await settled(run)).toBe(true);
  });
});
