/**
 * The window's frame as a user meets it: the welcome screen offers only what works, the title names
 * the folder, key hints use this platform's notation, the file tree walks by keyboard, closing a
 * tab activates its neighbour, a narrow window draws the side bar as a sheet, and leaving the page with
 * unsaved edits asks first.
 */
import { afterEach, expect, test } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { folderAnswer, openFolder, startReported, treeItem, type Session, type StartOptions } from "./harness";
import { notebookText } from "./fixtures";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function start(options: StartOptions, name: string): Promise<Session> {
  session = await startReported(options, `shell-${name}`);
  return session;
}

test("the welcome screen offers only working actions, in this platform's key notation; the title names the folder", async () => {
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)] }, "welcome");
  const { page } = s;
  await page.getByText("Get started with zarvo").waitFor();
  await expect(page.title()).resolves.toBe("Zarvo");
  // Nothing is offered that would do nothing: "Get started" opens the setup dialog.
  await expect(page.getByRole("button", { name: "Get started" }).count()).resolves.toBe(1);
  // Quick open is offered and opens its dialog, which asks for a folder first.
  await page.getByRole("button", { name: /Quick Open File/ }).click();
  await page.getByRole("dialog", { name: "Search files" }).getByText("Open a folder to search files.").waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Search files" }).waitFor({ state: "detached" });
  // The notebook commands exist without an open notebook.
  await expect(page.getByRole("button", { name: /Run All Cells/ }).textContent()).resolves.toBe(
    "Run All CellsShiftCtrl↵",
  );
  await openFolder(s);
  await expect.poll(() => page.title()).toBe(`${s.workspace.split("/").pop()} — Zarvo`);
});

test("the file tree walks by keyboard, opens with Enter, finds by typing; menu hints read Ctrl", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: { "alpha/inner.py": "x = 1\n", "beta.py": "b = 2\n", "gamma.md": "# G\n" },
    },
    "tree",
  );
  const { page } = s;
  await openFolder(s);
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null);
  await treeItem(s, "alpha").focus();
  await page.keyboard.press("ArrowRight");
  await treeItem(s, "inner.py").waitFor();
  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("inner.py");
  await page.keyboard.press("End");
  await expect.poll(focused).toBe("gamma.md");
  await page.keyboard.press("Home");
  await expect.poll(focused).toBe("alpha");
  await page.keyboard.press("ArrowLeft");
  await treeItem(s, "inner.py").waitFor({ state: "detached" });
  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("beta.py");
  await page.keyboard.press("Enter");
  await page.getByRole("tab", { name: /beta\.py/ }).waitFor();
  // In a code tab, Mod-f opens the editor's search panel.
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+f");
  await page.locator(".cm-search").waitFor();
  // Typing a name's first letters moves to it.
  await treeItem(s, "beta.py").focus();
  await page.keyboard.type("ga");
  await expect.poll(() => page.locator('[role="treeitem"][tabindex="0"]').getAttribute("aria-label")).toBe("gamma.md");

  await treeItem(s, "beta.py").click({ button: "right" });
  const menu = page.getByRole("menu");
  await expect(menu.getByRole("menuitem", { name: /^Cut/ }).textContent()).resolves.toBe("CutCtrl+X");
  await expect(menu.getByRole("menuitem", { name: /^Delete/ }).textContent()).resolves.toBe("DeleteAlt+Ctrl+Backspace");
  await expect(menu.textContent()).resolves.not.toMatch(/[⌘⌥⇧⌫]/);
});

test("closing a notebook tab activates its neighbour and keeps the file tree", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: { "one.py": "1\n", "two.ipynb": notebookText([{ cell_type: "code", source: "2" }]), "three.py": "3\n" },
    },
    "close",
  );
  const { page } = s;
  await openFolder(s);
  for (const name of ["one.py", "two.ipynb", "three.py"]) {
    await treeItem(s, name).click();
    await page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) }).waitFor();
  }
  await page.getByRole("tab", { name: /two\.ipynb/ }).click();
  await page.getByTestId("notebook-view").waitFor();
  await page
    .getByRole("tab", { name: /two\.ipynb/ })
    .getByLabel("Close tab")
    .click();
  await page.getByRole("tab", { name: /two\.ipynb/ }).waitFor({ state: "detached" });
  await expect(page.getByRole("tab", { selected: true }).textContent()).resolves.toContain("three.py");
  await treeItem(s, "one.py").waitFor();
});

test("a tab opened or chosen past either end of the strip comes into sight; a middle click closes a tab, asking first when it holds unsaved edits", async () => {
  const names = Array.from({ length: 14 }, (_, i) => `file number ${i}.py`);
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: Object.fromEntries(names.map((n, i) => [n, `v${i} = ${i}\n`])),
    },
    "many-tabs",
  );
  const { page } = s;
  await openFolder(s);
  const strip = page.getByRole("tablist");
  const tab = (name: string) => page.getByRole("tab", { name: new RegExp(`^${name.replace(".", "\\.")}`) });
  const inSight = async (name: string) => {
    const [outer, inner] = [(await strip.boundingBox())!, (await tab(name).boundingBox())!];
    return inner.x >= outer.x - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5;
  };
  for (const name of names) {
    await treeItem(s, name).click();
    await page.locator(".cm-line", { hasText: `v${names.indexOf(name)} = ` }).waitFor();
    expect(await inSight(name), name).toBe(true);
  }
  for (const [query, name] of [
    ["number 0", names[0]],
    ["number 13", names[13]],
  ]) {
    await page.keyboard.press("Control+p");
    await page.keyboard.type(query);
    await page.getByRole("option", { name: new RegExp(name) }).waitFor();
    await page.keyboard.press("Enter");
    await tab(name).and(page.locator('[aria-selected="true"]')).waitFor();
    await expect.poll(() => inSight(name), { message: name }).toBe(true);
  }

  await tab(names[5]).click({ button: "middle" });
  await tab(names[5]).waitFor({ state: "detached" });
  await expect(page.getByRole("alertdialog").count()).resolves.toBe(0);

  await page.locator(".cm-line", { hasText: "v13 = 13" }).click();
  await page.keyboard.type("9");
  await tab(names[13]).getByLabel("Unsaved changes").waitFor();
  const question = page.getByRole("alertdialog", { name: "Discard unsaved changes?" });
  await tab(names[13]).click({ button: "middle" });
  await question.getByText(`${names[13]} has unsaved changes.`, { exact: false }).waitFor();
  await question.getByRole("button", { name: "Cancel" }).click();
  await question.waitFor({ state: "detached" });
  await expect(tab(names[13]).getByLabel("Unsaved changes").count()).resolves.toBe(1);
  await tab(names[13]).click({ button: "middle" });
  await question.getByRole("button", { name: "Discard changes" }).click();
  await tab(names[13]).waitFor({ state: "detached" });
  expect(readFileSync(join(s.workspace, names[13]), "utf8")).toBe("v13 = 13\n");
  await expect(page.getByRole("tab").count()).resolves.toBe(12);
});

test("a window's key pressed in an editor does its command alone and leaves the text as it was", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: {
        "code.py": "alpha = 1\nalpha = 2",
        "cells.ipynb": notebookText([{ cell_type: "code", source: "beta = 1\nbeta = 2" }]),
        "notes.md": "plain words\n",
      },
    },
    "keys-once",
  );
  const { page } = s;
  await openFolder(s);
  const dark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
  // Ctrl+Shift+L toggles the theme; the code editor's own meaning (select every match of the
  // selection) would have the next key replace both words.
  const codeCases: Array<[string, string, () => ReturnType<Session["page"]["locator"]>]> = [
    ["code.py", "alpha", () => page.locator(".cm-content").first()],
    ["cells.ipynb", "beta", () => page.getByTestId("code-cell").locator(".cm-content")],
  ];
  for (const [file, word, content] of codeCases) {
    await treeItem(s, file).click();
    const first = content().locator(".cm-line", { hasText: `${word} = 1` });
    await first.click();
    await first.dblclick({ position: { x: 3, y: 5 } });
    const before = await dark();
    await page.keyboard.press("Control+Shift+L");
    await expect.poll(dark, { message: file }).toBe(!before);
    await page.keyboard.type("z");
    await expect(content().locator(".cm-line").allTextContents(), file).resolves.toEqual(["z = 1", `${word} = 2`]);
  }

  await treeItem(s, "notes.md").click();
  const paragraph = page.locator(".ProseMirror p", { hasText: "plain words" });
  await paragraph.click();
  await page.keyboard.press("End");
  // Ctrl+Shift+B toggles the side bar, not a quote around the paragraph.
  await page.keyboard.press("Control+Shift+B");
  await page.locator("aside").waitFor({ state: "detached" });
  await page.keyboard.press("Control+Shift+B");
  await page.locator("aside").waitFor();
  await paragraph.click();
  await page.keyboard.press("End");
  await page.keyboard.type("x");
  await expect(paragraph.textContent()).resolves.toBe("plain wordsx");
  await expect(page.locator(".ProseMirror blockquote").count()).resolves.toBe(0);
});

test("a window 700 pixels wide draws the side bar as a sheet over the editor", async () => {
  const s = await start({}, "narrow");
  const { page } = s;
  await page.setViewportSize({ width: 700, height: 700 });
  await page.getByText("Get started with zarvo").waitFor();
  // Closed at first: the editor has the whole width.
  await expect(page.getByText("No workspace loaded").count()).resolves.toBe(0);
  await expect(page.locator("main").evaluate((el) => el.getBoundingClientRect().left)).resolves.toBe(0);
  await page.getByTitle("Toggle sidebar").click();
  const sheet = page.getByTestId("sidebar-sheet");
  await sheet.getByText("No workspace loaded").waitFor();
  const box = await sheet.boundingBox();
  expect(box).toMatchObject({ x: 0, width: 288 });
  // Over the editor, which keeps its place.
  await expect(page.locator("main").evaluate((el) => el.getBoundingClientRect().left)).resolves.toBe(0);
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.getByText("No workspace loaded").waitFor();
  await expect(page.getByTestId("sidebar-sheet").count()).resolves.toBe(0);
});

test("a side bar drag let go over an embedded frame ends there; the side bar then stays put", async () => {
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "a.txt": "a\n" } }, "drag");
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "a.txt").waitFor();
  // A frame over the editor side, as a video embed in a document is.
  await page.evaluate(() => {
    const frame = document.createElement("iframe");
    frame.srcdoc = "<p>frame</p>";
    frame.style.cssText = "position:fixed;left:400px;top:0;width:400px;height:400px;border:0;z-index:50";
    document.body.append(frame);
  });
  const divider = page.getByRole("separator", { name: "Resize sidebar" });
  const side = page.locator("aside").first();
  const width = () => side.evaluate((el) => Math.round(el.getBoundingClientRect().width));
  const box = (await divider.boundingBox())!;
  const y = box.y + 100;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(350, y);
  await page.mouse.move(450, y);
  await page.mouse.up();
  const kept = await width();
  expect(kept).toBeGreaterThanOrEqual(440);
  // With no button held, the pointer moves on and the side bar does not follow.
  await page.mouse.move(300, y);
  await page.mouse.move(250, y);
  await expect.poll(width).toBe(kept);
});

test("a click on the side bar's divider leaves the width; a double-click puts it back to 256", async () => {
  const s = await start({}, "divider-reset");
  const { page } = s;
  const divider = page.getByRole("separator", { name: "Resize sidebar" });
  const side = page.locator("aside").first();
  const width = () => side.evaluate((el) => Math.round(el.getBoundingClientRect().width));
  const stored = () => page.evaluate(() => localStorage.getItem("zarvo:sidebar-width"));
  let box = (await divider.boundingBox())!;
  const y = box.y + 100;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(400, y);
  await page.mouse.up();
  // The edge follows the pointer at the distance where the divider was taken hold of.
  const dragged = await width();
  expect(Math.abs(dragged - 400)).toBeLessThanOrEqual(box.width);
  await expect.poll(stored).toBe(String(dragged));

  // Pressed where the user finds it, anywhere across its width, the divider does not move away.
  box = (await divider.boundingBox())!;
  await page.mouse.click(box.x + box.width - 1, y);
  await expect(width()).resolves.toBe(dragged);
  await expect(stored()).resolves.toBe(String(dragged));
  await page.mouse.dblclick(box.x + box.width - 1, y);
  await expect.poll(width).toBe(256);
  await expect(stored()).resolves.toBe("256");
});

test("leaving the page with an unsaved edit asks first; staying keeps the edit, and a saved file leaves at once", async () => {
  const s = await start(
    { dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "notes.py": "first = 1\n" } },
    "leave",
  );
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "notes.py").click();
  const line = page.locator(".cm-line", { hasText: "first = 1" });
  await line.click();
  await page.keyboard.press("End");
  await page.keyboard.type("0");
  await page.getByLabel("Unsaved changes").waitFor();

  const asked = new Promise<string>((resolve) =>
    page.once("dialog", (dialog) => {
      resolve(dialog.type());
      void dialog.dismiss();
    }),
  );
  await page.close({ runBeforeUnload: true });
  expect(await asked).toBe("beforeunload");
  await expect(line.textContent()).resolves.toBe("first = 10");
  expect(page.isClosed()).toBe(false);

  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  const questions: string[] = [];
  page.on("dialog", (dialog) => {
    questions.push(dialog.type());
    void dialog.dismiss();
  });
  const closed = page.waitForEvent("close");
  await page.close({ runBeforeUnload: true });
  await closed;
  expect(questions).toEqual([]);
});
