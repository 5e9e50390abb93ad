/**
 * Markdown from other tools in the real window: what used to bring the whole window down opens in
 * place, attachment images and HTML show as Jupyter shows them, a CRLF notebook opens clean, and
 * typed display mathematics becomes a formula.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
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

/** Raw HTML reaching past its place in four ways: placed against the window, as a block and inline, and by the application's own classes. */
const COVER = "inset:0;width:100vw;height:100vh;background:red;z-index:2147483647";
const COVERS = [
  `<div style="position:fixed;${COVER}">fixed block</div>`,
  `<div style="position:absolute;${COVER}">absolute block</div>`,
  `Words <span style="position:fixed;${COVER}">fixed inline</span> around.`,
  `Classes <span class="fixed inset-0 z-50">classed inline</span> around.`,
];
/** Raw HTML as notes hold it, which must look as it always did. */
const ORDINARY = [
  'Some <span style="color:rgb(255, 0, 0)">red words</span> here,<br>then a new line.',
  "<details open><summary>More</summary><p>The hidden part.</p></details>",
  "<table><tr><th>Key</th><th>Value</th></tr><tr><td>a</td><td>1</td></tr></table>",
];

/** Whether the point at the middle of the first visible element of `target` hits that element or one inside it. */
const hitsItself = (target: Locator) =>
  target
    .filter({ visible: true })
    .first()
    .evaluate((el) => {
      el.scrollIntoView({ block: "nearest" });
      const box = el.getBoundingClientRect();
      const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return hit !== null && el.contains(hit);
    });

/** The window's own controls, a plain paragraph of the document and the ordinary raw HTML are each hit where they are drawn. */
async function expectReachable(page: Page, name: string) {
  for (const target of [
    page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) }),
    page.getByRole("tree"),
    page.locator(".ProseMirror p", { hasText: "Plain words." }),
    page.locator(".ProseMirror p", { hasText: "The hidden part." }),
    page.locator(".ProseMirror td", { hasText: "a" }),
  ])
    await expect(hitsItself(target), String(target)).resolves.toBe(true);
  const red = page.locator(".ProseMirror span", { hasText: "red words" }).filter({ visible: true }).last();
  await expect(red.evaluate((el) => getComputedStyle(el).color)).resolves.toBe("rgb(255, 0, 0)");
  // The line break of the HTML still breaks the line: the two halves lie one below the other.
  const lines = await page
    .locator(".ProseMirror p", { hasText: "then a new line." })
    .filter({ visible: true })
    .evaluate((p) => {
      const range = document.createRange();
      range.selectNodeContents(p);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
  expect(lines).toBe(2);
}

test("raw HTML in Markdown cells and files stays in its own block: tabs, files and other text stay reachable, also while editing", async () => {
  const s = await start("raw-covers");
  const { page, workspace } = s;
  const blocks = [...COVERS, "Plain words.", ...ORDINARY];
  writeFileSync(join(workspace, "covers.ipynb"), notebook(blocks.map((source, i) => markdown(`m${i}`, source))));
  writeFileSync(join(workspace, "covers.md"), blocks.join("\n\n") + "\n");
  await openFolder(s);

  await open(s, "covers.ipynb");
  const cells = page.getByTestId("markdown-cell");
  await cells
    .nth(blocks.length - 1)
    .locator(".ProseMirror")
    .waitFor();
  await cells.locator(".raw-html", { hasText: "classed inline" }).waitFor({ state: "attached" });
  await expectReachable(page, "covers.ipynb");
  // In edit mode, in the paragraph that holds a cover: a press on it lands in its own cell.
  await cells.locator("p", { hasText: "Classes" }).click();
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("[data-cell-id]")?.getAttribute("data-cell-id")))
    .toBe("m3");
  await expectReachable(page, "covers.ipynb");

  await open(s, "covers.md");
  await page.locator(".ProseMirror p", { hasText: "Plain words." }).filter({ visible: true }).waitFor();
  await expectReachable(page, "covers.md");
  await page.locator(".ProseMirror p", { hasText: "Plain words." }).filter({ visible: true }).click();
  await page.keyboard.type(" More.");
  await expectReachable(page, "covers.md");
});
