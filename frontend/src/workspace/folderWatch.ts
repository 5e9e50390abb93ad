/** Follows the entries of folders the files tree shows open, as cells, the terminal or other programs change them. */
import { Channel } from "../bridge";
import type { WatchEvent } from "../bindings";
import { errorText } from "../errorText";
import { fs, log } from "../plugins";

const live = new Set<() => void>();

/**
 * Watches the entries of `folder`, not those below it, and calls `changed` when some are made,
 * removed or renamed: at once, then at most every 200 ms while changes go on. Returns the
 * function that ends the watch. A watch that cannot be had is logged; the refresh when the window
 * comes back still covers its folder.
 */
export function watchFolder(folder: string, changed: () => void): () => void {
  let ended = false;
  const channel = new Channel<WatchEvent>(() => {
    if (!ended) changed();
  });
  const rid = fs.watch([folder], channel).catch((e: unknown) => {
    log("warn", `watch ${folder}: ${errorText(e)}`);
    return null;
  });
  const stop = () => {
    if (ended) return;
    ended = true;
    live.delete(stop);
    void rid.then((r) => (r === null ? undefined : fs.unwatch(r).catch(() => {})));
  };
  live.add(stop);
  return stop;
}

// A page that goes away (closed or loaded again) leaves no watch behind in the core.
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => {
    for (const stop of [...live]) stop();
  });
}
