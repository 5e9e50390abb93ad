/**
 * Wrappers of the framework plug-in commands the page uses, over the generated `plugins` bindings:
 * each call's argument and answer types come from the core's own descriptions, so the page cannot
 * send a shape the core does not read. Errors arrive as the plug-in's error text, unchanged.
 */
import { invoke, type Channel } from "./bridge";
import { plugins } from "./bindings";
import type { DirEntry, DialogKind, DownloadEvent, WatchEvent } from "./bindings";

export type { DirEntry };

export const fs = {
  readDir: (path: string) => plugins.fs.readDir(path),
  exists: (path: string) => plugins.fs.exists(path),
  /** Size and modification time of the entry itself (a link as the link). */
  stat: (path: string) => plugins.fs.stat(path),
  readTextFile: (path: string) => plugins.fs.readTextFile(path),
  writeTextFile: (path: string, contents: string, options: { append?: boolean; createNew?: boolean } = {}) =>
    plugins.fs.writeTextFile(path, contents, options.append ?? null, options.createNew ?? null),
  mkdir: (path: string, options: { recursive?: boolean } = {}) => plugins.fs.mkdir(path, options.recursive ?? false),
  /** Moves an entry; the plug-in never replaces an entry that exists at `newPath`. */
  rename: (oldPath: string, newPath: string) => plugins.fs.rename(oldPath, newPath),
  /** Removes the entry itself (a symbolic link, never what it leads to). */
  remove: (path: string, options: { recursive?: boolean } = {}) => plugins.fs.remove(path, options.recursive ?? false),
  copyFile: (fromPath: string, toPath: string, options: { createNew?: boolean } = {}) =>
    plugins.fs.copyFile(fromPath, toPath, options.createNew ?? null),
  /** Watches the entries of each folder (not those below them) until `unwatch` gets the answered handle. */
  watch: (paths: string[], onEvent: Channel<WatchEvent>) => plugins.fs.watch(paths, onEvent),
  unwatch: (rid: number) => plugins.fs.unwatch(rid),
};

export const path = {
  join: (...paths: string[]) => plugins.path.join(paths),
  dirname: (p: string) => plugins.path.dirname(p),
  basename: (p: string) => plugins.path.basename(p, null),
};

export const dialog = {
  /** Resolves with the chosen path (or paths with `multiple`), or null when cancelled. */
  open: async (options: { directory?: boolean; multiple?: boolean; title?: string; defaultPath?: string }) =>
    (await plugins.dialog.open(
      options.directory ?? false,
      options.multiple ?? false,
      options.title ?? null,
      options.defaultPath ?? null,
    )) as string | string[] | null,
  confirm: (message: string, options: { title?: string; kind?: DialogKind } = {}) =>
    plugins.dialog.confirm(message, options.title ?? null, options.kind ?? null),
};

export const clipboard = {
  writeText: (text: string) => plugins.clipboardManager.writeText(text),
};

export const opener = {
  openUrl: (url: string) => plugins.opener.openUrl(url),
  /** Refused by the capability ("not allowed by ACL"): the core has no such command to describe. */
  openPath: (p: string) => invoke<null>("plugin:opener|open_path", { path: p }),
};

export const updater = {
  check: () => plugins.updater.check(),
  downloadAndInstall: (rid: number, onEvent: Channel<DownloadEvent>) =>
    plugins.updater.downloadAndInstall(rid, onEvent),
};

export const processPlugin = {
  restart: () => plugins.process.restart(),
  /** Ends the program as closing its window does. */
  exit: () => plugins.process.exit(0),
};

export const windowPlugin = {
  /** While `listening`, the window's close button sends "window-close-requested" instead of closing. */
  listenCloseRequests: (listening: boolean) => plugins.window.listenCloseRequests(listening),
};

/** Sends a diagnostic line to the log plug-in; there is none here, so failures are ignored. */
export function log(level: "trace" | "debug" | "info" | "warn" | "error", message: string): void {
  const levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
  invoke("plugin:log|log", { level: levels[level], message }).catch(() => {});
}

/** Writes text to the system clipboard, through the web view's own writer when the plug-in fails. */
export async function copyText(text: string): Promise<void> {
  try {
    await clipboard.writeText(text);
  } catch {
    await navigator.clipboard.writeText(text);
  }
}
