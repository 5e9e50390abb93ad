/**
 * Wrappers of the framework plug-in commands the page uses. Each is one "plugin:<name>|<command>"
 * call through the bridge with the argument object written here; errors arrive as the plug-in's
 * error text, unchanged.
 */
import { invoke } from "./bridge";

/** One entry of a folder listing. */
export type DirEntry = { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean };

export const fs = {
  readDir: (path: string) => invoke<DirEntry[]>("plugin:fs|read_dir", { path }),
  exists: (path: string) => invoke<boolean>("plugin:fs|exists", { path }),
  readTextFile: (path: string) => invoke<string>("plugin:fs|read_text_file", { path }),
  writeTextFile: (path: string, contents: string) =>
    invoke<null>("plugin:fs|write_text_file", { path, contents }),
  mkdir: (path: string, options: { recursive?: boolean } = {}) =>
    invoke<null>("plugin:fs|mkdir", { path, recursive: options.recursive ?? false }),
  /** Moves an entry; the plug-in never replaces an entry that exists at `newPath`. */
  rename: (oldPath: string, newPath: string) => invoke<null>("plugin:fs|rename", { oldPath, newPath }),
  remove: (path: string, options: { recursive?: boolean } = {}) =>
    invoke<null>("plugin:fs|remove", { path, recursive: options.recursive ?? false }),
  copyFile: (fromPath: string, toPath: string) => invoke<null>("plugin:fs|copy_file", { fromPath, toPath }),
};

export const path = {
  join: (...paths: string[]) => invoke<string>("plugin:path|join", { paths }),
  dirname: (p: string) => invoke<string>("plugin:path|dirname", { path: p }),
  basename: (p: string) => invoke<string>("plugin:path|basename", { path: p }),
};

export const dialog = {
  /** Resolves with the chosen path (or paths with `multiple`), or null when cancelled. */
  open: (options: { directory?: boolean; multiple?: boolean; title?: string }) =>
    invoke<string | string[] | null>("plugin:dialog|open", { ...options }),
  confirm: (message: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}) =>
    invoke<boolean>("plugin:dialog|confirm", { message, title: options.title ?? null, kind: options.kind ?? null }),
};

export const clipboard = {
  writeText: (text: string) => invoke<null>("plugin:clipboard-manager|write_text", { text }),
};

export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  openPath: (p: string) => invoke<null>("plugin:opener|open_path", { path: p }),
};

export const updater = {
  check: () => invoke<unknown>("plugin:updater|check", {}),
  downloadAndInstall: (rid: number) => invoke<null>("plugin:updater|download_and_install", { rid }),
};

export const processPlugin = {
  restart: () => invoke<null>("plugin:process|restart", {}),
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
