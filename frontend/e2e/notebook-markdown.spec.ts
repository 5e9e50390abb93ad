/**
 * Markdown from other tools in the real window: what used to bring the whole window down opens in
 * place, attachment images and HTML show as Jupyter shows them, a CRLF notebook opens clean, and
 * typed display mathematics becomes a formula.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { failureScreenshot, openFolder, startZarvo, treeItem, type Session } from "./harness";

let session: Session | undefined;

afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function start(name: string): Promise<Session> {
  session = await startZarvo({ dialogs: ({ workspace }) => [workspace] });
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(current.page, `markdown-${name}`);
    console.error(`page errors: ${current.pageErrors.join("\n")}\nhost: ${current.stderr().slice(-3000)}`);
  });
  return current;
}

const notebook = (cells: object[]) =>
  JSON.stringify({ cells, metadata: {}, nbformat: 4, nbformat_minor: 5 }, null, 1) + "\n";
const markdown = (id: string, source: string | string[], extra: object = {}) => ({
  cell_type: "markdown",
  id,
  metadata: {},
  source,
  ...extra,
});
const code = (id: string, source: string) => ({
  cell_type: "code",
  id,
  metadata: {},
  source,
  outputs: [],
  execution_count: null,
});

const validate = (path: string) =>
  execFileSync(
    "/usr/bin/python3",
    ["-c", "import nbformat, sys; nbformat.validate(nbformat.read(sys.argv[1], 4))", path],
    { stdio: "pipe" },
  );

const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

/** Inline code inside other marks: each of these once replaced the whole window with the crash screen. */
const CRASHERS = ["**`bold code`**", "[`linked code`](https://a.b)", "*`italic code`*", "~~`struck code`~~"];

async function open(s: Session, name: string) {
  await treeItem(s, name).click();
  await s.page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) }).waitFor();
}

async function saveActive(page: Page) {
  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
}

test("code inside other marks opens in notebooks and Markdown files, and another notebook keeps its unsaved edit", async () => {
  const s = await start("crash");
  const { page, workspace } = s;
  writeFileSync(join(workspace, "work.ipynb"), notebook([code("c", "x = 1")]));
  writeFileSync(join(workspace, "marks.ipynb"), notebook(CRASHERS.map((source, i) => markdown(`m${i}`, source))));
  writeFileSync(join(workspace, "marks.md"), CRASHERS.join("\n\n") + "\n");
  await openFolder(s);

  await open(s, "work.ipynb");
  await page.getByTestId("code-cell").locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("\ny = 2");
  await page.getByLabel("Unsaved changes").waitFor();

  await open(s, "marks.ipynb");
  const cells = page.getByTestId("notebook-view").filter({ visible: true }).getByTestId("markdown-cell");
  for (const [selector, text] of [
    ["strong code", "bold code"],
    ["a code", "linked code"],
    ["em code", "italic code"],
    ["s code", "struck code"],
  ]) {
    await expect.poll(() => cells.locator(`.ProseMirror ${selector}`).filter({ hasText: text }).count()).toBe(1);
  }
  await open(s, "marks.md");
  await page.locator(".ProseMirror strong code", { hasText: "bold code" }).filter({ visible: true }).waitFor();
  await page.locator(".ProseMirror a code", { hasText: "linked code" }).filter({ visible: true }).waitFor();
  expect(await page.getByText("Something went wrong").count()).toBe(0);
  expect(await page.getByTestId("document-error").count()).toBe(0);

  await page.getByRole("tab", { name: /work\.ipynb/ }).click();
  await expect
    .poll(() =>
      page
        .getByRole("tab", { name: /work\.ipynb/ })
        .getByLabel("Unsaved changes")
        .count(),
    )
    .toBe(1);
  await page.getByTestId("notebook-view").filter({ visible: true }).locator("[data-notebook-scroll]").focus();
  await saveActive(page);
  const path = join(workspace, "work.ipynb");
  validate(path);
  expect(JSON.parse(readFileSync(path, "utf8")).cells[0].source).toBe("x = 1\ny = 2");
});

test("coming back to a notebook's tab leaves its Markdown cells as they were, none in edit mode", async () => {
  const s = await start("refocus");
  const { page, workspace } = s;
  writeFileSync(join(workspace, "n.ipynb"), notebook([markdown("m", "# Title"), code("c", "x = 1")]));
  writeFileSync(join(workspace, "other.md"), "other\n");
  await openFolder(s);
  await open(s, "n.ipynb");
  const view = page.getByTestId("notebook-view").filter({ visible: true });
  await view.getByTestId("markdown-cell").locator(".ProseMirror").waitFor();
  await open(s, "other.md");
  await page.locator(".ProseMirror", { hasText: "other" }).filter({ visible: true }).waitFor();
  await page.getByRole("tab", { name: /n\.ipynb/ }).click();
  await view.waitFor();
  // The tab's focus is given one frame after it is drawn: two frames later it has been given.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const inMarkdownCell = () =>
    page.evaluate(() => Boolean(document.activeElement?.closest('[data-testid="markdown-cell"]')));
  expect(await inMarkdownCell()).toBe(false);
});

test("attachment images, HTML, entities and autolinks show as Jupyter shows them, untouched cells stay byte for byte", async () => {
  const s = await start("shown");
  const { page, workspace } = s;
  const sources = [
    "Before the picture.\n\n![dot](attachment:dot.png)",
    "    indented = 'code first'\n",
    'Some <span style="color: rgb(255, 0, 0)">red words</span> &copy; and <https://example.org/x>',
  ];
  const path = join(workspace, "shown.ipynb");
  const text = notebook([
    markdown("a", sources[0], { attachments: { "dot.png": { "image/png": PNG } } }),
    markdown("b", sources[1]),
    markdown("c", sources[2]),
  ]);
  writeFileSync(path, text);
  await openFolder(s);
  await open(s, "shown.ipynb");

  const image = page.getByTestId("markdown-cell").nth(0).locator("img");
  await image.waitFor();
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
  expect(await image.getAttribute("src")).toBe(`data:image/png;base64,${PNG}`);

  await page.getByTestId("markdown-cell").nth(1).locator("pre code", { hasText: "indented = 'code first'" }).waitFor();

  const html = page.getByTestId("markdown-cell").nth(2);
  const red = html.locator("span", { hasText: "red words" }).last();
  await red.waitFor();
  expect(await red.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(255, 0, 0)");
  expect(await html.locator(".ProseMirror").innerText()).toContain("©");
  expect(await html.locator('a[href="https://example.org/x"]').innerText()).toBe("https://example.org/x");

  // One edit elsewhere; every Markdown cell is written back as it was read.
  await page.getByTestId("markdown-cell").nth(0).locator("p", { hasText: "Before the picture." }).click();
  await page.keyboard.press("End");
  await page.keyboard.type(" Edited.");
  await page.getByLabel("Unsaved changes").waitFor();
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await saveActive(page);
  validate(path);
  const saved = JSON.parse(readFileSync(path, "utf8")).cells;
  expect(saved.map((c: { source: string }) => c.source)).toEqual([
    sources[0].replace("picture.", "picture. Edited."),
    sources[1],
    sources[2],
  ]);
  expect(saved[0].attachments).toEqual({ "dot.png": { "image/png": PNG } });
});

test("a notebook with CRLF line ends opens clean and an edit keeps them", async () => {
  const s = await start("crlf");
  const { page, workspace } = s;
  const path = join(workspace, "crlf.ipynb");
  const sources = ["import os\r\n", "print(1)\r\n", "print(2)"];
  const md = ["# Title\r\n", "\r\n", "Some text.\r\n"];
  writeFileSync(path, notebook([markdown("m", md), code("c", sources.join(""))]));
  await openFolder(s);
  await open(s, "crlf.ipynb");
  const cell = page.getByTestId("code-cell");
  await cell.locator(".cm-content").waitFor();
  await page.getByTestId("markdown-cell").locator(".ProseMirror").waitFor();
  expect(await cell.locator(".cm-line").allTextContents()).toEqual(["import os", "print(1)", "print(2)"]);
  expect(await page.getByLabel("Unsaved changes").count()).toBe(0);

  await cell.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("print(3)");
  await page.getByLabel("Unsaved changes").waitFor();
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await saveActive(page);
  validate(path);
  const saved = JSON.parse(readFileSync(path, "utf8")).cells;
  expect(saved[0].source).toBe(md.join(""));
  expect(saved[1].source).toBe(sources.join("") + "\r\nprint(3)");
});

/** Opens a notebook of one Markdown cell holding `text` and puts the cursor on a new line below it. */
async function newLineBelow(s: Session, text: string) {
  const path = join(s.workspace, "math.ipynb");
  writeFileSync(path, notebook([markdown("m", text)]));
  await openFolder(s);
  await open(s, "math.ipynb");
  await s.page.getByTestId("markdown-cell").locator("p", { hasText: text }).click();
  await s.page.keyboard.press("End");
  await s.page.keyboard.press("Enter");
  return { page: s.page, path };
}

test.each([
  ["on one line", "$$\\int_0^1 x^2 dx$$"],
  ["line by line", "$$\n\\int_0^1 x^2 dx\n$$"],
])("typing $$, a formula and $$ %s in a Markdown cell makes a math block holding the formula", async (how, keys) => {
  const { page, path } = await newLineBelow(await start(`math-${how.replace(/ /g, "-")}`), "Area under the curve:");
  const cell = page.getByTestId("markdown-cell");
  for (const [i, line] of keys.split("\n").entries()) {
    if (i > 0) await page.keyboard.press("Enter");
    await page.keyboard.type(line);
  }
  await cell.locator(".math-block .katex").waitFor();
  await page.keyboard.type("Done.");
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await saveActive(page);
  validate(path);
  expect(JSON.parse(readFileSync(path, "utf8")).cells[0].source).toBe(
    "Area under the curve:\n\n$$\n\\int_0^1 x^2 dx\n$$\n\nDone.",
  );
});

test("typing $$ alone in a Markdown cell makes an empty math block that the next lines fill", async () => {
  const { page } = await newLineBelow(await start("math-empty"), "Formula:");
  const cell = page.getByTestId("markdown-cell");
  await page.keyboard.type("$$");
  await cell.locator(".math-block").waitFor();
  expect(await cell.locator(".math-block .katex").count()).toBe(0);
  await page.keyboard.press("Enter");
  await page.keyboard.type("E = mc^2");
  await page.keyboard.press("Enter");
  await page.keyboard.type("$$");
  await expect.poll(() => cell.locator(".math-block .katex").count()).toBe(1);
  expect(await cell.locator(".math-block").count()).toBe(1);
  expect(await cell.locator("p", { hasText: "E = mc^2" }).count()).toBe(0);
});

test("quoted text typed bold between two words is saved in a form that reopens bold", async () => {
  const s = await start("bold-quoted");
  const { page, workspace } = s;
  const path = join(workspace, "bold.ipynb");
  writeFileSync(path, notebook([markdown("m", "Say")]));
  await openFolder(s);
  await open(s, "bold.ipynb");
  const cell = page.getByTestId("markdown-cell");
  await cell.locator("p", { hasText: "Say" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Control+b");
  await page.keyboard.type('"hi"');
  await page.keyboard.press("Control+b");
  await page.keyboard.type("there");
  await cell.locator("strong", { hasText: '"hi"' }).waitFor();
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await saveActive(page);
  validate(path);
  expect(JSON.parse(readFileSync(path, "utf8")).cells[0].source).toBe('Say<strong>"hi"</strong>there');

  await page
    .getByRole("tab", { name: /bold\.ipynb/ })
    .getByLabel("Close tab")
    .click();
  await page.getByRole("tab", { name: /bold\.ipynb/ }).waitFor({ state: "detached" });
  await open(s, "bold.ipynb");
  await cell.locator("strong", { hasText: '"hi"' }).waitFor();
  expect(await cell.locator("p").first().textContent()).toBe('Say"hi"there');
  expect(await cell.getByText("<strong>").count()).toBe(0);
});
