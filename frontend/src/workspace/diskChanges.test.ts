import { lstat, mkdir, mkdtemp, readFile, rename, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createActor, createMachine, sendTo, waitFor, type AnyActorRef } from "xstate";

// The file-access plug-in played by the real file system of a temporary folder.
vi.mock("../plugins", () => ({
  fs: {
    readTextFile: (p: string) => readFile(p, "utf8"),
    writeTextFile: (p: string, text: string) => writeFile(p, text).then(() => null),
    stat: async (p: string) => {
      const s = await lstat(p);
      return {
        isFile: s.isFile(),
        isDirectory: s.isDirectory(),
        isSymlink: s.isSymbolicLink(),
        size: s.size,
        mtime: Math.floor(s.mtimeMs),
      };
    },
  },
}));
vi.mock("../services/toasts", () => ({ toast: { error: () => {} } }));

import { documentMachine } from "./documentMachine";
import { asksBeforeClose, workspaceMachine } from "./machine";
import { cellOutputStore } from "../notebook/outputStore";
import type { NotebookEditor } from "../notebook/cells/editor";
import type { ConflictAnswer, FileKind } from "./types";
import { registerFileType } from "./fileTypes";
import { flushDocument, registerFlush } from "./flush";
import { notebookDocumentType } from "../notebook/fileType";
import { readWithIdentity } from "./fileIdentity";

registerFileType(notebookDocumentType);

let dir: string;
beforeEach(async () => {
  dir = await mkdtemp(join(tmpdir(), "zarvo-disk-"));
});
afterEach(async () => {
  await rm(dir, { recursive: true, force: true });
});

/** Opens the file in a document under a parent that records what the document tells the workspace. */
async function openDocument(path: string, kind: FileKind = "code") {
  const told: Array<{ type: string } & Record<string, unknown>> = [];
  const parent = createMachine({
    invoke: { id: "doc", src: documentMachine, input: { path, name: "a", kind, language: "python" } },
    on: {
      "*": { actions: ({ event }) => void told.push(event as never) },
      forward: { actions: sendTo("doc", ({ event }) => (event as unknown as { inner: never }).inner) },
      // As the workspace does: a save asked for again is asked for anew.
      "doc.saveAgain": { actions: sendTo("doc", { type: "SAVE" }) },
    },
  });
  const actor = createActor(parent).start();
  const doc = () => actor.getSnapshot().children.doc as AnyActorRef;
  const send = (inner: unknown) => actor.send({ type: "forward", inner } as never);
  await waitFor(doc(), (s) => s.matches("ready"));
  const settled = () => waitFor(doc(), (s) => ["ready", "dirty", "conflict"].some((v) => s.matches(v)));
  return {
    doc,
    send,
    told,
    settled,
    state: () => doc().getSnapshot().value as string,
    model: () => doc().getSnapshot().context.model,
  };
}

const onDisk = (path: string) => readFile(path, "utf8");

/** A notebook of one code cell that printed `text`. */
const notebook = (id: string, text: string) =>
  JSON.stringify({
    cells: [
      {
        cell_type: "code",
        id,
        source: `print(${JSON.stringify(text)})`,
        metadata: {},
        execution_count: 1,
        outputs: [{ output_type: "stream", name: "stdout", text }],
      },
    ],
    metadata: {},
    nbformat: 4,
    nbformat_minor: 5,
  });

describe("the stamps of a settled file vouch for the text read", () => {
  it.each([
    ["ASCII", "plain text\n"],
    ["two-byte letters", "caf\u00e9 \u00df\u07ff\n"],
    ["three-byte characters", "\u4e2d\u6587 \u0800\uffff\n"],
    ["four-byte characters", "\u{1f600} \u{10ffff}\n"],
    ["all of them, at the start and the end", "\u00e9a\u4e2d\u{1f600}b".repeat(1000) + "\u{1f600}"],
  ])("%s", async (_name, text) => {
    const path = join(dir, "t.txt");
    await writeFile(path, text);
    // Settled: written well before the clock's margin.
    await utimes(path, new Date(Date.now() - 60_000), new Date(Date.now() - 60_000));
    const { identity } = await readWithIdentity(path);
    expect(identity.size).toBe(Buffer.byteLength(text));
    expect(identity.mtime).not.toBeNull();
  });
});

describe("a file changed on disk by another program", () => {
  it.each([
    // name, the other program's step, expected state, expected model
    ["untouched: nothing happens", null, "ready", "mine on disk\n"],
    ["touched with the same text: nothing happens", "touch", "ready", "mine on disk\n"],
    ["rewritten: the clean document takes it in", "theirs\n", "ready", "theirs\n"],
    ["removed: the document keeps what it shows", "remove", "ready", "mine on disk\n"],
  ])("when the window comes back, %s", async (_name, step, state, model) => {
    const path = join(dir, "a.py");
    await writeFile(path, "mine on disk\n");
    const d = await openDocument(path);
    if (step === "touch") await utimes(path, new Date(), new Date(Date.now() + 5000));
    else if (step === "remove") await rm(path);
    else if (step !== null) await writeFile(path, step);
    d.send({ type: "CHECK_DISK" });
    await d.settled();
    expect(d.state()).toBe(state);
    expect(d.model()).toBe(model);
    const reloaded = d.told.filter((e) => e.type === "doc.ready");
    expect(reloaded.map((e) => (e.entry as { model: unknown }).model)).toEqual(
      step === "theirs\n" ? ["mine on disk\n", "theirs\n"] : ["mine on disk\n"],
    );
  });

  it("under unsaved edits, the window coming back changes nothing: the question waits for the save", async () => {
    const path = join(dir, "a.py");
    await writeFile(path, "base\n");
    const d = await openDocument(path);
    d.send({ type: "MODEL_CHANGED", model: "mine\n" });
    await writeFile(path, "theirs\n");
    d.send({ type: "CHECK_DISK" });
    expect(d.state()).toBe("dirty");
    expect(d.model()).toBe("mine\n");
    expect(await onDisk(path)).toBe("theirs\n");
  });

  it.each([
    // name, edits before saving, the other program's step, answer, expected disk, expected model, expected state
    ["unchanged file: the save writes", "mine\n", null, null, "mine\n", "mine\n", "ready"],
    [
      "changed file, no edits: the save takes theirs in and writes nothing",
      null,
      "theirs\n",
      null,
      "theirs\n",
      "theirs\n",
      "ready",
    ],
    ["removed file: the save writes it again", "mine\n", "remove", null, "mine\n", "mine\n", "ready"],
    ["changed file, edits, keep mine: mine replaces theirs", "mine\n", "theirs\n", "keep", "mine\n", "mine\n", "ready"],
    [
      "changed file, edits, take theirs: theirs shows, nothing written",
      "mine\n",
      "theirs\n",
      "theirs",
      "theirs\n",
      "theirs\n",
      "ready",
    ],
    [
      "changed file, edits, cancel: both stay as they are",
      "mine\n",
      "theirs\n",
      "cancel",
      "theirs\n",
      "mine\n",
      "dirty",
    ],
  ])("saving, %s", async (_name, edits, step, answer, disk, model, state) => {
    const path = join(dir, "a.py");
    await writeFile(path, "base\n");
    const d = await openDocument(path);
    if (edits !== null) d.send({ type: "MODEL_CHANGED", model: edits });
    if (step === "remove") await rm(path);
    else if (step !== null) await writeFile(path, step);
    d.send({ type: "SAVE" });
    await d.settled();
    const asked = d.state() === "conflict";
    expect(asked).toBe(answer !== null);
    if (asked) {
      expect(d.told.filter((e) => e.type === "doc.conflict")).toEqual([{ type: "doc.conflict", path, conflict: true }]);
      // Nothing is written while the question is open.
      expect(await onDisk(path)).toBe("theirs\n");
      d.send({ type: "RESOLVE_CONFLICT", answer: answer as ConflictAnswer });
      await d.settled();
      expect(d.told.filter((e) => e.type === "doc.conflict").at(-1)).toEqual({
        type: "doc.conflict",
        path,
        conflict: false,
      });
    }
    expect(await onDisk(path)).toBe(disk);
    expect(d.model()).toBe(model);
    expect(d.state()).toBe(state);
    expect(d.told.some((e) => e.type === "doc.saved")).toBe(edits !== null && disk === edits && answer !== "theirs");
  });

  /** A document of "a.py" that is writing "x\n" when "xy\n" is typed. */
  async function typedWhileSaving() {
    const path = join(dir, "a.py");
    await writeFile(path, "base\n");
    const d = await openDocument(path);
    d.send({ type: "MODEL_CHANGED", model: "x\n" });
    d.send({ type: "SAVE" });
    // Taken while the write runs: the save is under way and has not ended.
    d.send({ type: "MODEL_CHANGED", model: "xy\n" });
    return { d, path };
  }

  it("a text typed while the save writes is not shown saved: the document stays unsaved with it", async () => {
    const { d, path } = await typedWhileSaving();
    await d.settled();
    expect(await onDisk(path)).toBe("x\n");
    expect(d.model()).toBe("xy\n");
    expect(d.state()).toBe("dirty");
    expect(d.told.some((e) => e.type === "doc.saved")).toBe(false);
    // The next save writes it.
    d.send({ type: "SAVE" });
    await d.settled();
    expect(await onDisk(path)).toBe("xy\n");
    expect(d.state()).toBe("ready");
  });

  it("a save asked for while a save writes follows it: the last text is written and the document is saved", async () => {
    const { d, path } = await typedWhileSaving();
    d.send({ type: "SAVE" });
    // Between the writes the document is unsaved, until the workspace asks again.
    await waitFor(d.doc(), (s) => s.matches("ready"));
    expect(await onDisk(path)).toBe("xy\n");
    expect(d.told.filter((e) => e.type === "doc.saved")).toHaveLength(1);
  });

  it.each([
    ["a code file", "a.py", "code"],
    ["a notebook", "n.ipynb", "notebook"],
  ] as const)(
    "in %s, what the user types while the changed file is read again wins over it",
    async (_n, name, kind) => {
      const path = join(dir, name);
      await writeFile(path, kind === "code" ? "base\n" : notebook("c1", "before\n"));
      const d = await openDocument(path, kind);
      const first = d.doc().getSnapshot().context.view;
      const theirs = kind === "code" ? "theirs\n" : notebook("c1", "theirs\n");
      await writeFile(path, theirs);
      d.send({ type: "CHECK_DISK" });
      await waitFor(d.doc(), (s) => s.matches("reloading"));
      if (kind === "code") d.send({ type: "MODEL_CHANGED", model: "user typed this\n" });
      else (first.editor as NotebookEditor).setCellAttrs("c1", { src: "user typed this" });
      await d.settled();
      expect(d.state()).toBe("dirty");
      expect(d.told.filter((e) => e.type === "doc.ready")).toHaveLength(1);
      expect(d.told.at(-1)).toEqual({ type: "doc.dirty", path });
      if (kind === "code") expect(d.model()).toBe("user typed this\n");
      else {
        const view = d.doc().getSnapshot().context.view;
        expect(view).toBe(first);
        expect((view.editor as NotebookEditor).getState().cells[0].attrs).toMatchObject({ src: "user typed this" });
        expect(cellOutputStore.outputsForDoc(path)).toEqual({
          c1: [{ type: "stream", name: "stdout", text: "before\n" }],
        });
      }
      // The other program's file is not overwritten unasked: the save asks.
      d.send({ type: "SAVE" });
      await d.settled();
      expect(d.state()).toBe("conflict");
      expect(await onDisk(path)).toBe(theirs);
      d.send({ type: "CLOSE" });
    },
  );

  it("closing a renamed notebook leaves the outputs of the notebook opened at its old path", async () => {
    const a = join(dir, "a.ipynb");
    const b = join(dir, "b.ipynb");
    await writeFile(a, notebook("old", "old output\n"));
    const renamed = await openDocument(a, "notebook");
    // The rename as the workspace and the runtime carry it out.
    await rename(a, b);
    cellOutputStore.movePaths(a, b);
    renamed.send({ type: "PATH_CHANGED", path: b });
    await writeFile(a, notebook("new", "new output\n"));
    const fresh = await openDocument(a, "notebook");
    renamed.send({ type: "CLOSE" });
    expect(cellOutputStore.outputsForDoc(b)).toEqual({});
    expect(cellOutputStore.outputsForDoc(a)).toEqual({
      new: [{ type: "stream", name: "stdout", text: "new output\n" }],
    });
    fresh.send({ type: "SAVE" });
    await waitFor(fresh.doc(), (s) => s.matches("ready") && fresh.told.some((e) => e.type === "doc.saved"));
    expect(JSON.parse(await onDisk(a)).cells[0].outputs).toEqual([
      { output_type: "stream", name: "stdout", text: "new output\n" },
    ]);
    fresh.send({ type: "CLOSE" });
  });

  it("after a save, the identity is the file as written: the next change by another program is seen again", async () => {
    const path = join(dir, "a.py");
    await writeFile(path, "base\n");
    const d = await openDocument(path);
    d.send({ type: "MODEL_CHANGED", model: "mine\n" });
    await writeFile(path, "theirs\n");
    d.send({ type: "SAVE" });
    await d.settled();
    d.send({ type: "RESOLVE_CONFLICT", answer: "keep" });
    await waitFor(d.doc(), (s) => s.matches("ready"));
    // Our own write is no change.
    d.send({ type: "CHECK_DISK" });
    await d.settled();
    expect(d.told.filter((e) => e.type === "doc.ready")).toHaveLength(1);
    await writeFile(path, "theirs again\n");
    d.send({ type: "CHECK_DISK" });
    await waitFor(d.doc(), (s) => s.matches("ready") && s.context.model === "theirs again\n");
    expect(await onDisk(path)).toBe("theirs again\n");
  });

  it("a notebook taken in again shows the other program's cells and outputs, none of the earlier ones", async () => {
    const path = join(dir, "n.ipynb");
    await writeFile(path, notebook("old", "before\n"));
    const d = await openDocument(path, "notebook");
    const first = d.doc().getSnapshot().context.view;
    await writeFile(path, notebook("new", "after\n"));
    d.send({ type: "CHECK_DISK" });
    await waitFor(d.doc(), (s) => s.matches("ready") && s.context.view !== first);
    const editor = d.doc().getSnapshot().context.view.editor as NotebookEditor;
    expect(editor.getState().cells.map((c) => c.attrs.id)).toEqual(["new"]);
    expect(cellOutputStore.outputsForDoc(path)).toEqual({ new: [{ type: "stream", name: "stdout", text: "after\n" }] });
    expect(d.told.filter((e) => e.type === "doc.ready").map((e) => (e.entry as { revision: number }).revision)).toEqual(
      [1, 2],
    );
    d.send({ type: "CLOSE" });
    expect(cellOutputStore.outputsForDoc(path)).toEqual({});
  });
});

describe("closing a tab while its save writes", () => {
  it.each([
    // name, typed after the save began, the folder gone before the write, asked, closed, on disk
    ["nothing typed since: not asked, closed once the file holds the save", null, false, false, true, "x\n"],
    ["typed since: asked, and a discard closes at once", "xy\n", false, true, true, null],
    ["the write fails: not asked, the tab stays unsaved and is asked about next", null, true, false, false, null],
  ])("%s", async (_name, typed, folderGone, asked, closes, disk) => {
    const folder = join(dir, "sub");
    const path = join(folder, "a.py");
    await mkdir(folder);
    await writeFile(path, "base\n");
    const workspace = createActor(workspaceMachine.provide({ actors: { document: documentMachine } })).start();
    const closed: string[] = [];
    workspace.on("document.closed", (e) => closed.push(e.path));
    workspace.send({ type: "document.openRequested", path, name: "a.py", kind: "code", language: "python" });
    await waitFor(workspace, (s) => s.context.entries[path]?.status === "ready");
    const entry = () => workspace.getSnapshot().context.entries[path];
    workspace.send({ type: "document.modelChanged", path, model: "x\n" });
    expect(asksBeforeClose(entry())).toBe(true);
    if (folderGone) await rm(folder, { recursive: true });
    workspace.send({ type: "document.saveRequested", path });
    if (typed !== null) workspace.send({ type: "document.modelChanged", path, model: typed });
    expect(asksBeforeClose(entry())).toBe(asked);
    // What the tab's close button does: asked, the user discards; otherwise it closes.
    workspace.send({ type: "document.closeRequested", path });
    if (asked) expect(closed).toEqual([path]);
    const document = workspace.getSnapshot().context.documents[path];
    if (document) await waitFor(document, (s) => !s.matches("saving"));
    expect(closed).toEqual(closes ? [path] : []);
    if (disk !== null) expect(await onDisk(path)).toBe(disk);
    if (!closes) {
      expect(entry()).toMatchObject({ dirty: true, saving: false });
      expect(asksBeforeClose(entry())).toBe(true);
    }
    workspace.stop();
  });
});

describe("a save asked for again while one writes", () => {
  it("writes what an editor holding its own text has when the first write ends", async () => {
    const path = join(dir, "a.md");
    await writeFile(path, "base\n");
    const workspace = createActor(workspaceMachine.provide({ actors: { document: documentMachine } })).start();
    workspace.send({ type: "document.openRequested", path, name: "a.md", kind: "code", language: "markdown" });
    await waitFor(workspace, (s) => s.context.entries[path]?.status === "ready");
    // Plays the rich-text editor: it says only that it was edited, and hands its text over on a flush.
    let held: string | null = null;
    const unregister = registerFlush(path, () => {
      if (held === null) return;
      workspace.send({ type: "document.modelChanged", path, model: held });
      held = null;
    });
    const type = (text: string) => {
      const first = held === null;
      held = text;
      if (first) workspace.send({ type: "document.dirty", path });
    };
    const save = () => {
      flushDocument(path);
      workspace.send({ type: "document.saveRequested", path });
    };
    type("one\n");
    save();
    save();
    type("one two\n");
    const document = workspace.getSnapshot().context.documents[path]!;
    await waitFor(workspace, (s) => !s.context.entries[path]?.saving && !s.context.entries[path]?.dirty);
    await waitFor(document, (s) => s.matches("ready"));
    expect(await onDisk(path)).toBe("one two\n");
    // Typing after that save marks the tab unsaved again.
    type("one two three\n");
    expect(workspace.getSnapshot().context.entries[path]?.dirty).toBe(true);
    unregister();
    workspace.stop();
  });
});
