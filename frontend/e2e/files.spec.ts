import { afterEach, expect, test } from "vitest";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { dirname, join } from "node:path";
import {
  contextAction,
  folderAnswer,
  openFolder,
  startReported,
  startZarvo,
  treeItem,
  treeRoot,
  type Session,
} from "./harness";
import { notebookText, png } from "./fixtures";

// A 1x1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

// Markdown whose blocks the editor would write in another form: none of them may change.
const NOTES = [
  "Notes",
  "=====",
  "",
  "* first item",
  "* second item",
  "",
  "Second paragraph.",
  "",
  '<div align="center"><b>kept</b></div>',
  "",
  "|a|b|",
  "|-|-|",
  "|1|2|",
  "",
  "A claim.[^1] See [the site][site].",
  "",
  "[^1]: The source.",
  "[site]: https://example.com",
  "",
].join("\n");

// Fences in the forms people write them, the last block a fence; the highlighting must leave every byte as it was.
const CODE = [
  "Code:",
  "",
  "```python",
  "def greet(name):",
  "    return 'hi ' + name  # say it",
  "```",
  "",
  "~~~bash",
  'echo "$HOME"',
  "~~~",
  "",
  "Last paragraph.",
  "",
  "```",
  "plain text, no language",
  "```",
  "",
].join("\n");

let session: Session | undefined;
afterEach(async () => {
  if (session && session.pageErrors.length) console.error("page errors:", session.pageErrors);
  await session?.close();
  session = undefined;
});

const disk = (name: string) => readFileSync(join(session!.workspace, name), "utf8");
/** Puts the cursor at the end of the paragraph holding `text`. */
async function endOfParagraph(text: string) {
  const paragraph = session!.page.locator(".ProseMirror p", { hasText: text });
  await paragraph.waitFor();
  await paragraph.click();
  await session!.page.keyboard.press("End");
}
/** Starts with one Markdown file of one paragraph, `text`, and puts the cursor at its end. */
async function editMarkdownFile(name: string, text: string) {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { [name]: text + "\n" } });
  await openFolder(session);
  await treeItem(session, name).click();
  await endOfParagraph(text);
  return session.page;
}
/** Adds " Edited." at the end of the paragraph holding `text` and saves the file. */
async function editParagraphAndSave(text: string) {
  const { page } = session!;
  await endOfParagraph(text);
  await page.keyboard.type(" Edited.");
  await page.getByLabel("Unsaved changes").waitFor();
  await page.keyboard.press("Control+s");
}
/** Renames the tree entry `name` to `to` through its context menu's inline input. */
async function renameTo(name: string, to: string) {
  const { page } = session!;
  await contextAction(session!, treeItem(session!, name), "Rename");
  const input = page.getByRole("tree").locator("input");
  await input.focus();
  await page.keyboard.press("Control+a");
  await page.keyboard.type(to);
  await input.press("Enter");
}
const onDisk = (name: string) => existsSync(join(session!.workspace, name));

test("files: create, edit and save, rename, copy and paste, delete", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace), true] });
  const { page } = session;
  await openFolder(session);

  await contextAction(session, treeRoot(session), "New File");
  await page.getByPlaceholder("File name").fill("script.py");
  await page.getByPlaceholder("File name").press("Enter");
  await treeItem(session, "script.py").waitFor();
  await page.getByRole("tab", { name: /script\.py/ }).waitFor();
  expect(disk("script.py")).toBe("");

  await page.locator(".cm-content").click();
  await page.keyboard.type("print('hi')");
  await page.getByLabel("Unsaved changes").waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("script.py")).toBe("print('hi')");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });

  await contextAction(session, treeItem(session, "script.py"), "Rename");
  const rename = page.getByRole("tree").locator("input");
  // Focusing the name selects it without its extension, so typing replaces only the base name.
  await rename.focus();
  await page.keyboard.type("main");
  await rename.press("Enter");
  await treeItem(session, "main.py").waitFor();
  expect(onDisk("script.py")).toBe(false);
  expect(disk("main.py")).toBe("print('hi')");
  // The open tab follows its file.
  await page.getByRole("tab", { name: /main\.py/ }).waitFor();

  await contextAction(session, treeItem(session, "main.py"), "Copy");
  await contextAction(session, treeRoot(session), "Paste");
  await treeItem(session, "main copy.py").waitFor();
  expect(disk("main copy.py")).toBe("print('hi')");

  // The delete question is answered yes by the scripted dialog.
  await contextAction(session, treeItem(session, "main copy.py"), "Delete");
  await treeItem(session, "main copy.py").waitFor({ state: "detached" });
  expect(onDisk("main copy.py")).toBe(false);
  expect(onDisk("main.py")).toBe(true);
});

test("adding to .gitignore from the tree appends the line to what the file holds", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { ".gitignore": "dist", "build.log": "log" },
  });
  await openFolder(session);
  await contextAction(session, treeItem(session, "build.log"), "Add to .gitignore");
  await expect.poll(() => disk(".gitignore")).toBe("dist\nbuild.log\n");
});

test("deleting a link from the tree removes the link and keeps what it leads to", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace), true, true] });
  const { page } = session;
  // Outside the workspace: a file, and a folder holding a hidden file.
  const outside = join(session.home, "outside");
  mkdirSync(join(outside, "folder"), { recursive: true });
  writeFileSync(join(outside, "target.txt"), "target");
  writeFileSync(join(outside, "folder", ".env"), "secret");
  symlinkSync(join(outside, "target.txt"), join(session.workspace, "shortcut.txt"));
  symlinkSync(join(outside, "folder"), join(session.workspace, "linked"));
  const present = (name: string) => {
    try {
      lstatSync(join(session!.workspace, name));
      return true;
    } catch {
      return false;
    }
  };
  await openFolder(session);

  for (const name of ["shortcut.txt", "linked"]) {
    // The delete question is answered yes by the scripted dialog.
    await contextAction(session, treeItem(session, name), "Delete");
    await treeItem(session, name).waitFor({ state: "detached" });
    expect(present(name)).toBe(false);
  }
  expect(readFileSync(join(outside, "target.txt"), "utf8")).toBe("target");
  expect(readFileSync(join(outside, "folder", ".env"), "utf8")).toBe("secret");
  await page.getByRole("tree").waitFor();
});

test("a CSV opens as a grid and an image through the asset scheme", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "data.csv": "name,size,kind\nalpha,1,x\nbeta,2\n", "pic.png": PNG },
  });
  const { page } = session;
  await openFolder(session);

  await treeItem(session, "data.csv").click();
  const grid = page.getByRole("grid");
  await grid.waitFor();
  await expect(grid.getByRole("columnheader").allInnerTexts()).resolves.toEqual(["", "name", "size", "kind"]);
  // A row shorter than the header shows empty cells.
  await expect(grid.getByRole("row").nth(1).getByRole("gridcell").allInnerTexts()).resolves.toEqual([
    "alpha",
    "1",
    "x",
  ]);
  await expect(grid.getByRole("row").nth(2).getByRole("gridcell").allInnerTexts()).resolves.toEqual(["beta", "2", ""]);
  await grid.getByRole("gridcell", { name: "alpha" }).click();
  await page.keyboard.press("ArrowDown");
  await expect(grid.locator('[aria-selected="true"]').innerText()).resolves.toBe("beta");

  await treeItem(session, "pic.png").click();
  const img = page.locator('main img[src*="/asset/"]');
  await img.waitFor();
  await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBe(1);
});

test("a table and an image another program rewrote show the new file when the window comes back; the table's selection goes with its old data", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "data.csv": "name,size\nalpha,1\n", "pic.png": png(3, 3) },
  });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "data.csv").click();
  const grid = page.getByRole("grid");
  await grid.getByRole("gridcell", { name: "alpha" }).click();
  await grid.locator('[aria-selected="true"]').waitFor();
  await treeItem(session, "pic.png").click();
  const img = page.locator('main img[src*="/asset/"]');
  await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBe(3);

  writeFileSync(join(session.workspace, "data.csv"), "name,size,kind\nbeta,2,x\n");
  writeFileSync(join(session.workspace, "pic.png"), png(7, 7));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBe(7);
  await page.getByRole("tab", { name: "data.csv" }).click();
  await grid.getByRole("gridcell", { name: "beta" }).waitFor();
  await expect(grid.getByRole("columnheader").allInnerTexts()).resolves.toEqual(["", "name", "size", "kind"]);
  await expect(grid.locator('[aria-selected="true"]').count()).resolves.toBe(0);
});

test("a table of 200,000 rows shows its first row, and its last row at the end of the scroll", async () => {
  const rows = Array.from({ length: 200_000 }, (_, i) => `r${i + 1},${i * 3},name ${i % 97}`);
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "big.csv": ["label,value,name", ...rows, ""].join("\n") },
  });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "big.csv").click();
  const grid = page.getByRole("grid");
  const rowText = (index: number) => grid.locator(`[aria-rowindex="${index + 1}"] [role="gridcell"]`).allTextContents();
  await expect.poll(() => rowText(1), { timeout: 60_000 }).toEqual(["r1", "0", "name 0"]);
  await expect(grid.getAttribute("aria-rowcount")).resolves.toBe("200001");
  await grid.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  await expect.poll(() => rowText(200_000)).toEqual(["r200000", "599997", "name 82"]);
});

test("the selected cell of a long table stays in full view below the header while the arrows move it", async () => {
  const rows = Array.from({ length: 120 }, (_, i) => `r${i + 1},${i + 1}`);
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "long.csv": ["name,value", ...rows, ""].join("\n") },
  });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "long.csv").click();
  const grid = page.getByRole("grid");
  await grid.getByRole("gridcell", { name: "r1", exact: true }).click();

  // The selected cell's text, and how many pixels of it the header or the view's edges hide.
  const selection = () =>
    grid.evaluate((el) => {
      const cell = el.querySelector('[aria-selected="true"]');
      if (!cell) return { text: null, hidden: 0 };
      const view = el.getBoundingClientRect();
      const header = el.querySelector('[role="row"]')!.getBoundingClientRect();
      const r = cell.getBoundingClientRect();
      const hidden = Math.max(0, header.bottom - r.top) + Math.max(0, r.bottom - (view.top + el.clientHeight));
      return { text: (cell as HTMLElement).innerText, hidden: Math.round(hidden) };
    });
  const moves = [
    ...Array.from({ length: 40 }, (_, i) => ["ArrowDown", `r${i + 2}`]),
    ...Array.from({ length: 40 }, (_, i) => ["ArrowUp", `r${40 - i}`]),
  ];
  for (const [key, text] of moves) {
    await page.keyboard.press(key);
    await expect.poll(selection).toEqual({ text, hidden: 0 });
  }
});

test("a code file, a table and a notebook that left the eight drawn tabs come back with their scroll, cursor and selection", async () => {
  const pushers = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`f${i + 1}.txt`, "x"]));
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: {
      "long.py": Array.from({ length: 300 }, (_, i) => `line_${i + 1} = ${i + 1}\n`).join(""),
      "long.csv": ["name,value", ...Array.from({ length: 200 }, (_, i) => `r${i + 1},${i + 1}`), ""].join("\n"),
      "long.ipynb": notebookText(
        Array.from({ length: 60 }, (_, i) => ({ cell_type: "markdown", source: `Cell ${i + 1}` })),
      ),
      ...pushers,
    },
  });
  const { page } = session;
  await openFolder(session);

  await treeItem(session, "long.py").click();
  const scroller = page.locator(".cm-scroller");
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("ArrowUp");
  await expect.poll(() => page.locator(".cm-activeLine").textContent()).toBe("line_300 = 300");
  const codeTop = await scroller.evaluate((el) => el.scrollTop);
  expect(codeTop).toBeGreaterThan(1000);

  await treeItem(session, "long.csv").click();
  const grid = page.getByRole("grid");
  await grid.getByRole("gridcell", { name: "r1", exact: true }).click();
  for (let i = 0; i < 60; i++) await page.keyboard.press("ArrowDown");
  const selected = grid.locator('[aria-selected="true"]');
  await expect.poll(() => selected.textContent()).toBe("r61");
  await expect.poll(() => grid.evaluate((el) => el.scrollTop)).toBeGreaterThan(1000);
  const gridTop = await grid.evaluate((el) => el.scrollTop);

  await treeItem(session, "long.ipynb").click();
  const notebook = page.locator("[data-notebook-scroll]");
  await notebook.getByText("Cell 60").waitFor({ state: "attached" });
  const box = (await notebook.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 1000);
  await expect.poll(() => notebook.evaluate((el) => el.scrollTop)).toBeGreaterThan(500);
  // The first cell in view, and how far below the view's top it begins.
  const topCell = () =>
    notebook.evaluate((el) => {
      const view = el.getBoundingClientRect();
      const cells = [...el.querySelectorAll("[data-cell-index]")];
      const cell = cells.find((c) => c.getBoundingClientRect().bottom > view.top)!;
      return [cell.textContent, Math.round(cell.getBoundingClientRect().top - view.top)];
    });
  const shown = await topCell();
  expect(shown[0]).not.toBe("Cell 1");

  // Eight more tabs: the code file and the table are no longer drawn.
  for (const name of Object.keys(pushers)) await treeItem(session, name).click();
  await expect.poll(() => page.locator(".cm-editor").count()).toBe(0);
  await expect.poll(() => grid.count()).toBe(0);
  await expect.poll(() => notebook.count()).toBe(0);

  await page.getByRole("tab", { name: "long.py" }).click();
  await expect.poll(() => page.locator(".cm-activeLine").textContent()).toBe("line_300 = 300");
  await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBe(codeTop);

  await page.getByRole("tab", { name: "long.csv" }).click();
  await expect.poll(() => selected.textContent()).toBe("r61");
  await expect.poll(() => grid.evaluate((el) => el.scrollTop)).toBe(gridTop);

  await page.getByRole("tab", { name: "long.ipynb" }).click();
  await expect.poll(topCell).toEqual(shown);
});

test("a Markdown file edited in one paragraph is saved with every other block unchanged", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "notes.md": NOTES } });
  await openFolder(session);

  await treeItem(session, "notes.md").click();
  await editParagraphAndSave("Second paragraph.");
  await expect.poll(() => disk("notes.md")).toBe(NOTES.replace("Second paragraph.", "Second paragraph. Edited."));
});

test("typing shortcuts make formulas and alerts, saved as Markdown", async () => {
  const page = await editMarkdownFile("typing.md", "Start.");
  // The formula is followed by a blank and a zero-width space, which is never written to the file.
  await page.keyboard.type(" Area $x^2$done");
  await page.locator(".ProseMirror .math-inline .katex").waitFor();
  await page.keyboard.press("Enter");
  await page.keyboard.type("[!warning] Careful");
  await page.locator(".ProseMirror .alert-warning").waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("typing.md")).toBe("Start. Area $x^2$ done\n\n> [!WARNING]\n> Careful\n");
});

test("code blocks of a Markdown file are highlighted, and saving elsewhere keeps them byte for byte", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "code.md": CODE } });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "code.md").click();

  const python = page.locator(".ProseMirror pre code.language-python");
  await python.locator(".hljs-keyword", { hasText: "def" }).waitFor();
  await python.locator(".hljs-string", { hasText: "'hi '" }).waitFor();
  await page.locator(".ProseMirror pre code.language-bash .hljs-string").first().waitFor();
  expect(await page.locator(".ProseMirror pre", { hasText: "plain text" }).locator("[class*='hljs-']").count()).toBe(0);
  // Token colours come from the stylesheet's classes.
  const keyword = python.locator(".hljs-keyword").first();
  const code = python.first();
  expect(await keyword.evaluate((el) => getComputedStyle(el).color)).not.toBe(
    await code.evaluate((el) => getComputedStyle(el).color),
  );
  // Neither the highlighting arriving nor a click into the last block is a change of the file.
  await page.locator(".ProseMirror pre", { hasText: "plain text" }).click();
  await page.locator(".ProseMirror p", { hasText: "Code:" }).click();
  expect(await page.getByLabel("Unsaved changes").count()).toBe(0);

  await editParagraphAndSave("Last paragraph.");
  await expect.poll(() => disk("code.md")).toBe(CODE.replace("Last paragraph.", "Last paragraph. Edited."));
});

test.each([
  ["CRLF", "a = 1\r\nb = 2\r\n", "# a = 1\r\nb = 2\r\nc\r\n"],
  ["LF", "a = 1\nb = 2\n", "# a = 1\nb = 2\nc\n"],
  // Each line keeps its own end; a new line takes "\n".
  ["mixed CRLF and LF", "a = 1\r\nb = 2\n", "# a = 1\r\nb = 2\nc\n"],
])("a code file with %s line ends is saved with them after one keystroke", async (_name, text, saved) => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "ends.py": text } });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "ends.py").click();
  await page.locator(".cm-content", { hasText: "b = 2" }).click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.type("# ");
  await page.getByLabel("Unsaved changes").waitFor();
  // A new line takes the file's line end too.
  await page.keyboard.press("Control+End");
  await page.keyboard.type("c");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  expect(disk("ends.py")).toBe(saved);
});

test.each([
  ["code", "keys.py", "start\n", ".cm-content", "start\n0123456789012345"],
  ["Markdown", "keys.md", "start\n", ".ProseMirror p", "start0123456789012345\n"],
])(
  "a %s file saved after every key, faster than each write ends, holds every key and shows no unsaved dot",
  async (_kind, name, text, editor, saved) => {
    session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { [name]: text } });
    const { page } = session;
    await openFolder(session);
    await treeItem(session, name).click();
    await page.locator(editor, { hasText: "start" }).click();
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 16; i++) {
      await page.keyboard.type(String(i % 10));
      await page.keyboard.press("Control+s");
    }
    await expect.poll(() => disk(name)).toBe(saved);
    await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  },
);

// Files in another encoding, which a read as UTF-8 text would turn into U+FFFD and a save write so.
const NOT_UTF8: Record<string, Buffer> = {
  "latin1.py": Buffer.from("x = 'caf\u00e9'\n", "latin1"),
  "utf16.py": Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("x = 1\n", "utf16le")]),
  "latin1.md": Buffer.from("# Caf\u00e9\n", "latin1"),
  "latin1.ipynb": Buffer.from(notebookText([{ cell_type: "code", source: "x = 'caf\u00e9'" }]), "latin1"),
};

test("a text file that is not UTF-8 opens as an error naming its encoding, and its bytes stay as they were", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: NOT_UTF8 });
  const { page } = session;
  await openFolder(session);
  for (const [name, bytes] of Object.entries(NOT_UTF8)) {
    await treeItem(session, name).click();
    const card = page.getByText(`Couldn't open ${name}`).locator("..");
    await card.waitFor();
    await expect(card.innerText()).resolves.toMatch(/the file is not UTF-8 text \(invalid at byte \d+\)/);
    expect(readFileSync(join(session.workspace, name)).equals(bytes)).toBe(true);
  }
});

// Notebooks the application refuses, the reason its error card gives, and whether the tab is closed
// before the mended file is opened again.
const REFUSED: Record<string, [string, RegExp, boolean]> = {
  "broken.ipynb": ['{"cells": [', /This file isn't valid JSON, so it can't be opened as a notebook \(.+\)\./, false],
  "old.ipynb": [
    JSON.stringify({ worksheets: [{ cells: [] }], metadata: {}, nbformat: 3, nbformat_minor: 0 }),
    /older format \(version 3\) that Zarvo can't open yet/,
    true,
  ],
};

test("a refused notebook says why, stays as it was, and opens once mended on disk and opened again", async () => {
  const files = Object.fromEntries(Object.entries(REFUSED).map(([name, [text]]) => [name, text]));
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
  const { page } = session;
  await openFolder(session);
  const close = async (name: string) => {
    const tab = page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) });
    await tab.hover();
    await tab.getByLabel("Close tab").click();
    await tab.waitFor({ state: "detached" });
  };
  for (const [name, [text, reason, closeFirst]] of Object.entries(REFUSED)) {
    await treeItem(session, name).click();
    const card = page.getByText(`Couldn't open ${name}`).locator("..");
    await card.waitFor();
    await expect(card.innerText()).resolves.toMatch(reason);
    expect(disk(name)).toBe(text);

    const mended = notebookText([{ cell_type: "code", source: `print("${name}")` }]);
    writeFileSync(join(session.workspace, name), mended);
    if (closeFirst) await close(name);
    await treeItem(session, name).click();
    await page.getByTestId("code-cell").locator(".cm-content").waitFor();
    await expect(page.getByTestId("code-cell").locator(".cm-line").allTextContents()).resolves.toEqual([
      `print("${name}")`,
    ]);
    expect(disk(name)).toBe(mended);
    await close(name);
  }
});

test("a rename onto a name that exists fails with a toast and leaves both files", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "alpha.py": "a\n", "beta.py": "b\n" },
  });
  const { page } = session;
  await openFolder(session);
  await renameTo("beta.py", "alpha.py");
  await page.getByText("Failed to rename beta.py").waitFor();
  await page.getByText("'alpha.py' already exists").waitFor();
  expect([disk("alpha.py"), disk("beta.py")]).toEqual(["a\n", "b\n"]);
  await treeItem(session, "beta.py").waitFor();
});

test("a hidden name is refused for a rename and a new file with a message the user sees; nothing is lost", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "notes.txt": "n\n" } });
  const { page } = session;
  await openFolder(session);
  const refusal = `'.env' is a hidden name: names that begin with "." cannot be used in the file tree`;

  await renameTo("notes.txt", ".env");
  await page.getByText("Failed to rename notes.txt").waitFor();
  await page.getByText(refusal).waitFor();
  expect([disk("notes.txt"), onDisk(".env")]).toEqual(["n\n", false]);
  await treeItem(session, "notes.txt").waitFor();

  await contextAction(session, treeRoot(session), "New File");
  await page.getByPlaceholder("File name").fill(".env");
  await page.getByPlaceholder("File name").press("Enter");
  await page.getByText("Failed to create file .env").waitFor();
  expect(onDisk(".env")).toBe(false);
  expect(await page.getByRole("tab").count()).toBe(0);
});

test("a typed name that leads out of the folder is refused for a new file and a rename; nothing lands outside", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "keep.py": "k\n" } });
  const { page } = session;
  const outside = dirname(session.workspace);
  await openFolder(session);

  await contextAction(session, treeRoot(session), "New File");
  await page.getByPlaceholder("File name").fill("../escape.py");
  await page.getByPlaceholder("File name").press("Enter");
  await page.getByText("'../escape.py' is not a name inside workspace").waitFor();

  await renameTo("keep.py", "../../moved.py");
  await page.getByText("'../../moved.py' is not a name inside workspace").waitFor();
  expect(existsSync(join(outside, "escape.py"))).toBe(false);
  expect(existsSync(join(dirname(outside), "moved.py"))).toBe(false);
  expect(disk("keep.py")).toBe("k\n");
  expect(await page.getByRole("tab").count()).toBe(0);
});

test("a new file named as an existing folder is refused, not opened as a tab", async () => {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "data/a.csv": "x\n" } });
  const { page } = session;
  await openFolder(session);
  await contextAction(session, treeRoot(session), "New File");
  await page.getByPlaceholder("File name").fill("data");
  await page.getByPlaceholder("File name").press("Enter");
  await page.getByText("'data' is a folder").waitFor();
  expect(await page.getByRole("tab").count()).toBe(0);
  expect(readdirSync(join(session.workspace, "data"))).toEqual(["a.csv"]);
});

test("entries another program adds or removes show in the tree when the window comes back or their folder opens again", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "gone.py": "g\n", "data/old.csv": "a\n" },
  });
  const { page } = session;
  const ws = session.workspace;
  await openFolder(session);
  await treeItem(session, "data").click();
  await treeItem(session, "old.csv").waitFor();

  writeFileSync(join(ws, "made.py"), "m\n");
  rmSync(join(ws, "gone.py"));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await treeItem(session, "made.py").waitFor();
  await treeItem(session, "gone.py").waitFor({ state: "detached" });

  await treeItem(session, "data").click();
  await treeItem(session, "old.csv").waitFor({ state: "detached" });
  writeFileSync(join(ws, "data", "new.csv"), "b\n");
  await treeItem(session, "data").click();
  await treeItem(session, "new.csv").waitFor();
});

test("a renamed open folder stays open with the open folders below it", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "data/top.txt": "t\n", "data/inner/deep.py": "print('deep')\n", "data/shut/hidden.txt": "h\n" },
  });
  const { page } = session;
  await openFolder(session);
  await treeItem(session, "data").click();
  await treeItem(session, "inner").click();
  await treeItem(session, "deep.py").waitFor();
  await renameTo("data", "results");
  await treeItem(session, "results").waitFor();
  await treeItem(session, "deep.py").waitFor();
  expect(await treeItem(session, "results").getAttribute("aria-expanded")).toBe("true");
  expect(await treeItem(session, "inner").getAttribute("aria-expanded")).toBe("true");
  expect(await treeItem(session, "shut").getAttribute("aria-expanded")).toBe("false");
  expect(await treeItem(session, "top.txt").count()).toBe(1);
  expect(await treeItem(session, "hidden.txt").count()).toBe(0);
  // The entries below it are the renamed folder's own: opening one reads it from the new path.
  await treeItem(session, "deep.py").click();
  await page.getByRole("tab", { name: /deep\.py/ }).waitFor();
  await page.locator(".cm-content", { hasText: "print('deep')" }).waitFor();
});

test("pasted HTML keeps its colours and sizes while editing, and the file keeps its text", async () => {
  const page = await editMarkdownFile("paste.md", "Before.");
  await page.keyboard.press("Enter");
  await page.locator(".ProseMirror").evaluate((editor) => {
    const data = new DataTransfer();
    data.setData("text/html", '<p>A <span style="color: rgb(200, 0, 0); font-size: 24px">red large</span> word.</p>');
    data.setData("text/plain", "A red large word.");
    editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  const styled = page.locator(".ProseMirror span", { hasText: "red large" });
  await styled.waitFor();
  await expect(styled.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).fontSize])).resolves.toEqual([
    "rgb(200, 0, 0)",
    "24px",
  ]);
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("paste.md")).toBe("Before.\n\nA red large word.\n");
});

test.each([
  ["another file's tab", "other.txt"],
  ["the search tab", "search"],
])("a scrolled notebook keeps its place and its current cell when the user goes to %s and back", async (_, away) => {
  session = await startReported(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: {
        "other.txt": "x\n",
        "long.ipynb": notebookText(
          Array.from({ length: 60 }, (_, i) =>
            i % 2
              ? { cell_type: "markdown", source: `Cell ${i + 1}` }
              : { cell_type: "code", source: `cell_${i + 1} = ${i + 1}` },
          ),
        ),
      },
    },
    "notebook-scroll-kept",
  );
  const { page } = session;
  const notebook = page.locator("[data-notebook-scroll]");
  const goAway = async () => {
    if (away === "search") {
      await page.keyboard.press("Control+Shift+F");
      await page.getByRole("tab", { name: "Search", selected: true }).waitFor();
    } else {
      await treeItem(session!, away).click();
      await page.getByRole("tab", { name: away, selected: true }).waitFor();
    }
  };
  const back = async () => {
    await page.getByRole("tab", { name: "long.ipynb" }).click();
    await notebook.filter({ visible: true }).waitFor();
  };
  await openFolder(session);
  await treeItem(session, "long.ipynb").click();
  // The other tab has been shown once already, as it is when the user goes back and forth.
  await goAway();
  await back();
  await notebook.getByText("Cell 60").waitFor({ state: "attached" });
  const box = (await notebook.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 1500);
  await expect.poll(() => notebook.evaluate((el) => el.scrollTop)).toBeGreaterThan(800);
  await notebook.getByText("Cell 40", { exact: true }).click();
  const current = () => notebook.locator(".is-active-block").textContent();
  await expect.poll(current).toContain("Cell 40");
  const top = await notebook.evaluate((el) => el.scrollTop);

  await goAway();
  await back();
  await expect.poll(() => notebook.evaluate((el) => el.scrollTop)).toBe(top);
  await expect.poll(current).toContain("Cell 40");
});
