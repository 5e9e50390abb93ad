/**
 * Checking for an application update once per page load, and downloading, installing and
 * restarting on the user's word. The framework calls are passed in, so tests can drive the flow.
 */
import { errorText } from "../errorText";
import { Channel } from "../bridge";
import type { DownloadEvent, UpdateInfo } from "../bindings";
import { updateStore } from "./updateState";

export type UpdaterCalls = {
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(rid: number, onEvent: Channel<DownloadEvent>): Promise<null>;
  restart(): Promise<null>;
  log(level: "debug" | "info" | "warn" | "error", message: string): void;
};

type Store = Pick<typeof updateStore, "trigger">;

/** The update flow of one page: the check, then "Update now" as often as the user asks. */
export class UpdateFlow {
  #handle: UpdateInfo | null = null;
  #checked = false;
  /** The download now running, if any. */
  #attempt: object | null = null;
  readonly #calls: UpdaterCalls;
  readonly #store: Store;

  constructor(calls: UpdaterCalls, store: Store = updateStore) {
    this.#calls = calls;
    this.#store = store;
  }

  /** Asks once whether a newer version is published; failures are only logged. */
  async check(): Promise<void> {
    if (this.#checked) return;
    this.#checked = true;
    try {
      const update = await this.#calls.check();
      if (!update) {
        this.#calls.log("debug", "[updater] no update available");
        return;
      }
      this.#handle = update;
      this.#calls.log("info", `[updater] update ${update.version} available`);
      this.#store.trigger.available({ version: update.version, notes: update.body ?? null });
    } catch (e) {
      this.#calls.log("warn", `[updater] update check failed: ${errorText(e)}`);
    }
  }

  /**
   * Downloads and installs the held update, then restarts into it. Only one attempt runs at a time:
   * two downloads of one update would write the same program file.
   */
  async updateNow(): Promise<void> {
    const handle = this.#handle;
    if (!handle || this.#attempt) return;
    const attempt = {};
    this.#attempt = attempt;
    // "Later" while the download runs cannot stop it, but its messages and the restart are dropped.
    const live = () => this.#attempt === attempt;
    // The offer's buttons go at once rather than when the download's first message arrives.
    this.#store.trigger.downloadStarted({ total: null });
    const channel = new Channel<DownloadEvent>((message) => {
      if (!live()) return;
      if (message.event === "Started")
        this.#store.trigger.downloadStarted({ total: message.data.contentLength ?? null });
      else if (message.event === "Progress") this.#store.trigger.downloadProgress({ chunk: message.data.chunkLength });
      else this.#store.trigger.installing();
    });
    try {
      try {
        await this.#calls.downloadAndInstall(handle.rid, channel);
      } catch (e) {
        if (live()) this.#fail("update install failed", e);
        return;
      }
      if (!live()) {
        this.#calls.log("info", "[updater] update installed; it applies at the next start");
        return;
      }
      this.#calls.log("info", "[updater] update installed; relaunching");
      try {
        await this.#calls.restart();
      } catch (e) {
        this.#fail("restart failed", e);
      }
    } finally {
      if (live()) this.#attempt = null;
    }
  }

  #fail(what: string, e: unknown): void {
    this.#calls.log("error", `[updater] ${what}: ${errorText(e)}`);
    this.#store.trigger.failed({ error: errorText(e) });
  }

  /** "Later": the offer is dropped until the next start. */
  later(): void {
    this.#handle = null;
    this.#attempt = null;
    this.#store.trigger.cleared();
  }
}
