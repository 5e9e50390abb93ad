/**
 * The file tree's operations on disk: listing, creating, copying, moving, deleting and the
 * ".gitignore" append. They work through a `FileSystem` so that the page uses the plug-ins and
 * tests use a real temporary folder.
 */
import { childPath, gitignoreAddition, lastSegment, relativePath, splitName } from "./paths";

export type WriteOptions = { append?: boolean; createNew?: boolean };

export type ListedEntry = { name: string; isDirectory: boolean; isSymlink?: boolean };

/** What the file operations need of the file system. */
export interface FileSystem {
  readDir(path: string): Promise<ListedEntry[]>;
  exists(path: string): Promise<boolean>;
  readTextFile(path: string): Promise<string>;
  /**
   * Writes the file whole; `append` adds to what is on disk at the time, and `createNew` fails when
   * an entry (a dangling link included) is at the path, never replacing it.
   */
  writeTextFile(path: string, contents: string, options?: WriteOptions): Promise<unknown>;
  mkdir(path: string, options: { recursive: boolean }): Promise<unknown>;
  /** Moves an entry and never replaces one that exists at `to`. */
  rename(from: string, to: string): Promise<unknown>;
  remove(path: string, options: { recursive: boolean }): Promise<unknown>;
  /** Copies a file; `createNew` fails when an entry is at `to`, never replacing it. */
  copyFile(from: string, to: string, options?: { createNew?: boolean }): Promise<unknown>;
  join(...parts: string[]): Promise<string>;
}

/** Names the tree never shows. */
export const HIDDEN_TREE_NAMES = new Set(["node_modules", "__pycache__", ".git", ".DS_Store", "Thumbs.db"]);

export function isHiddenName(name: string): boolean {
  return HIDDEN_TREE_NAMES.has(name) || name.startsWith(".");
}

export type TreeNode = { id: string; name: string; isDirectory: boolean };

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

/** Lists a folder for the tree: directories first, by name ignoring case and accents, hidden names dropped. */
export async function listFolder(fs: FileSystem, folder: string): Promise<TreeNode[]> {
  let entries: ListedEntry[];
  try {
    entries = await fs.readDir(folder);
  } catch {
    return [];
  }
  return [...entries]
    .sort((a, b) => Number(b.isDirectory) - Number(a.isDirectory) || collator.compare(a.name, b.name))
    .filter((e) => !isHiddenName(e.name))
    .map((e) => ({ id: childPath(folder, e.name), name: e.name, isDirectory: e.isDirectory }));
}

/** A name under which nothing exists in `dir` yet: the name itself, "x copy", "x copy 2", ... */
export async function freeCopyName(fs: FileSystem, dir: string, name: string, isDirectory: boolean): Promise<string> {
  if (!(await fs.exists(await fs.join(dir, name)))) return name;
  const { base, extension } = splitName(name, isDirectory);
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? `${base} copy${extension}` : `${base} copy ${n}${extension}`;
    if (!(await fs.exists(await fs.join(dir, candidate)))) return candidate;
  }
}

function isInside(path: string, folder: string): boolean {
  const f = folder.replace(/[\\/]+$/, "");
  return path === f || path.startsWith(f + "/") || path.startsWith(f + "\\");
}

/**
 * Copies a node to `to`. A folder's entries are listed before anything is created, and a copy
 * into the folder itself is refused, so the copy never descends into itself. Symbolic links inside
 * the folder are not followed and not copied.
 */
export async function copyNode(fs: FileSystem, from: string, to: string, isDirectory: boolean): Promise<void> {
  if (!isDirectory) {
    await fs.copyFile(from, to);
    return;
  }
  if (isInside(to, from)) throw new Error(`cannot copy ${from} into itself`);
  const entries = await fs.readDir(from);
  await fs.mkdir(to, { recursive: true });
  for (const e of entries) {
    // A link is never followed: copying what it points to could leave the folder or loop.
    if (e.isSymlink) continue;
    await copyNode(fs, await fs.join(from, e.name), await fs.join(to, e.name), e.isDirectory);
  }
}

/** Renames or moves an entry; an entry that already exists at `to` is never replaced. */
export async function moveEntry(fs: FileSystem, from: string, to: string): Promise<void> {
  if (await fs.exists(to)) throw new Error(`'${lastSegment(to)}' already exists`);
  await fs.rename(from, to);
}

/**
 * The path a typed name gives in `folder`. A name may reach into subfolders, but one that is absolute
 * or climbs out with ".." would create or move an entry somewhere else on the disk: it is refused.
 * So is a hidden name (one that begins with "."): the tree does not show such entries and the file
 * access refuses them, so the entry would vanish from sight or the call fail with a bare path.
 */
export async function namedPath(fs: FileSystem, folder: string, name: string): Promise<string> {
  const segments = name.split(/[\\/]/);
  if (/^([\\/]|[A-Za-z]:[\\/])/.test(name) || segments.includes(".."))
    throw new Error(`'${name}' is not a name inside ${lastSegment(folder)}`);
  if (segments.some((s) => s.startsWith(".") && s !== "."))
    throw new Error(`'${name}' is a hidden name: names that begin with "." cannot be used in the file tree`);
  return fs.join(folder, name);
}

const isFolder = (fs: FileSystem, path: string) =>
  fs.readDir(path).then(
    () => true,
    () => false,
  );

/**
 * Creates a file (left unchanged when it exists) or a folder with its parents; returns its path.
 * A folder is never taken for the file asked for: the caller would open it as a document.
 */
export async function createEntry(fs: FileSystem, folder: string, name: string, isDirectory: boolean): Promise<string> {
  const path = await namedPath(fs, folder, name);
  if (await fs.exists(path)) {
    if (!isDirectory && (await isFolder(fs, path))) throw new Error(`'${lastSegment(path)}' is a folder`);
    return path;
  }
  if (isDirectory) await fs.mkdir(path, { recursive: true });
  // A file another program makes after the check is kept as it is, never emptied.
  else
    await fs.writeTextFile(path, "", { createNew: true }).catch(async (error: unknown) => {
      if (!(await fs.exists(path))) throw error;
    });
  return path;
}

/**
 * Copies a node into `folder` under the copy-name rule; returns the new path. The name is taken by
 * the step that makes the copy (a file copied or a folder made only where no entry is), so two
 * copies made at once never share a free name: the later one goes on to the next. A copy that fails
 * part way (an entry the file access refuses, a full disk) takes back what it made: no half copy is
 * left behind under the new name.
 */
async function copyUnderFreeName(
  fs: FileSystem,
  from: string,
  folder: string,
  name: string,
  isDirectory: boolean,
): Promise<string> {
  for (;;) {
    const target = await fs.join(folder, await freeCopyName(fs, folder, name, isDirectory));
    if (isDirectory && isInside(target, from)) throw new Error(`cannot copy ${from} into itself`);
    const claim = isDirectory ? fs.mkdir(target, { recursive: false }) : fs.copyFile(from, target, { createNew: true });
    try {
      await claim;
    } catch (error) {
      if (await fs.exists(target)) continue;
      throw error;
    }
    if (!isDirectory) return target;
    try {
      await copyNode(fs, from, target, isDirectory);
    } catch (error) {
      await fs.remove(target, { recursive: true }).catch(() => {});
      throw error;
    }
    return target;
  }
}

/** Duplicates a node beside itself under the copy-name rule; returns the new path. */
export async function duplicateNode(fs: FileSystem, folder: string, node: TreeNode): Promise<string> {
  return copyUnderFreeName(fs, node.id, folder, lastSegment(node.id), node.isDirectory);
}

export type ClipboardEntry = { path: string; name: string; isDirectory: boolean };

/**
 * Pastes a clipboard entry into a folder. A copy goes under the copy-name rule; a cut moves the
 * entry (not at all when it is already there; under the copy-name rule when the name is taken).
 * Returns the path the entry now has.
 */
export async function pasteEntry(
  fs: FileSystem,
  folder: string,
  entry: ClipboardEntry,
  mode: "copy" | "cut",
): Promise<string> {
  if (mode === "copy") return copyUnderFreeName(fs, entry.path, folder, entry.name, entry.isDirectory);
  const target = await fs.join(folder, entry.name);
  if (target === entry.path) return target;
  if (entry.isDirectory && isInside(target, entry.path)) throw new Error(`cannot move ${entry.path} into itself`);
  const free = (await fs.exists(target))
    ? await fs.join(folder, await freeCopyName(fs, folder, entry.name, entry.isDirectory))
    : target;
  await moveEntry(fs, entry.path, free);
  return free;
}

/**
 * Adds the node's path relative to the root as a line of the root's ".gitignore". Only the line is
 * appended, so what another program writes to the file after it was read is kept.
 */
export async function addToGitignore(fs: FileSystem, root: string, path: string): Promise<void> {
  const file = await fs.join(root, ".gitignore");
  const existing = (await fs.exists(file)) ? await fs.readTextFile(file) : "";
  const addition = gitignoreAddition(existing, relativePath(root, path));
  if (addition !== null) await fs.writeTextFile(file, addition, { append: true });
}
