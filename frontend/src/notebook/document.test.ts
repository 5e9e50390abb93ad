import { beforeEach, describe, expect, it, vi } from "vitest";
import { createActor, createMachine, sendTo, waitFor, type AnyActorRef } from "xstate";

const files = new Map<string, string>();
const writes: Array<{ path: string; text: string; release: () => void; fail: (e: unknown) => void }> = [];
vi.mock("../plugins", () => ({
  fs: {
    readTextFile: async (p: string) => {
      if (!files.has(p)) throw new Error(`not found: ${p}`);
      return files.get(p)!;
    },
    writeTextFile: (path: string, text: string) =>
      new Promise<null>((resolve, reject) =>
        writes.push({ path, text, release: () => (files.set(path, text), resolve(null)), fail: reject }),
      ),
  },
}));
const toastError = vi.fn();
vi.mock("../services/toasts", () => ({ toast: { error: (...a: unknown[]) => toastError(...a) } }));

import { documentMachine } from "../workspace/documentMachine";
import { workspaceMachine } from "../workspace/machine";
import { registerFileType } from "../workspace/fileTypes";
import { cellOutputStore } from "./outputStore";
import { NotebookEditor } from "./cells/editor";
import { notebookDocumentType } from "./fileType";
import { notebookCells, type CellEvent } from "./kernelCells";
import type { CellOutput } from "../bindings";

registerFileType(notebookDocumentType);

const NB = JSON.stringify({
  cells: [
    {
      cell_type: "code",
      id: "c1",
      source: "print(1)",
      metadata: {},
      execution_count: 1,
      outputs: [{ output_type: "stream", name: "stdout", text: "1\n" }],
    },
    { cell_type: "markdown", id: "m1", source: "# Hi", metadata: {} },
  ],
  metadata: {},
  nbformat: 4,
  nbformat_minor: 4,
});

/** A parent that records what the document tells the workspace. */
function openDocument(path: string) {
  const told: Array<{ type: string }> = [];
  const parent = createMachine({
    invoke: {
      id: "doc",
      src: documentMachine,
      input: { path, name: path.slice(1), kind: "notebook", language: "python" },
    },
    on: {
      "*": { actions: ({ event }) => void told.push(event) },
      forward: { actions: sendTo("doc", ({ event }) => (event as unknown as { inner: never }).inner) },
    },
  });
  const actor = createActor(parent).start();
  const doc = () => actor.getSnapshot().children.doc as AnyActorRef;
  const send = (inner: unknown) => actor.send({ type: "forward", inner } as never);
  return { doc, send, told };
}

/** The notebook open in a real workspace, the cells its kernel writes to, and the events the workspace heard. */
async function openInWorkspace(path: string) {
  const heard: Array<{ type: string }> = [];
  const workspace = createActor(workspaceMachine.provide({ actors: { document: documentMachine } }), {
    inspect: (e) => {
      if (e.type === "@xstate.event" && (e.actorRef as { id?: string }).id === "workspace") heard.push(e.event);
    },
    id: "workspace",
  }).start();
  workspace.send({ type: "document.openRequested", path, name: path.slice(1), kind: "notebook", language: "python" });
  const doc = () => workspace.getSnapshot().context.documents[path];
  await waitFor(doc(), (s) => s.matches("ready"));
  return { workspace, doc, heard, cells: notebookCells(workspace) };
}

/** A cell event of the kernel session, as the bindings spell it. */
const cellEvent = (cellId: string, output: CellOutput): CellEvent => ({
  type: "cell_output",
  session_id: "s",
  cell_id: cellId,
  parent_msg_id: "p",
  output,
});

/** The n-th write once the save has looked at the disk and started it. */
const written = (n: number) => vi.waitUntil(() => writes[n]);

const editorOf = (doc: AnyActorRef) => doc.getSnapshot().context.view.editor as NotebookEditor;

beforeEach(() => {
  files.clear();
  writes.length = 0;
  toastError.mockReset();
});

describe("document machine", () => {
  it("loads, seeds outputs, and saves what the editor holds with its outputs", async () => {
    files.set("/a.ipynb", NB);
    const { doc, send, told } = openDocument("/a.ipynb");
    await waitFor(doc(), (s) => s.matches("ready"));
    expect(cellOutputStore.get("/a.ipynb", "c1")).toEqual([{ type: "stream", name: "stdout", text: "1\n" }]);
    editorOf(doc()).setCellAttrs("c1", { src: "print(2)" });
    expect(doc().getSnapshot().value).toBe("dirty");
    send({ type: "SAVE" });
    (await written(0)).release();
    await waitFor(doc(), (s) => s.matches("ready"));
    const saved = JSON.parse(files.get("/a.ipynb")!);
    expect(saved.cells[0].source).toBe("print(2)");
    expect(saved.cells[0].outputs).toEqual([{ output_type: "stream", name: "stdout", text: "1\n" }]);
    expect(saved.cells[1].source).toBe("# Hi");
    expect(told.map((e) => e.type)).toEqual(
      expect.arrayContaining(["doc.ready", "doc.opened", "doc.dirty", "doc.saved"]),
    );
    send({ type: "CLOSE" });
    expect(cellOutputStore.outputsForDoc("/a.ipynb")).toEqual({});
  });

  it("stays dirty when edited while a save runs", async () => {
    files.set("/b.ipynb", NB);
    const { doc, send, told } = openDocument("/b.ipynb");
    await waitFor(doc(), (s) => s.matches("ready"));
    send({ type: "SAVE" });
    expect(doc().getSnapshot().value).toBe("saving");
    editorOf(doc()).setCellAttrs("c1", { src: "late edit" });
    (await written(0)).release();
    await waitFor(doc(), (s) => !s.matches("saving"));
    expect(doc().getSnapshot().value).toBe("dirty");
    expect(told.some((e) => e.type === "doc.saved")).toBe(false);
    // The next save clears the flag again.
    send({ type: "SAVE" });
    (await written(1)).release();
    await waitFor(doc(), (s) => s.matches("ready"));
    expect(JSON.parse(files.get("/b.ipynb")!).cells[0].source).toBe("late edit");
  });

  it("a failed save says so and leaves the document dirty", async () => {
    files.set("/c.ipynb", NB);
    const { doc, send } = openDocument("/c.ipynb");
    await waitFor(doc(), (s) => s.matches("ready"));
    send({ type: "SAVE" });
    (await written(0)).fail("disk full");
    await waitFor(doc(), (s) => !s.matches("saving"));
    expect(doc().getSnapshot().value).toBe("dirty");
    expect(toastError).toHaveBeenCalledWith("Couldn't save c.ipynb", { description: "disk full" });
  });

  it("a refused file ends in loadFailed with the refusal text", async () => {
    files.set("/d.ipynb", '{"nbformat": 3}');
    const { doc, told } = openDocument("/d.ipynb");
    await waitFor(doc(), (s) => s.matches("loadFailed"));
    expect(told.find((e) => e.type === "doc.failed")).toMatchObject({ error: expect.stringContaining("(version 3)") });
  });

  it("applies cell run events to the cell and ignores unknown cells", async () => {
    files.set("/e.ipynb", NB);
    const { doc, cells } = await openInWorkspace("/e.ipynb");
    cells.write("/e.ipynb", [cellEvent("nope", { type: "stream", name: "stdout", text: "x" })]);
    cells.write("/e.ipynb", [cellEvent("nope", { type: "execute_input", code: "", execution_count: 3 })]);
    expect(doc().getSnapshot().value).toBe("ready");

    cells.runStarted("/e.ipynb", "c1");
    expect(cellOutputStore.get("/e.ipynb", "c1")).toEqual([]);
    cells.write("/e.ipynb", [cellEvent("c1", { type: "execute_input", code: "", execution_count: 9 })]);
    cells.write("/e.ipynb", [cellEvent("c1", { type: "clear_output", wait: true })]);
    cells.write("/e.ipynb", [cellEvent("c1", { type: "stream", name: "stdout", text: "a" })]);
    cells.write("/e.ipynb", [cellEvent("m1", { type: "stream", name: "stdout", text: "to a markdown cell" })]);
    cells.runEnded("/e.ipynb", "c1", 640, "ok");
    expect(cellOutputStore.get("/e.ipynb", "c1")).toEqual([{ type: "stream", name: "stdout", text: "a" }]);
    expect(cellOutputStore.get("/e.ipynb", "m1")).toEqual([]);
    expect(editorOf(doc()).getState().cells[0].attrs).toMatchObject({ executionCount: 9, executionTimeMs: 640 });
    expect(doc().getSnapshot().value).toBe("dirty");
  });

  it("applies a frame's batch of outputs in order to code cells, and saves every chunk as its own output", async () => {
    files.set("/f.ipynb", NB);
    const { workspace, doc, heard, cells } = await openInWorkspace("/f.ipynb");
    cells.runStarted("/f.ipynb", "c1");
    const chunk = (text: string, name: "stdout" | "stderr" = "stdout") =>
      cellEvent("c1", { type: "stream", name, text });
    const lines = Array.from({ length: 5000 }, (_, i) => chunk(`${i}\n`));
    cells.write("/f.ipynb", [
      chunk("gone\n"),
      cellEvent("c1", { type: "clear_output", wait: true }),
      ...lines,
      cellEvent("m1", chunk("x").output),
      chunk("err\n", "stderr"),
    ]);
    const list = cellOutputStore.get("/f.ipynb", "c1");
    expect(list.length).toBe(5001);
    expect(list[0]).toEqual(chunk("0\n").output);
    expect(list[5000]).toEqual(chunk("err\n", "stderr").output);
    expect(cellOutputStore.get("/f.ipynb", "m1")).toEqual([]);
    expect(heard.filter((e) => e.type === "doc.dirty")).toHaveLength(1);

    workspace.send({ type: "document.saveRequested", path: "/f.ipynb" });
    (await written(0)).release();
    await waitFor(doc(), (s) => s.matches("ready"));
    const saved = JSON.parse(files.get("/f.ipynb")!).cells[0].outputs;
    expect(saved).toHaveLength(5001);
    expect(saved[4999]).toEqual({ output_type: "stream", name: "stdout", text: "4999\n" });
    expect(saved[5000]).toEqual({ output_type: "stream", name: "stderr", text: "err\n" });
  });
});
