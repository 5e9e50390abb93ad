import {
  appendFile,
  mkdtemp,
  mkdir,
  readdir,
  readFile,
  readlink,
  rm,
  symlink,
  writeFile,
  copyFile,
  rename,
  lstat,
  stat,
} from "node:fs/promises";
import { constants, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createActor, fromCallback } from "xstate";
import {
  addToGitignore,
  copyNode,
  createEntry,
  freeCopyName,
  listFolder,
  moveEntry,
  namedPath,
  pasteEntry,
  duplicateNode,
  type FileSystem,
} from "./fileOps";
import { workspaceMachine } from "./machine";
import { workspaceOperations } from "./operations";
import type { FileKind } from "./types";
import { foldersDownTo, lastSegment, parentPath, relativePath } from "./paths";
import { fileIconKey } from "./fileIcons";

/** A document actor that closes when asked; the real one loads files, which these tests do not need. */
const closingDocument = fromCallback<{ type: string }, { path: string }>(({ input, sendBack, receive }) => {
  receive((e) => {
    if (e.type === "CLOSE") sendBack({ type: "doc.closed", path: input.path });
  });
});

function startWorkspace() {
  const actor = createActor(workspaceMachine.provide({ actors: { document: closingDocument } }));
  const closed: string[] = [];
  actor.on("document.closed", (e) => closed.push(e.path));
  actor.start();
  const open = (path: string) =>
    actor.send({ type: "document.openRequested", path, name: lastSegment(path), kind: "code", language: "python" });
  return { actor, open, closed, ctx: () => actor.getSnapshot().context };
}

describe("workspace tabs", () => {
  it.each([
    ["the active middle tab activates its right neighbour", ["a", "b", "c", "d", "e"], "c", "c", "d"],
    ["the right-most active tab activates the new right-most", ["a", "b", "c"], "c", "c", "b"],
    ["the last tab leaves no active tab", ["a"], "a", "a", null],
    ["an inactive tab keeps the active one", ["a", "b", "c"], "a", "b", "a"],
  ])("closing %s", (_name, tabs, active, close, expected) => {
    const w = startWorkspace();
    for (const t of tabs) w.open("/w/" + t);
    w.actor.send({ type: "document.activateRequested", path: "/w/" + active });
    w.actor.send({ type: "document.closeRequested", path: "/w/" + close });
    expect(w.ctx().active).toBe(expected === null ? null : "/w/" + expected);
    expect(w.ctx().order).toEqual(tabs.filter((t) => t !== close).map((t) => "/w/" + t));
    expect(w.closed).toEqual(["/w/" + close]);
    expect(Object.keys(w.ctx().documents)).not.toContain("/w/" + close);
  });

  it("close all closes every document, in tab order", () => {
    const w = startWorkspace();
    for (const t of ["a", "b", "c"]) w.open("/w/" + t);
    w.actor.send({ type: "document.closeAllRequested" });
    expect(w.closed).toEqual(["/w/a", "/w/b", "/w/c"]);
    expect(w.ctx()).toMatchObject({ order: [], active: null, entries: {} });
  });

  it("opening an open file activates it without a second document; a navigation sets the position", () => {
    const w = startWorkspace();
    w.open("/w/a.py");
    const first = w.ctx().documents["/w/a.py"];
    w.open("/w/b.py");
    w.actor.send({
      type: "document.navigationRequested",
      path: "/w/a.py",
      name: "a.py",
      kind: "code",
      language: "python",
      line: 9,
      character: 2,
    });
    expect(w.ctx().documents["/w/a.py"]).toBe(first);
    expect(w.ctx().active).toBe("/w/a.py");
    expect(w.ctx().pendingNavigation).toEqual({ path: "/w/a.py", line: 9, character: 2 });
    w.actor.send({ type: "document.navigationConsumed", path: "/w/b.py" });
    expect(w.ctx().pendingNavigation).not.toBeNull();
    w.actor.send({ type: "document.navigationConsumed", path: "/w/a.py" });
    expect(w.ctx().pendingNavigation).toBeNull();
  });

  const navigate = (w: ReturnType<typeof startWorkspace>, path: string, kind: FileKind) =>
    w.actor.send({
      type: "document.navigationRequested",
      path,
      name: lastSegment(path),
      kind,
      language: "python",
      line: 40,
      character: 3,
    });

  it.each<[FileKind, string, boolean]>([
    ["code", "/w/a.py", true],
    ["notebook", "/w/a.ipynb", true],
    ["markdown", "/w/README.md", true],
    ["table", "/w/data.csv", false],
    ["image", "/w/plot.png", false],
    ["unsupported", "/w/a.bin", false],
  ])("a search result in a %s tab (%s) keeps its place for the view: %s", (kind, path, kept) => {
    const w = startWorkspace();
    navigate(w, path, kind);
    expect(w.ctx().active).toBe(path);
    expect(w.ctx().pendingNavigation).toEqual(kept ? { path, line: 40, character: 3 } : null);
    // Again with the file already open: its tab's kind decides.
    navigate(w, path, "code");
    expect(w.ctx().pendingNavigation).toEqual(kept ? { path, line: 40, character: 3 } : null);
  });

  it("a search match's end travels with its place", () => {
    const w = startWorkspace();
    workspaceOperations(w.actor).navigateTo("/w/notes.md", 4, 7, 12);
    expect(w.ctx().pendingNavigation).toEqual({ path: "/w/notes.md", line: 4, character: 7, end: 12 });
  });

  type Workspace = ReturnType<typeof startWorkspace>;
  it.each<[string, (w: Workspace) => void]>([
    ["is closed", (w) => w.actor.send({ type: "document.closeRequested", path: "/w/a.ipynb" })],
    ["fails to open", (w) => w.actor.send({ type: "doc.failed", path: "/w/a.ipynb", error: "not a notebook" })],
  ])("a notebook's search result leaves no place when the notebook %s before its view takes it", (_name, end) => {
    const w = startWorkspace();
    w.open("/w/c.py");
    navigate(w, "/w/a.ipynb", "notebook");
    expect(w.ctx().pendingNavigation?.path).toBe("/w/a.ipynb");
    end(w);
    expect(w.ctx().pendingNavigation).toBeNull();
    // Nor for a code tab later renamed onto its path.
    w.actor.send({ type: "document.closeRequested", path: "/w/a.ipynb" });
    w.open("/w/b.py");
    w.actor.send({ type: "document.pathsMoved", from: "/w/b.py", to: "/w/a.ipynb" });
    expect(w.ctx().entries["/w/a.ipynb"]?.kind).toBe("code");
    expect(w.ctx().pendingNavigation).toBeNull();
  });

  it("a place for another file stays when a document closes", () => {
    const w = startWorkspace();
    w.open("/w/c.py");
    navigate(w, "/w/a.py", "code");
    w.actor.send({ type: "document.closeRequested", path: "/w/c.py" });
    expect(w.ctx().pendingNavigation?.path).toBe("/w/a.py");
  });

  it.each([
    ["the right-most file tab", ["/w/a", "view://search", "/w/b", "view://settings"], "/w/b"],
    ["no tab when only views are open", ["view://search", "view://kernels"], null],
  ])("focusing files while a view is active activates %s", (_name, tabs, expected) => {
    const w = startWorkspace();
    for (const t of tabs) w.open(t);
    w.actor.send({ type: "document.activateRequested", path: "view://search" });
    w.actor.send({ type: "workspace.filesFocused" });
    expect(w.ctx().active).toBe(expected);
  });

  it("the root switches the state; open tabs stay", () => {
    const w = startWorkspace();
    w.open("/w/a");
    w.actor.send({ type: "workspace.rootChanged", root: "/w" });
    expect(w.actor.getSnapshot().value).toBe("folderOpen");
    w.actor.send({ type: "workspace.rootChanged", root: null });
    expect(w.actor.getSnapshot().value).toBe("empty");
    expect(w.ctx().order).toEqual(["/w/a"]);
  });

  it("reports for unknown paths change nothing; a save clears dirty and is announced", () => {
    const w = startWorkspace();
    const saved: string[] = [];
    w.actor.on("document.saved", (e) => saved.push(e.path));
    w.open("/w/a");
    w.actor.send({ type: "doc.dirty", path: "/w/zzz" });
    expect(Object.keys(w.ctx().entries)).toEqual(["/w/a"]);
    w.actor.send({ type: "doc.dirty", path: "/w/a" });
    expect(w.ctx().entries["/w/a"].dirty).toBe(true);
    w.actor.send({ type: "doc.saved", path: "/w/a" });
    expect(w.ctx().entries["/w/a"].dirty).toBe(false);
    expect(saved).toEqual(["/w/a"]);
  });

  it("tabs follow a renamed folder's files; tabs of deleted files are marked deleted", () => {
    const w = startWorkspace();
    const moved: Array<{ from: string; to: string }> = [];
    w.actor.on("document.moved", ({ from, to }) => moved.push({ from, to }));
    w.open("/w/d/x.py");
    w.open("/w/other.py");
    w.actor.send({ type: "document.pathsMoved", from: "/w/d", to: "/w/e" });
    expect(w.ctx().order).toEqual(["/w/e/x.py", "/w/other.py"]);
    // What else is keyed by path (outputs, kernel sessions) moves on these events, one per moved tab.
    expect(moved).toEqual([{ from: "/w/d/x.py", to: "/w/e/x.py" }]);
    expect(w.ctx().entries["/w/e/x.py"]).toMatchObject({ path: "/w/e/x.py", name: "x.py" });
    w.actor.send({ type: "document.pathsDeleted", path: "/w/other.py" });
    expect(w.ctx().entries["/w/other.py"].deleted).toBe(true);
    expect(w.ctx().entries["/w/e/x.py"].deleted).toBeUndefined();
  });

  it.each([
    ["a file renamed", "/w/a.py", "/w/b.py", "/w/a.py", "/w/b.py", []],
    ["a folder renamed", "/w/d", "/w/e", "/w/d/b.py", "/w/e/b.py", [{ from: "/w/d/c.py", to: "/w/e/c.py" }]],
  ])(
    "%s onto the path of a deleted file's open tab keeps both tabs and both contents",
    (_name, from, to, mover, occupied, otherMoves) => {
      const w = startWorkspace();
      const moved: Array<{ from: string; to: string }> = [];
      w.actor.on("document.moved", (e) => moved.push({ from: e.from, to: e.to }));
      w.open(occupied);
      w.actor.send({ type: "doc.model", path: occupied, model: "deleted file's unsaved text" });
      w.actor.send({ type: "document.pathsDeleted", path: occupied });
      w.open(mover);
      w.actor.send({ type: "doc.model", path: mover, model: "moved file's text" });
      if (from === "/w/d") w.open("/w/d/c.py");
      const docs = { ...w.ctx().documents };

      w.actor.send({ type: "document.pathsMoved", from, to });

      const tabs = w.ctx().order.map((p) => w.ctx().entries[p]);
      expect(tabs.map((e) => [e.path, e.name, e.model, e.deleted ?? false])).toEqual([
        [occupied, lastSegment(occupied), "deleted file's unsaved text", true],
        // The moved tab keeps its old path; its file is no longer there.
        [mover, lastSegment(mover), "moved file's text", true],
        ...otherMoves.map((m) => [m.to, lastSegment(m.to), undefined, false]),
      ]);
      expect(w.ctx().documents[occupied]).toBe(docs[occupied]);
      expect(w.ctx().documents[mover]).toBe(docs[mover]);
      expect(w.ctx().active).toBe(otherMoves.length ? otherMoves[0].to : mover);
      expect(moved).toEqual(otherMoves);
    },
  );
});

describe("path rules", () => {
  it.each([
    ["/home/u/proj", "/home/u/proj/src/a.py", "src/a.py"],
    ["/home/u/proj/", "/home/u/proj/a.py", "a.py"],
    ["C:\\work\\proj", "C:\\work\\proj\\sub\\b.txt", "sub/b.txt"],
    ["/home/u/proj", "/home/u/project2/a.py", "/home/u/project2/a.py"],
    ["C:\\work\\proj", "D:\\other\\c.txt", "D:/other/c.txt"],
  ])("relative path of %s in %s is %s", (root, path, expected) => {
    expect(relativePath(root, path)).toBe(expected);
  });

  it.each([
    ["/w/a/b.txt", "/w/a"],
    ["/w/a/", "/w"],
    ["/w", null],
    ["C:\\w\\x", "C:/w"],
  ])("parent of %s is %s", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });

  // The tree's ids are the lists' own: the root as given, its separator below it.
  it.each<[string, string, string[] | null]>([
    ["/w", "/w/nb/data", ["/w/nb", "/w/nb/data"]],
    ["/w/", "/w/data/", ["/w/data"]],
    ["C:\\w", "C:\\w\\nb\\data", ["C:\\w\\nb", "C:\\w\\nb\\data"]],
    ["/w", "/w", []],
    ["/w", "/work/data", null],
    ["/w/nb", "/w", null],
  ])("the folders from %s down to %s are %j", (root, path, chain) => {
    expect(foldersDownTo(root, path)).toEqual(chain);
  });
});

/** The plug-in file system played by Node on a real temporary folder. */
const nodeFs: FileSystem = {
  readDir: async (p) =>
    Promise.all(
      (await readdir(p, { withFileTypes: true })).map(async (e) => {
        const link = e.isSymbolicLink();
        const isDirectory = link
          ? ((await stat(join(p, e.name)).catch(() => null))?.isDirectory() ?? false)
          : e.isDirectory();
        return { name: e.name, isDirectory, isSymlink: link };
      }),
    ),
  // Like the host's plug-in, a dangling link is an entry.
  exists: (p) =>
    lstat(p).then(
      () => true,
      () => false,
    ),
  readTextFile: (p) => readFile(p, "utf8"),
  writeTextFile: (p, c, o) => writeFile(p, c, { flag: (o?.append ? "a" : "w") + (o?.createNew ? "x" : "") }),
  mkdir: (p, o) => mkdir(p, o),
  // Like the host's plug-in, a plain rename(2) that would replace what is at `b`.
  rename: (a, b) => rename(a, b),
  remove: (p, o) => rm(p, o),
  copyFile: (a, b, o) => copyFile(a, b, o?.createNew ? constants.COPYFILE_EXCL : 0),
  join: async (...parts) => join(...parts),
};

describe("file operations on disk", () => {
  let dir: string;
  beforeEach(async () => {
    dir = await mkdtemp(join(tmpdir(), "zarvo-tree-"));
  });
  afterEach(async () => {
    await rm(dir, { recursive: true, force: true });
  });
  const touch = (...names: string[]) => Promise.all(names.map((n) => writeFile(join(dir, n), n)));

  it.each([
    ["a free name is kept", [], "report.csv", false, "report.csv"],
    ["first copy", ["report.csv"], "report.csv", false, "report copy.csv"],
    ["second copy", ["report.csv", "report copy.csv"], "report.csv", false, "report copy 2.csv"],
    ["third copy", ["report.csv", "report copy.csv", "report copy 2.csv"], "report.csv", false, "report copy 3.csv"],
    ["a dot-file keeps its whole name as base", [".env"], ".env", false, ".env copy"],
    ["a name without extension", ["Makefile"], "Makefile", false, "Makefile copy"],
    ["a folder's dots are part of its name", ["data.v1"], "data.v1", true, "data.v1 copy"],
    ["a file with two dots", ["a.tar.gz"], "a.tar.gz", false, "a.tar copy.gz"],
  ])("copy name: %s", async (_name, present, name, isDirectory, expected) => {
    await touch(...present);
    expect(await freeCopyName(nodeFs, dir, name, isDirectory)).toBe(expected);
  });

  it("lists directories first by name ignoring case and accents, without hidden names", async () => {
    await Promise.all(["Zeta", "alpha", ".git", "node_modules", "__pycache__"].map((d) => mkdir(join(dir, d))));
    await touch("b.py", "Ä.txt", "a.md", ".gitignore", ".DS_Store", "Thumbs.db", ".env");
    const listed = await listFolder(nodeFs, dir);
    expect(listed.map((n) => n.name)).toEqual(["alpha", "Zeta", "a.md", "Ä.txt", "b.py"]);
    expect(listed[0]).toEqual({ id: dir + "/alpha", name: "alpha", isDirectory: true });
    expect(await listFolder(nodeFs, join(dir, "missing"))).toEqual([]);
  });

  it("pasting a copied file twice gives two copies; a cut into its own folder moves nothing", async () => {
    await touch("report.csv");
    const entry = { path: join(dir, "report.csv"), name: "report.csv", isDirectory: false };
    await pasteEntry(nodeFs, dir, entry, "copy");
    await pasteEntry(nodeFs, dir, entry, "copy");
    expect((await readdir(dir)).sort()).toEqual(["report copy 2.csv", "report copy.csv", "report.csv"]);
    expect(await pasteEntry(nodeFs, dir, entry, "cut")).toBe(entry.path);
    expect(existsSync(entry.path)).toBe(true);
  });

  it.each([
    ["a file", "report.csv", false, ["report copy 2.csv", "report copy.csv", "report.csv"]],
    ["a folder", "data", true, ["data", "data copy", "data copy 2"]],
  ])("%s pasted twice at once gives two whole copies", async (_what, name, isDirectory, expected) => {
    const path = join(dir, name);
    if (isDirectory) {
      await mkdir(path);
      await writeFile(join(path, "inner.txt"), "inner");
    } else await writeFile(path, "report");
    const entry = { path, name, isDirectory };
    // Both look for a free name before either has made its copy.
    const pasted = await Promise.all([pasteEntry(nodeFs, dir, entry, "copy"), pasteEntry(nodeFs, dir, entry, "copy")]);
    expect(new Set(pasted).size).toBe(2);
    expect((await readdir(dir)).sort()).toEqual(expected);
    for (const copy of pasted)
      expect(await readFile(isDirectory ? join(copy, "inner.txt") : copy, "utf8")).toBe(
        isDirectory ? "inner" : "report",
      );
  });

  it("a cut file pasted where its name is taken moves under the copy name, replacing nothing", async () => {
    await mkdir(join(dir, "sub"));
    await touch("notes.txt", "sub/notes.txt");
    const moved = await pasteEntry(
      nodeFs,
      join(dir, "sub"),
      { path: join(dir, "notes.txt"), name: "notes.txt", isDirectory: false },
      "cut",
    );
    expect(moved).toBe(join(dir, "sub", "notes copy.txt"));
    expect(await readFile(moved, "utf8")).toBe("notes.txt");
    expect(await readFile(join(dir, "sub", "notes.txt"), "utf8")).toBe("sub/notes.txt");
    expect(existsSync(join(dir, "notes.txt"))).toBe(false);
  });

  it("copies a folder recursively with hidden names, never into itself, following no symbolic link", async () => {
    await mkdir(join(dir, "data", "inner"), { recursive: true });
    await writeFile(join(dir, "data", ".hidden"), "h");
    await writeFile(join(dir, "data", "inner", "x.txt"), "x");
    await symlink(dir, join(dir, "data", "loop"));
    await symlink(join(dir, "data", "inner", "x.txt"), join(dir, "data", "linked.txt"));
    const copy = await pasteEntry(nodeFs, dir, { path: join(dir, "data"), name: "data", isDirectory: true }, "copy");
    expect(copy).toBe(join(dir, "data copy"));
    expect((await readdir(copy)).sort()).toEqual([".hidden", "inner"]);
    expect(await readFile(join(copy, "inner", "x.txt"), "utf8")).toBe("x");
    await expect(copyNode(nodeFs, join(dir, "data"), join(dir, "data", "inner", "again"), true)).rejects.toThrow(
      /into itself/,
    );
    expect(existsSync(join(dir, "data", "inner", "again"))).toBe(false);
  });

  it("a folder copy that a refused entry stops part way leaves no half copy, by duplicate or by paste", async () => {
    await mkdir(join(dir, "data", "inner"), { recursive: true });
    await writeFile(join(dir, "data", "a.txt"), "a");
    await writeFile(join(dir, "data", "inner", "x.txt"), "x");
    await writeFile(join(dir, "data", "inner", ".secret"), "s");
    // The host's file access refuses a path with a hidden component.
    const refusing: typeof nodeFs = {
      ...nodeFs,
      copyFile: (a, b) =>
        b.split("/").some((part) => part.startsWith("."))
          ? Promise.reject(new Error("forbidden path"))
          : nodeFs.copyFile(a, b),
    };
    const node = { id: join(dir, "data"), name: "data", isDirectory: true };
    await expect(duplicateNode(refusing, dir, node)).rejects.toThrow(/forbidden path/);
    await expect(
      pasteEntry(refusing, dir, { path: join(dir, "data"), name: "data", isDirectory: true }, "copy"),
    ).rejects.toThrow(/forbidden path/);
    expect((await readdir(dir)).sort()).toEqual(["data"]);
    expect((await readdir(join(dir, "data", "inner"))).sort()).toEqual([".secret", "x.txt"]);
  });

  it("a rename never replaces an entry that exists", async () => {
    await touch("a.txt", "b.txt");
    await expect(moveEntry(nodeFs, join(dir, "a.txt"), join(dir, "b.txt"))).rejects.toThrow(/already exists/);
    expect(await readFile(join(dir, "b.txt"), "utf8")).toBe("b.txt");
    expect(await readFile(join(dir, "a.txt"), "utf8")).toBe("a.txt");
    await moveEntry(nodeFs, join(dir, "a.txt"), join(dir, "c.txt"));
    expect(await readFile(join(dir, "c.txt"), "utf8")).toBe("a.txt");
  });

  it("creating a file that exists leaves it unchanged; a folder is created with its parents", async () => {
    await touch("keep.py");
    await createEntry(nodeFs, dir, "keep.py", false);
    expect(await readFile(join(dir, "keep.py"), "utf8")).toBe("keep.py");
    await createEntry(nodeFs, dir, "x/y", true);
    expect((await lstat(join(dir, "x", "y"))).isDirectory()).toBe(true);
  });

  it.each([
    ["climbs out", "../escape.py", false],
    ["climbs out through a subfolder", "sub/../../escape.py", false],
    ["is absolute", join("/", "escape.py"), false],
    ["climbs out, as a folder", "../escape", true],
  ])("a typed name that %s is refused and nothing is made anywhere", async (_how, name, isDirectory) => {
    const folder = join(dir, "ws");
    await mkdir(join(folder, "sub"), { recursive: true });
    await expect(createEntry(nodeFs, folder, name, isDirectory)).rejects.toThrow(`'${name}' is not a name inside ws`);
    await expect(namedPath(nodeFs, folder, name)).rejects.toThrow(/is not a name inside/);
    expect((await readdir(dir, { recursive: true })).sort()).toEqual(["ws", join("ws", "sub")]);
  });

  it.each([
    [".env", false],
    ["config/.secrets", false],
    [".cache", true],
  ])("the hidden name %s is refused with a message saying so, and nothing is made", async (name, isDirectory) => {
    const folder = join(dir, "ws");
    await mkdir(join(folder, "config"), { recursive: true });
    const message = `'${name}' is a hidden name: names that begin with "." cannot be used in the file tree`;
    await expect(createEntry(nodeFs, folder, name, isDirectory)).rejects.toThrow(message);
    await expect(namedPath(nodeFs, folder, name)).rejects.toThrow(message);
    expect((await readdir(dir, { recursive: true })).sort()).toEqual(["ws", join("ws", "config")]);
  });

  it("a name with dots inside it, or a leading ./, is no hidden name", async () => {
    expect(await namedPath(nodeFs, dir, "notes.env.txt")).toBe(join(dir, "notes.env.txt"));
    expect(await namedPath(nodeFs, dir, "./notes.txt")).toBe(join(dir, "notes.txt"));
  });

  it("a name reaching into a subfolder stays in the folder; a new file named as a folder is refused", async () => {
    await mkdir(join(dir, "sub"));
    expect(await namedPath(nodeFs, dir, "sub/inner.py")).toBe(join(dir, "sub", "inner.py"));
    await expect(createEntry(nodeFs, dir, "sub", false)).rejects.toThrow("'sub' is a folder");
    expect(await createEntry(nodeFs, dir, "sub", true)).toBe(join(dir, "sub"));
    expect(await readdir(join(dir, "sub"))).toEqual([]);
  });

  /** `nodeFs`, with another program changing the disk once, right after `call` answers for `path`. */
  function withOtherProgram(call: "exists" | "readTextFile", path: string, change: () => Promise<unknown>): FileSystem {
    let pending = true;
    const then = async <T>(p: string, answer: Promise<T>) => {
      const result = await answer;
      if (pending && p === path) {
        pending = false;
        await change();
      }
      return result;
    };
    return call === "exists"
      ? { ...nodeFs, exists: (p) => then(p, nodeFs.exists(p)) }
      : { ...nodeFs, readTextFile: (p) => then(p, nodeFs.readTextFile(p)) };
  }

  it.each([
    ["a file", (path: string) => writeFile(path, "theirs"), (path: string) => readFile(path, "utf8"), "theirs"],
    ["a dangling link", (path: string) => symlink("elsewhere.py", path), readlink, "elsewhere.py"],
  ])("a new file's name taken by %s between the check and the create is left as it is", async (_, take, look, kept) => {
    const path = join(dir, "new.py");
    const raced = withOtherProgram("exists", path, () => take(path));
    expect(await createEntry(raced, dir, "new.py", false)).toBe(path);
    expect(await look(path)).toBe(kept);
    expect(existsSync(join(dir, "elsewhere.py"))).toBe(false);
  });

  it("a new file in a folder that is gone is reported, not taken as created", async () => {
    await expect(createEntry(nodeFs, join(dir, "gone"), "new.py", false)).rejects.toThrow(/ENOENT/);
  });

  it.each([
    ["a line another program adds after the read", "readTextFile" as const, "dist\n", "dist\ncache\nout\n"],
    ["a file another program creates after the check", "exists" as const, null, "cache\nout\n"],
  ])("adding to .gitignore keeps %s", async (_name, call, existing, expected) => {
    const file = join(dir, ".gitignore");
    if (existing !== null) await writeFile(file, existing);
    const raced = withOtherProgram(call, file, () => appendFile(file, "cache\n"));
    await addToGitignore(raced, dir, join(dir, "out"));
    expect(await readFile(file, "utf8")).toBe(expected);
  });

  it.each([
    ["no .gitignore yet", null, "out/build.log", "out/build.log\n"],
    ["a file without a final line break", "dist", "out", "dist\nout\n"],
    ["a file with one", "dist\n", "out", "dist\nout\n"],
    ["a line already listed with spaces around it", "dist\n  out  \n", "out", "dist\n  out  \n"],
    ["an empty file", "", "out", "out\n"],
  ])("adding to .gitignore: %s", async (_name, existing, relative, expected) => {
    if (existing !== null) await writeFile(join(dir, ".gitignore"), existing);
    await addToGitignore(nodeFs, dir, join(dir, relative));
    expect(await readFile(join(dir, ".gitignore"), "utf8")).toBe(expected);
  });
});

describe("file icons", () => {
  it.each([
    ["Dockerfile", "name:dockerfile"],
    ["README.md", "name:readme.md"],
    ["notes.md", "ext:md"],
    [".gitignore", "name:.gitignore"],
    ["app.TSX", "ext:tsx"],
    ["photo.JPEG", "ext:jpeg"],
    ["analysis.ipynb", "ext:ipynb"],
    ["Makefile", "file"],
    ["archive.tar.xz", "file"],
    ["file", "file"],
  ])("%s gets the icon %s", (name, key) => expect(fileIconKey(name)).toBe(key));
});
