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

  /** Downloads and installs the held update, then restarts into it. */
  async updateNow(): Promise<void> {
    const handle = this.#handle;
    if (!handle) return;
    const channel = new Channel<DownloadEvent>((message) => {
      if (message.event === "Started")
        this.#store.trigger.downloadStarted({ total: message.data.contentLength ?? null });
      else if (message.event === "Progress") this.#store.trigger.downloadProgress({ chunk: message.data.chunkLength });
      else this.#store.trigger.installing();
    });
    try {
      await this.#calls.downloadAndInstall(handle.rid, channel);
    } catch (e) {
      this.#calls.log("error", `[updater] update install failed: ${errorText(e)}`);
      this.#store.trigger.failed({ error: errorText(e) });
      return;
    }
    this.#calls.log("info", "[updater] update installed; relaunching");
    await this.#calls.restart();
  }

  /** "Later": the offer is dropped until the next start. */
  later(): void {
    this.#handle = null;
    this.#store.trigger.cleared();
  }
}
