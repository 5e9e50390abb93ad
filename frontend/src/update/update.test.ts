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

  /** A download that waits until the test lets it finish or fail. */
  function heldDownload() {
    const calls: Channel<DownloadEvent>[] = [];
    let settle: (failure?: string) => void = () => {};
    const downloadAndInstall = (_rid: number, channel: Channel<DownloadEvent>) => {
      calls.push(channel);
      return new Promise<null>((resolve, reject) => {
        settle = (failure) => (failure ? reject(failure) : resolve(null));
      });
    };
    return { calls, downloadAndInstall, settle: (failure?: string) => settle(failure) };
  }

  test.each([
    ["Update now", async () => {}],
    [
      "Try again",
      async (t: ReturnType<typeof flow>, d: ReturnType<typeof heldDownload>) => {
        const first = t.f.updateNow();
        d.settle("offline");
        await first;
        expect(t.state()).toMatchObject({ status: "error", error: "offline" });
      },
    ],
  ])("%s pressed twice before the download reports starts one download", async (_n, before) => {
    const d = heldDownload();
    const t = flow({ check: async () => offer, downloadAndInstall: d.downloadAndInstall });
    await t.f.check();
    await before(t, d);
    const attempts = d.calls.length;
    const first = t.f.updateNow();
    // The popover leaves the offer at once: it shows the download, not the button again.
    expect(t.state()).toMatchObject({ status: "downloading", downloaded: 0, total: null });
    const second = t.f.updateNow();
    d.calls.at(-1)!.receive(0, { event: "Started", data: { contentLength: 100 } });
    d.calls.at(-1)!.receive(1, { event: "Finished" });
    d.settle();
    await Promise.all([first, second]);
    expect(d.calls.length - attempts).toBe(1);
    expect(t.restarts).toEqual([1]);
  });

  test("later while the download runs keeps the offer hidden and does not restart", async () => {
    const d = heldDownload();
    const t = flow({ check: async () => offer, downloadAndInstall: d.downloadAndInstall });
    await t.f.check();
    const running = t.f.updateNow();
    t.f.later();
    d.calls[0].receive(0, { event: "Started", data: { contentLength: 100 } });
    d.calls[0].receive(1, { event: "Progress", data: { chunkLength: 100 } });
    d.calls[0].receive(2, { event: "Finished" });
    d.settle();
    await running;
    expect(t.state()).toEqual(IDLE_UPDATE);
    expect(t.restarts).toEqual([]);
    await t.f.updateNow();
    expect(d.calls.length).toBe(1);
  });

  test("a restart that fails shows the failure, and trying again installs and restarts", async () => {
    let restarts = 0;
    let downloads = 0;
    const t = flow({
      check: async () => offer,
      downloadAndInstall: async (_rid, channel) => {
        downloads++;
        channel.receive(0, { event: "Finished" });
        return null;
      },
      restart: async () => {
        if (++restarts === 1) throw "the program could not be started again";
        return null;
      },
    });
    await t.f.check();
    await t.f.updateNow();
    expect(t.state()).toMatchObject({ status: "error", error: "the program could not be started again" });
    expect(t.logs.at(-1)).toBe("error [updater] restart failed: the program could not be started again");
    await t.f.updateNow();
    expect([downloads, restarts]).toEqual([2, 2]);
    expect(t.state().status).toBe("installing");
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
