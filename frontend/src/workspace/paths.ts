/**
 * Path text rules of the workspace: relative paths, parents, names and the view paths of built-in tabs.
 */

export const VIEW_PREFIX = "view://";

/** The built-in views that open as tabs, in order. */
export const VIEWS = [
  { kind: "search", name: "Search" },
  { kind: "kernels", name: "Compute" },
  { kind: "settings", name: "Settings" },
] as const;

export function isViewPath(path: string): boolean {
  return path.startsWith(VIEW_PREFIX);
}

export function viewName(kind: string): string {
  return VIEWS.find((v) => v.kind === kind)?.name ?? kind.charAt(0).toUpperCase() + kind.slice(1);
}

function slashes(path: string): string {
  return path.replace(/\\/g, "/");
}

/** The path relative to the root, or the whole path (with '/' separators) when it lies outside. */
export function relativePath(root: string, path: string): string {
  const r = slashes(root).replace(/\/+$/, "");
  const p = slashes(path);
  return p.startsWith(r + "/") ? p.slice(r.length + 1) : p;
}

/** The last segment of a path, backslashes read as '/'; the whole path when that segment is empty. */
export function lastSegment(path: string): string {
  const p = slashes(path);
  const name = p.slice(p.lastIndexOf("/") + 1);
  return name === "" ? path : name;
}

/** A path after `from` moved to `to`: the moved path itself, or a path below a moved folder; others stay. */
export function movedPath(path: string, from: string, to: string): string {
  if (path === from) return to;
  for (const sep of ["/", "\\"]) if (path.startsWith(from + sep)) return to + path.slice(from.length);
  return path;
}

/** The parent folder of a tree node, or null when the parent is the root node. */
export function parentPath(path: string): string | null {
  const p = slashes(path).replace(/\/+$/, "");
  const cut = p.lastIndexOf("/");
  return cut <= 0 ? null : p.slice(0, cut);
}

/**
 * The tree ids of the folders from the root down to `path`: each one below the root, `path` last.
 * Empty for the root itself; null for a path outside it.
 */
export function foldersDownTo(root: string, path: string): string[] | null {
  const r = slashes(root).replace(/\/+$/, "");
  const p = slashes(path).replace(/\/+$/, "");
  if (p === r) return [];
  if (!p.startsWith(r + "/")) return null;
  const chain: string[] = [];
  let folder = root.replace(/[\\/]+$/, "");
  for (const name of p.slice(r.length + 1).split("/")) chain.push((folder = childPath(folder, name)));
  return chain;
}

/** A child's id under a folder, with the folder's own separator. */
export function childPath(folder: string, name: string): string {
  const sep = folder.includes("\\") ? "\\" : "/";
  return (folder.endsWith(sep) ? folder : folder + sep) + name;
}

/** Splits a name for the copy-name rule: a folder's whole name is its base. */
export function splitName(name: string, isDirectory: boolean): { base: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (isDirectory || dot <= 0) return { base: name, extension: "" };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}

/** The text to append to a ".gitignore" holding `existing` to add `line`, or null when a line already says it. */
export function gitignoreAddition(existing: string, line: string): string | null {
  if (existing.split(/\r?\n/).some((l) => l.trim() === line)) return null;
  const separator = existing !== "" && !existing.endsWith("\n") ? "\n" : "";
  return separator + line + "\n";
}
