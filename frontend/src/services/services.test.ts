import { describe, expect, it, vi } from "vitest";
import { CommandRegistry, type AppCommand } from "./commandRegistry";
import {
  EDITOR_THEMES,
  findTheme,
  parseEditorThemePreference,
  resolveThemeId,
  saveEditorThemePreference,
  loadEditorThemePreference,
} from "./editorThemes";
import { readAppearance, readSidebarWidth, readTerminalHeight, STORAGE_KEYS } from "./storage";
import { brokenStore, memoryStore } from "./testStores";
import { loadUsagePreference, setOptedOut } from "./usage";
import { frameBatch } from "./frameBatch";
import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { rescanAllDiscovery, rescanDiscovery } from "./queries";
import { keyCaps, keyHint } from "./keys";
import { windowTitle } from "./windowTitle";
import { textCaret, textSelection, type FieldSelection } from "./caret";

describe("stored sizes", () => {
  it.each([
    [null, 256, 280],
    ["", 256, 280],
    ["1000", 600, 1000],
    ["5000", 600, 1200],
    ["abc", 256, 280],
    ["0", 256, 280],
    ["-5", 256, 280],
    ["Infinity", 256, 280],
    ["100", 240, 100],
    ["50", 240, 80],
    ["300.6", 301, 301],
  ])("%s gives side bar %i and terminal %i", (raw, width, height) => {
    const store = memoryStore(
      raw === null ? {} : { [STORAGE_KEYS.sidebarWidth]: raw, [STORAGE_KEYS.terminalHeight]: raw },
    );
    expect(readSidebarWidth(store)).toBe(width);
    expect(readTerminalHeight(store)).toBe(height);
  });

  it("a failing store gives the defaults", () => {
    expect(readSidebarWidth(brokenStore)).toBe(256);
    expect(readTerminalHeight(brokenStore)).toBe(280);
  });

  it.each([
    [undefined, "system"],
    ["", "system"],
    ["dark", "dark"],
    ["light", "light"],
    ["purple", "system"],
  ])("appearance %s reads as %s", (raw, expected) => {
    expect(readAppearance(memoryStore(raw === undefined ? {} : { "vite-ui-theme": raw }))).toBe(expected);
  });
});

describe("editor-theme record", () => {
  const defaults = { adaptive: false, fixed: "vscode-dark", light: "vscode-light", dark: "vscode-dark" };
  it.each([
    ["absent", null, defaults],
    ["an older bare id", "dracula", { ...defaults, fixed: "dracula" }],
    ["an unknown bare id", "no-such-theme", defaults],
    ["broken JSON", "{adaptive:", defaults],
    ["a fixed id not in the table", JSON.stringify({ fixed: "nope" }), defaults],
    [
      "a full record",
      JSON.stringify({ adaptive: true, fixed: "nord", light: "github-light", dark: "aura" }),
      { adaptive: true, fixed: "nord", light: "github-light", dark: "aura" },
    ],
    ["a truthy adaptive", JSON.stringify({ adaptive: 1, dark: 7 }), { ...defaults, adaptive: true }],
  ])("%s", (_name, raw, expected) => {
    expect(parseEditorThemePreference(raw)).toEqual(expected);
  });

  it("writes the whole record and reads it back", () => {
    const store = memoryStore();
    const pref = { adaptive: true, fixed: "monokai", light: "eclipse", dark: "nord" };
    saveEditorThemePreference(pref, store);
    expect(JSON.parse(store.data.get("zarvo-editor-theme")!)).toEqual(pref);
    expect(loadEditorThemePreference(store)).toEqual(pref);
  });

  it.each([
    [false, false, "monokai"],
    [false, true, "monokai"],
    [true, false, "eclipse"],
    [true, true, "nord"],
  ])("adaptive %s with dark %s resolves to %s", (adaptive, dark, id) => {
    expect(resolveThemeId({ adaptive, fixed: "monokai", light: "eclipse", dark: "nord" }, dark)).toBe(id);
  });

  it("has 35 rows, the fallback first, and swatches for the two rows without their own", () => {
    expect(EDITOR_THEMES).toHaveLength(35);
    expect(new Set(EDITOR_THEMES.map((t) => t.id)).size).toBe(35);
    expect(findTheme("missing").id).toBe("vscode-dark");
    expect(findTheme("quietlight").swatch).toEqual(["#f1f5f9", "#94a3b8", "#cbd5e1"]);
    expect(EDITOR_THEMES.filter((t) => t.appearance === "light")).toHaveLength(13);
  });
});

describe("CommandRegistry", () => {
  const command = (id: string, extra: Partial<AppCommand> = {}): AppCommand => ({
    id,
    title: id,
    category: "View",
    execute: () => {},
    ...extra,
  });

  it("refuses a second registration of an id and keeps the first", async () => {
    const registry = new CommandRegistry();
    const first = vi.fn();
    registry.register(command("view.toggle_sidebar", { execute: first }));
    expect(() => registry.register(command("view.toggle_sidebar"))).toThrow(
      "Command already registered: view.toggle_sidebar",
    );
    await registry.execute("view.toggle_sidebar");
    expect(first).toHaveBeenCalledOnce();
  });

  it("an unregister function removes only its own command object", () => {
    const registry = new CommandRegistry();
    const removeOld = registry.register(command("a"));
    removeOld();
    const fresh = command("a");
    registry.register(fresh);
    removeOld();
    expect(registry.get("a")).toBe(fresh);
    expect(registry.list().map((c) => c.id)).toEqual(["a"]);
  });

  it("lists in registration order", () => {
    const registry = new CommandRegistry();
    for (const id of ["c", "a", "b"]) registry.register(command(id));
    expect(registry.list().map((c) => c.id)).toEqual(["c", "a", "b"]);
  });

  it.each([
    ["unknown", undefined, false, false],
    ["enabled without test", {}, true, true],
    ["enabled by test", { isEnabled: () => true }, true, true],
    ["disabled", { isEnabled: () => false }, false, false],
    [
      "throwing",
      {
        execute: () => {
          throw new Error("x");
        },
      },
      true,
      false,
    ],
    ["rejecting later", { execute: () => Promise.reject(new Error("later")) }, true, false],
  ])("%s: canExecute %s, execute resolves %s", async (_name, extra, can, result) => {
    const registry = new CommandRegistry();
    if (extra) registry.register(command("k", extra as Partial<AppCommand>));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(registry.canExecute("k")).toBe(can);
    expect(await registry.execute("k")).toBe(result);
    if (can && !result) expect(error).toHaveBeenCalledWith("Command failed: k", expect.any(Error));
    error.mockRestore();
  });

  it("passes the context, {source: 'api'} by default, and waits for the action", async () => {
    const registry = new CommandRegistry();
    const seen: string[] = [];
    registry.register(
      command("k", {
        execute: async (ctx) => {
          await new Promise((r) => setTimeout(r, 1));
          seen.push(ctx.source);
        },
      }),
    );
    await registry.execute("k");
    await registry.execute("k", { source: "shortcut" });
    expect(seen).toEqual(["api", "shortcut"]);
  });
});

describe("usage preference", () => {
  it("creates and stores a device id on first launch, reads it afterwards", () => {
    const store = memoryStore();
    const first = loadUsagePreference(store);
    expect(first.isFirstLaunch).toBe(true);
    expect(first.deviceId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(loadUsagePreference(store)).toEqual({ ...first, isFirstLaunch: false });
  });

  it("a failing store gives a fresh id that is not a first launch", () => {
    expect(loadUsagePreference(brokenStore).isFirstLaunch).toBe(false);
  });

  it("opting out stores '1'; opting in removes the key", () => {
    const store = memoryStore();
    setOptedOut(true, store);
    expect(store.data.get("zarvo:analytics:opt-out")).toBe("1");
    expect(loadUsagePreference(store).optedOut).toBe(true);
    setOptedOut(false, store);
    expect(store.data.has("zarvo:analytics:opt-out")).toBe(false);
  });
});

describe("frame batches", () => {
  /** A frame scheduler the test steps by hand. */
  function frames() {
    const waiting = new Map<number, FrameRequestCallback>();
    let next = 1;
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => (waiting.set(next, cb), next++));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => waiting.delete(id));
    return {
      draw() {
        const due = [...waiting.values()];
        waiting.clear();
        due.forEach((cb) => cb(0));
      },
      get pending() {
        return waiting.size;
      },
    };
  }

  it("hands everything that arrived before a frame over in one batch, in order", () => {
    vi.useFakeTimers();
    try {
      const frame = frames();
      const batches: number[][] = [];
      const batch = frameBatch<number>((items) => batches.push(items));
      for (let i = 0; i < 5; i++) batch.push(i);
      expect(frame.pending).toBe(1);
      expect(batches).toEqual([]);
      frame.draw();
      batch.push(5);
      frame.draw();
      frame.draw();
      expect(batches).toEqual([[0, 1, 2, 3, 4], [5]]);
      // The fallback timer of a delivered batch never delivers again.
      vi.runAllTimers();
      expect(batches).toHaveLength(2);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("an item that comes after the frames stopped waits the fallback delay from its own arrival", () => {
    vi.useFakeTimers();
    try {
      const frame = frames();
      const batches: string[][] = [];
      const batch = frameBatch<string>((items) => batches.push(items), 100);
      batch.push("drawn");
      vi.advanceTimersByTime(10);
      frame.draw();
      vi.advanceTimersByTime(40);
      batch.push("hidden since");
      vi.advanceTimersByTime(99);
      expect(batches).toEqual([["drawn"]]);
      vi.advanceTimersByTime(1);
      expect(batches).toEqual([["drawn"], ["hidden since"]]);
      // The frame asked for meanwhile delivers nothing twice.
      frame.draw();
      expect(batches).toHaveLength(2);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("a clock set back while items wait does not hold them past the fallback delay", () => {
    vi.useFakeTimers();
    try {
      frames();
      const batches: string[][] = [];
      const batch = frameBatch<string>((items) => batches.push(items), 100);
      batch.push("waiting");
      vi.setSystemTime(Date.now() - 3_600_000);
      vi.advanceTimersByTime(100);
      expect(batches).toEqual([["waiting"]]);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("delivers without frames after the fallback delay, and drops what waits when disposed", () => {
    vi.useFakeTimers();
    try {
      frames();
      const batches: string[][] = [];
      const batch = frameBatch<string>((items) => batches.push(items), 100);
      batch.push("hidden page");
      vi.advanceTimersByTime(99);
      expect(batches).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(batches).toEqual([["hidden page"]]);
      batch.push("late");
      batch.dispose();
      vi.runAllTimers();
      expect(batches).toEqual([["hidden page"]]);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

describe("key notation", () => {
  it.each<[string[], boolean, string[], string]>([
    [["Mod", "N"], false, ["Ctrl", "N"], "Ctrl+N"],
    [["Mod", "N"], true, ["⌘", "N"], "⌘N"],
    [["Alt", "Mod", "Shift", "C"], false, ["Alt", "Ctrl", "Shift", "C"], "Alt+Ctrl+Shift+C"],
    [["Alt", "Mod", "Shift", "C"], true, ["⌥", "⌘", "⇧", "C"], "⌥⌘⇧C"],
    [["Alt", "Mod", "Backspace"], false, ["Alt", "Ctrl", "Backspace"], "Alt+Ctrl+Backspace"],
    [["Alt", "Mod", "Backspace"], true, ["⌥", "⌘", "⌫"], "⌥⌘⌫"],
    [["Shift", "Mod", "Enter"], false, ["Shift", "Ctrl", "↵"], "Shift+Ctrl+↵"],
    [["Escape", "ArrowUp", "k", "F2"], false, ["Esc", "↑", "K", "F2"], "Esc+↑+K+F2"],
  ])("%j on macOS %s reads %j and %s", (keys, mac, caps, hint) => {
    expect(keyCaps(keys, mac)).toEqual(caps);
    expect(keyHint(keys, mac)).toBe(hint);
  });
});

describe("window title", () => {
  it.each<[string | null, string]>([
    [null, "Zarvo"],
    ["project", "project — Zarvo"],
  ])("with folder %s reads %s", (folder, title) => expect(windowTitle(folder)).toBe(title));
});

describe("asking discovery again", () => {
  it("follows a look under way with one more, shared by every ask made meanwhile", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const pending: Array<() => void> = [];
    const looks: Record<string, number> = { kernelspecs: 0, environments: 0 };
    const stops = Object.keys(looks).map((kind) =>
      new QueryObserver(client, {
        queryKey: [kind, "/w"],
        queryFn: () => {
          looks[kind]++;
          return new Promise<string>((done) => pending.push(() => done(kind)));
        },
      }).subscribe(() => {}),
    );
    const finishLooks = () => pending.splice(0).forEach((finish) => finish());
    await vi.waitFor(() => expect(looks).toEqual({ kernelspecs: 1, environments: 1 }));

    for (let i = 0; i < 5; i++) rescanDiscovery(client, "/w");
    await Promise.resolve();
    expect(looks).toEqual({ kernelspecs: 1, environments: 1 });
    finishLooks();
    await vi.waitFor(() => expect(looks).toEqual({ kernelspecs: 2, environments: 2 }));

    // Asked while that second look runs, which holds what the first found: a third follows it.
    for (let i = 0; i < 3; i++) {
      rescanDiscovery(client, "/w");
      await new Promise((settled) => setTimeout(settled));
    }
    finishLooks();
    await vi.waitFor(() => expect(looks).toEqual({ kernelspecs: 3, environments: 3 }));
    finishLooks();
    await vi.waitFor(() => expect(client.isFetching()).toBe(0));
    expect(looks).toEqual({ kernelspecs: 3, environments: 3 });

    // With nothing under way, an ask looks at once.
    rescanDiscovery(client, "/w");
    await vi.waitFor(() => expect(looks).toEqual({ kernelspecs: 4, environments: 4 }));
    finishLooks();
    stops.forEach((stop) => stop());
  });

  it("for a change in an environment, asks the shown discovery of every folder again and marks the rest stale", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const looks: string[] = [];
    const observe = (key: string[]) =>
      new QueryObserver(client, {
        queryKey: key,
        queryFn: async () => {
          looks.push(key.join(":"));
          return key.join(":");
        },
      }).subscribe(() => {});
    const shown = [observe(["environments", "/a"]), observe(["kernelspecs", "/b"])];
    await client.fetchQuery({ queryKey: ["environments", ""], queryFn: async () => "none", staleTime: Infinity });
    await client.fetchQuery({ queryKey: ["runningKernels"], queryFn: async () => [], staleTime: Infinity });
    await vi.waitFor(() => expect(looks.sort()).toEqual(["environments:/a", "kernelspecs:/b"]));

    looks.length = 0;
    rescanAllDiscovery(client);
    await vi.waitFor(() => expect(looks.sort()).toEqual(["environments:/a", "kernelspecs:/b"]));
    expect(client.getQueryState(["environments", ""])?.isInvalidated).toBe(true);
    expect(client.getQueryState(["runningKernels"])?.isInvalidated).toBe(false);
    shown.forEach((stop) => stop());
  });
});

describe("a text field's caret kept over a text read again", () => {
  it.each<[string, FieldSelection, string, FieldSelection]>([
    // the text, its selection, the text read again, the selection there
    [
      "one\ntwo",
      { start: 5, end: 5, direction: "forward" },
      "one\nTWO!\nthree",
      { start: 5, end: 5, direction: "forward" },
    ],
    // Selected from right to left, the moving end stays the start.
    ["one\ntwo", { start: 5, end: 7, direction: "backward" }, "one\nTWO!", { start: 5, end: 7, direction: "backward" }],
    // The column is clamped to its line, the line to the text.
    ["one\ntwo", { start: 7, end: 7, direction: "forward" }, "one\nx", { start: 5, end: 5, direction: "forward" }],
    ["a\nb\nc", { start: 0, end: 5, direction: "forward" }, "abc", { start: 0, end: 1, direction: "forward" }],
    ["", { start: 0, end: 0, direction: "forward" }, "text", { start: 0, end: 0, direction: "forward" }],
  ])("%j at %j, read again as %j, is at %j", (before, selection, after, expected) => {
    expect(textSelection(after, textCaret(before, selection))).toEqual(expected);
  });
});
