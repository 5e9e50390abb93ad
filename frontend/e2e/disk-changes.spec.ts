// Another program changes an open file: a save under unsaved edits asks before writing, and each
// answer loses nothing; a read-only file refuses a save and the tab keeps its edits; a tab without edits shows the new file when the window comes back. The
// files tree follows what another program makes, removes and renames, with no action.
import { afterEach, expect, onTestFailed, test } from "vitest";
import { chmodSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { failureScreenshot, folderAnswer, openFolder, startZarvo, treeItem, type Session } from "./harness";
import { CHANGED_NOTEBOOK } from "./fixtures";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function start(files: Record<string, string>, name: string): Promise<Page> {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(current.page, name);
    console.error(`page errors: ${current.pageErrors.join("\n")}\nhost: ${current.stderr().slice(-3000)}`);
  });
  await openFolder(session);
  return session.page;
}

const { ours: ORIGINAL, theirs: THEIRS } = CHANGED_NOTEBOOK;

/** Opens nb.ipynb and appends " + 10" to its first cell, until the tab shows the edit unsaved. */
async function editFirstCell(page: Page) {
  await treeItem(session!, "nb.ipynb").click();
  await page.getByTestId("code-cell").first().locator(".cm-content").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" + 10");
  await page.getByLabel("Unsaved changes").waitFor();
}

const sources = (text: string) => (JSON.parse(text).cells as Array<{ source: string }>).map((c) => c.source);

test.each([
  // answer, button, the sources on disk afterwards, the cells the page shows afterwards, still unsaved
  ["keep mine", "Keep mine", ["a = 1 + 10", "b = 2"], ["a = 1 + 10", "b = 2"], false],
  ["take theirs", "Take theirs", ["a = 1", "b = 20", "c = 3"], ["a = 1", "b = 20", "c = 3"], false],
  ["cancel", "Cancel", ["a = 1", "b = 20", "c = 3"], ["a = 1 + 10", "b = 2"], true],
])("a notebook changed on disk under unsaved edits, saved: %s", async (_answer, button, onDisk, shown, unsaved) => {
  const page = await start({ "nb.ipynb": ORIGINAL }, `disk-changes-${button}`);
  const file = join(session!.workspace, "nb.ipynb");
  await editFirstCell(page);

  writeFileSync(file, THEIRS);
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await page.keyboard.press("Control+s");
  const question = page.getByRole("alertdialog", { name: "File changed on disk" });
  await question.waitFor();
  await expect(question.textContent()).resolves.toContain("nb.ipynb was changed by another program");
  // Nothing is written while the question is open.
  expect(readFileSync(file, "utf8")).toBe(THEIRS);

  await question.getByRole("button", { name: button, exact: true }).click();
  await question.waitFor({ state: "detached" });
  await expect.poll(() => sources(readFileSync(file, "utf8"))).toEqual(onDisk);
  await expect.poll(() => page.getByTestId("code-cell").locator(".cm-content").allTextContents()).toEqual(shown);
  await expect.poll(() => page.getByLabel("Unsaved changes").count()).toBe(unsaved ? 1 : 0);
});

test("a save onto a read-only notebook says why it failed, leaves the file and keeps the edits", async () => {
  const page = await start({ "nb.ipynb": ORIGINAL }, "disk-changes-read-only");
  const file = join(session!.workspace, "nb.ipynb");
  chmodSync(file, 0o444);
  await editFirstCell(page);
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await page.keyboard.press("Control+s");
  const toast = page.locator("[data-sonner-toast]", { hasText: "Couldn't save nb.ipynb" });
  await toast.waitFor();
  await expect(toast.textContent()).resolves.toContain("Permission denied");
  expect(readFileSync(file, "utf8")).toBe(ORIGINAL);
  expect(statSync(file).mode & 0o777).toBe(0o444);
  expect(readdirSync(session!.workspace)).toEqual(["nb.ipynb"]);
  expect(await page.getByLabel("Unsaved changes").count()).toBe(1);
  await expect(page.getByTestId("code-cell").locator(".cm-content").allTextContents()).resolves.toEqual([
    "a = 1 + 10",
    "b = 2",
  ]);
});

test("a tab without edits shows its file as another program left it when the window comes back", async () => {
  const page = await start({ "script.py": "print('mine')\n" }, "disk-changes-reload");
  const file = join(session!.workspace, "script.py");
  await treeItem(session!, "script.py").click();
  await page.locator(".cm-content", { hasText: "print('mine')" }).waitFor();

  writeFileSync(file, "print('theirs')\nprint('more')\n");
  // The page sees the window come back to the front.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.locator(".cm-content", { hasText: "print('more')" }).waitFor();
  await expect(page.locator(".cm-content").textContent()).resolves.toBe("print('theirs')print('more')");
  expect(await page.getByLabel("Unsaved changes").count()).toBe(0);
  // What was read is now the file as the tab knows it: an edit saves without a question.
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.type("# ");
  await page.getByLabel("Unsaved changes").waitFor();
  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  expect(readFileSync(file, "utf8")).toBe("# print('theirs')\nprint('more')\n");
});

test("the files tree shows what another program makes, removes and renames, in the open folder and an open subfolder", async () => {
  const page = await start({ "kept.txt": "k\n", "data/inside.csv": "a\n" }, "disk-changes-tree");
  const ws = session!.workspace;
  await treeItem(session!, "data").click();
  await treeItem(session!, "inside.csv").waitFor();

  // No focus, no click: the rows come and go as the disk changes.
  writeFileSync(join(ws, "made-in-root.csv"), "r\n");
  writeFileSync(join(ws, "data", "made-in-data.csv"), "d\n");
  await treeItem(session!, "made-in-root.csv").waitFor();
  await treeItem(session!, "made-in-data.csv").waitFor();
  rmSync(join(ws, "kept.txt"));
  renameSync(join(ws, "data", "inside.csv"), join(ws, "data", "renamed.csv"));
  await treeItem(session!, "kept.txt").waitFor({ state: "detached" });
  await treeItem(session!, "renamed.csv").waitFor();
  await treeItem(session!, "inside.csv").waitFor({ state: "detached" });

  // A closed folder is no longer watched, and a page that goes away leaves no watch behind.
  expect(inotifyWatches(session!.pid)).toBe(2);
  await treeItem(session!, "data").click();
  await expect.poll(() => inotifyWatches(session!.pid)).toBe(1);
  await page.goto("about:blank");
  await expect.poll(() => inotifyWatches(session!.pid)).toBe(0);
});

test("an open folder another program removes and makes again stays followed: a file made in it later shows", async () => {
  const page = await start({ "data/inside.csv": "a\n" }, "disk-changes-remade");
  const ws = session!.workspace;
  await treeItem(session!, "data").click();
  await treeItem(session!, "inside.csv").waitFor();

  rmSync(join(ws, "data"), { recursive: true });
  mkdirSync(join(ws, "data"));
  writeFileSync(join(ws, "data", "first.csv"), "1\n");
  await treeItem(session!, "first.csv").waitFor();
  await treeItem(session!, "inside.csv").waitFor({ state: "detached" });

  writeFileSync(join(ws, "data", "later.csv"), "2\n");
  await treeItem(session!, "later.csv").waitFor();
  await page.goto("about:blank");
  await expect.poll(() => inotifyWatches(session!.pid)).toBe(0);
});

/** The inotify watches a process holds, as the kernel lists them. */
function inotifyWatches(pid: number): number {
  const fds = readdirSync(`/proc/${pid}/fdinfo`);
  const lines = fds.flatMap((fd) => {
    try {
      return readFileSync(`/proc/${pid}/fdinfo/${fd}`, "utf8").split("\n");
    } catch {
      return []; // closed since it was listed
    }
  });
  return lines.filter((line) => line.startsWith("inotify wd:")).length;
}
