import { describe, expect, test } from "vitest";
import type { Channel } from "../bridge";
import type { DownloadEvent, UpdateInfo } from "../bindings";
import { createUpdateStore, formatSize, IDLE_UPDATE, percentage } from "./updateState";
import { UpdateFlow, type UpdaterCalls } from "./updateFlow";

describe("update state", () => {
  test("events move the state as the status bar shows it", () => {
    const store = createUpdateStore();
    const at = () => store.getSnapshot().context;
    store.trigger.available({ version: "0.2.0", notes: "Faster." });
    expect(at()).toEqual({ ...IDLE_UPDATE, status: "available", version: "0.2.0", notes: "Faster." });
    store.trigger.downloadStarted({ total: 100 });
    store.trigger.downloadProgress({ chunk: 30 });
    store.trigger.downloadProgress({ chunk: 20 });
    expect(at()).toMatchObject({ status: "downloading", downloaded: 50, total: 100, version: "0.2.0" });
    store.trigger.installing();
    expect(at().status).toBe("installing");
    store.trigger.failed({ error: "disk full" });
    expect(at()).toMatchObject({ status: "error", error: "disk full", version: "0.2.0" });
    store.trigger.downloadStarted({ total: null });
    expect(at()).toMatchObject({ status: "downloading", downloaded: 0, total: null });
    store.trigger.available({ version: "0.3.0", notes: null });
    expect(at()).toEqual({ ...IDLE_UPDATE, status: "available", version: "0.3.0" });
    store.trigger.cleared();
    expect(at()).toEqual(IDLE_UPDATE);
  });

  test.each([
    [512, "512 B"],
    [1023, "1023 B"],
    [2048, "0.0 MB"],
    [1048576, "1.0 MB"],
    [50 * 1048576, "50.0 MB"],
  ])("%i bytes show as %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  test.each([
    [1048576, 50 * 1048576, 2],
    [5, 10, 50],
    [12, 10, 100],
    [5, null, null],
  ])("%i of %s is %s%", (downloaded, total, percent) => expect(percentage({ downloaded, total })).toBe(percent));
});

describe("update flow", () => {
  const offer: UpdateInfo = { rid: 7, currentVersion: "0.1.1", version: "0.2.0", date: null, body: null };

  function flow(calls: Partial<UpdaterCalls>) {
    const store = createUpdateStore();
    const logs: string[] = [];
    const restarts: number[] = [];
    const f = new UpdateFlow(
      {
        check: async () => null,
        downloadAndInstall: async () => null,
        restart: async () => (restarts.push(1), null),
        log: (level, message) => void logs.push(`${level} ${message}`),
        ...calls,
      },
      store,
    );
    return { f, store, logs, restarts, state: () => store.getSnapshot().context };
  }

  test("a check offers the update once per page load", async () => {
    let asked = 0;
    const t = flow({ check: async () => (asked++, offer) });
    await t.f.check();
    await t.f.check();
    expect(asked).toBe(1);
    expect(t.state()).toMatchObject({ status: "available", version: "0.2.0", notes: null });
    expect(t.logs).toEqual(["info [updater] update 0.2.0 available"]);
  });

  test.each([
    ["no update", async () => null, "debug [updater] no update available"],
    ["a failure", async () => Promise.reject("offline"), "warn [updater] update check failed: offline"],
  ])("%s is only logged", async (_n, check, line) => {
    const t = flow({ check });
    await t.f.check();
    expect(t.state()).toEqual(IDLE_UPDATE);
    expect(t.logs).toEqual([line]);
  });

  test("update now reports the download, then restarts; a failure can be tried again", async () => {
    let attempts = 0;
    const seen: string[] = [];
    const t = flow({
      check: async () => offer,
      downloadAndInstall: async (rid, channel: Channel<DownloadEvent>) => {
        expect(rid).toBe(7);
        attempts++;
        channel.receive(0, { event: "Started", data: { contentLength: 4096 } });
        channel.receive(1, { event: "Progress", data: { chunkLength: 1024 } });
        seen.push(`${t.state().status} ${t.state().downloaded}/${t.state().total}`);
        if (attempts === 1) throw "the update's signature does not match the downloaded file";
        channel.receive(2, { event: "Finished" });
        seen.push(t.state().status);
        return null;
      },
    });
    await t.f.check();
    await t.f.updateNow();
    expect(t.state()).toMatchObject({
      status: "error",
      error: "the update's signature does not match the downloaded file",
    });
    expect(t.restarts).toEqual([]);
    await t.f.updateNow();
    expect(seen).toEqual(["downloading 1024/4096", "downloading 1024/4096", "installing"]);
    expect(t.restarts).toEqual([1]);
    expect(t.logs.slice(1)).toEqual([
      "error [updater] update install failed: the update's signature does not match the downloaded file",
      "info [updater] update installed; relaunching",
    ]);
  });

  test("later forgets the offer", async () => {
    let attempts = 0;
    const t = flow({ check: async () => offer, downloadAndInstall: async () => (attempts++, null) });
    await t.f.check();
    t.f.later();
    expect(t.state()).toEqual(IDLE_UPDATE);
    await t.f.updateNow();
    expect(attempts).toBe(0);
  });
});
