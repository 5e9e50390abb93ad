/**
 * Notebook cells as a user meets them: outputs as read (colours, images, streams, tables), the
 * editor theme and language in code cells, the run keys of Markdown cells, the keys that move the
 * cursor and the cells, the status bar's "Edit cell", and with a real kernel: failed runs,
 * inspection, and a rename that keeps outputs and kernel.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import {
  contextAction,
  failureScreenshot,
  focusRightAfter,
  openFolder,
  pickKernel,
  startZarvo,
  treeItem,
  type Session,
} from "./harness";
import { notebookText, png, type FixtureCell } from "./fixtures";

let session: Session | undefined;
const SCENARIO_MS = 240_000;

afterEach(async () => {
  await session?.close();
  session = undefined;
}, SCENARIO_MS);

async function openNotebook(
  files: Record<string, string>,
  open: string,
  before?: (page: Page) => Promise<void>,
): Promise<Page> {
  session = await startZarvo({ dialogs: ({ workspace }) => [workspace], files });
  const { page } = session;
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(page, `cells-${open.replace(/\W/g, "_")}`);
    console.error(`page errors: ${current.pageErrors.join("\n")}\nhost: ${current.stderr().slice(-3000)}`);
  });
  await before?.(page);
  await openFolder(session);
  for (const segment of open.split("/").slice(0, -1)) await treeItem(session, segment).click();
  await treeItem(session, open.split("/").pop()!).click();
  await page.getByTestId("notebook-view").waitFor();
  return page;
}

const cell = (page: Page, i: number) => page.getByTestId("code-cell").nth(i);
const disk = (name: string) => readFileSync(join(session!.workspace, name), "utf8");

async function save(page: Page) {
  await page.getByLabel("Unsaved changes").waitFor();
  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
}

const stream = (text: string, name = "stdout") => ({ output_type: "stream", name, text });

/** Each cell's source as the saved file holds it. */
const savedSources = (name: string) =>
  JSON.parse(disk(name)).cells.map((c: { source: string | string[] }) => [c.source].flat().join(""));

/** The code cells' texts as shown, top to bottom. */
const shownSources = (page: Page) => page.locator('[data-testid="code-cell"] .cm-content').allInnerTexts();

// Code cells get "#" typed into them: a comment opens no completion list that would take the arrows.
test(
  "ArrowDown and ArrowUp out of a cell go on at the nearest position: the start of the next cell, the end of the previous",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "code", source: "a1\na2" },
      { cell_type: "code", source: "b1\nb2" },
      { cell_type: "markdown", source: "m1" },
      { cell_type: "code", source: "c1\nc2" },
    ];
    const page = await openNotebook({ "keys.ipynb": notebookText(cells) }, "keys.ipynb");
    const code = (i: number) => page.getByTestId("code-cell").nth(i).locator(".cm-content");
    await code(0).click();
    await page.keyboard.press("Control+Home");
    // Down through every line of a cell and on into the next one at its start.
    for (let n = 0; n < 3; n++) await page.keyboard.press("ArrowDown");
    await page.keyboard.type("#");
    for (let n = 0; n < 3; n++) await page.keyboard.press("ArrowDown");
    await page.keyboard.type("Q");
    // Up from the start of a cell to the end of the one before: a Markdown cell, then a code cell.
    await code(2).click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.type("R");
    await code(1).click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.type("#");
    await save(page);
    expect(savedSources("keys.ipynb")).toEqual(["a1\na2#", "#b1\nb2", "Qm1R", "c1\nc2"]);
  },
  SCENARIO_MS,
);

test(
  "Mod-Shift-ArrowUp and Mod-Shift-ArrowDown typed in a code cell move the cell",
  async () => {
    const cells: FixtureCell[] = ["a = 1", "b = 2", "c = 3"].map((source) => ({ cell_type: "code", source }));
    const page = await openNotebook({ "move.ipynb": notebookText(cells) }, "move.ipynb");
    const code = (i: number) => page.getByTestId("code-cell").nth(i).locator(".cm-content");
    await code(1).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Shift+ArrowUp");
    await expect.poll(() => shownSources(page)).toEqual(["b = 2", "a = 1", "c = 3"]);
    // The moved cell is selected as a whole.
    await expect(page.getByTestId("notebook-indicator").textContent()).resolves.toBe("CommandCode");
    await code(1).click();
    await page.keyboard.press("Control+Shift+ArrowDown");
    await expect.poll(() => shownSources(page)).toEqual(["b = 2", "c = 3", "a = 1"]);
    await save(page);
    expect(savedSources("move.ipynb")).toEqual(["b = 2", "c = 3", "a = 1"]);
  },
  SCENARIO_MS,
);

test(
  "z in command mode after Mod-z in a code cell leaves the typing undone and takes back the step before it",
  async () => {
    const cells: FixtureCell[] = ["a = 1", "b = 2"].map((source) => ({ cell_type: "code", source }));
    const page = await openNotebook({ "undo.ipynb": notebookText(cells) }, "undo.ipynb");
    const code = (i: number) => page.getByTestId("code-cell").nth(i).locator(".cm-content");
    // A cell operation first, so the notebook's history holds a step from before the typing.
    await page.getByTestId("gutter").nth(1).click();
    await page.keyboard.press("Control+Shift+ArrowUp");
    await expect.poll(() => shownSources(page)).toEqual(["b = 2", "a = 1"]);
    await code(1).click();
    await page.keyboard.press("End");
    await page.keyboard.type("#");
    await expect.poll(() => shownSources(page)).toEqual(["b = 2", "a = 1#"]);
    await page.keyboard.press("Control+z");
    await expect.poll(() => shownSources(page)).toEqual(["b = 2", "a = 1"]);
    await page.keyboard.press("Escape");
    await expect(page.getByTestId("notebook-indicator").textContent()).resolves.toBe("CommandCode");
    await page.keyboard.press("z");
    await expect.poll(() => shownSources(page)).toEqual(["a = 1", "b = 2"]);
  },
  SCENARIO_MS,
);

test(
  "Edit cell in the status bar's cell shortcuts puts the cursor at the end of the selected cell",
  async () => {
    const cells: FixtureCell[] = ["a = 1", "b = 2"].map((source) => ({ cell_type: "code", source }));
    const page = await openNotebook({ "edit.ipynb": notebookText(cells) }, "edit.ipynb");
    // The second cell selected as a whole, by a click beside its source.
    await page.getByTestId("gutter").nth(1).click();
    const indicator = page.getByTestId("notebook-indicator");
    await expect(indicator.textContent()).resolves.toBe("CommandCode");
    await page.getByRole("button", { name: "Show cell shortcuts" }).click();
    await page.getByRole("button", { name: /^Edit cell/ }).click();
    await expect.poll(() => indicator.textContent()).toBe("EditCode");
    // The focus goes over once the popover has gone.
    await page.getByTestId("code-cell").nth(1).locator(".cm-content:focus").waitFor();
    await page.keyboard.type("  #");
    await page.keyboard.press("Enter");
    await page.keyboard.type("c = 3");
    await expect.poll(() => shownSources(page)).toEqual(["a = 1", "b = 2  #\nc = 3"]);
    await save(page);
    expect(savedSources("edit.ipynb")).toEqual(["a = 1", "b = 2  #\nc = 3"]);
  },
  SCENARIO_MS,
);

test(
  "outputs as read: ANSI colours, images at their natural size, one text per stream, table rules",
  async () => {
    const image = (width: number, height: number, metadata = {}) => ({
      output_type: "display_data",
      data: { "image/png": png(width, height).toString("base64"), "text/plain": "<Figure>" },
      metadata,
    });
    const cells: FixtureCell[] = [
      {
        cell_type: "code",
        source: "print(colours)",
        outputs: [stream("\x1b[31mred\x1b[0m \x1b[94mbright blue\x1b[0m plain\n")],
      },
      {
        cell_type: "code",
        source: "show()",
        outputs: [image(40, 30), image(80, 60, { "image/png": { width: 40, height: 30 } })],
      },
      {
        cell_type: "code",
        source: "for i in range(3): print(i)",
        outputs: [stream("0\n"), stream("1\n"), stream("2\n")],
      },
      {
        cell_type: "code",
        source: "progress()",
        outputs: [stream("\r 10%"), stream("\r 50%"), stream("\r100%"), stream("\ndone\n")],
      },
      {
        cell_type: "code",
        source: "df",
        outputs: [
          {
            output_type: "execute_result",
            execution_count: 1,
            metadata: {},
            data: {
              "text/html":
                "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table>",
              "text/plain": "a",
            },
          },
        ],
      },
    ];
    const page = await openNotebook({ "read.ipynb": notebookText(cells) }, "read.ipynb");

    const spans = cell(page, 0).locator('[data-output="stream"] span');
    await spans.first().waitFor();
    const plain = await cell(page, 0)
      .locator('[data-output="stream"]')
      .evaluate((el) => getComputedStyle(el).color);
    const colours = await spans.evaluateAll((els) => els.map((el) => getComputedStyle(el).color));
    // The light appearance's red and blue, each unlike the plain text around them.
    expect(colours).toEqual(["rgb(203, 29, 99)", "rgb(13, 116, 206)"]);
    expect(colours).not.toContain(plain);

    const images = cell(page, 1).locator('[data-output="image"]');
    await images.nth(1).waitFor();
    await expect
      .poll(() =>
        images.evaluateAll((els) => els.map((el) => [(el as HTMLImageElement).width, (el as HTMLImageElement).height])),
      )
      .toEqual([
        [40, 30],
        [40, 30],
      ]);

    await expect(cell(page, 2).locator('[data-output="stream"]').allTextContents()).resolves.toEqual(["0\n1\n2\n"]);
    await expect(cell(page, 3).locator('[data-output="stream"]').allTextContents()).resolves.toEqual(["100%\ndone\n"]);

    const table = cell(page, 4).locator('[data-output="html"]');
    await table.waitFor();
    const [header, border, tableWidth, outputWidth] = await table.evaluate((host) => {
      const root = host.shadowRoot!;
      const th = root.querySelector("th")!;
      const td = root.querySelector("td")!;
      return [
        getComputedStyle(th).backgroundColor,
        getComputedStyle(td).borderBottomColor,
        root.querySelector("table")!.getBoundingClientRect().width,
        host.getBoundingClientRect().width,
      ];
    });
    expect(header).toBe("rgb(243, 244, 246)");
    expect(border).toBe("rgb(217, 220, 225)");
    // A small table keeps its own width.
    expect(tableWidth).toBeLessThan(outputWidth / 2);
  },
  SCENARIO_MS,
);

test(
  "a dark editor theme, Python highlighting and indenting in code cells; Shift-Enter in a Markdown cell adds nothing",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "code", source: "def f():\n    return 1" },
      { cell_type: "markdown", source: "Hello" },
    ];
    const page = await openNotebook({ "theme.ipynb": notebookText(cells) }, "theme.ipynb", async (p) => {
      await p.evaluate(() =>
        localStorage.setItem(
          "zarvo-editor-theme",
          JSON.stringify({ adaptive: false, fixed: "dracula", light: "vscode-light", dark: "vscode-dark" }),
        ),
      );
      await p.reload();
    });
    const editor = cell(page, 0).locator(".cm-editor");
    await editor.waitFor();
    await expect.poll(() => editor.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(40, 42, 54)");
    await expect(editor.locator(".cm-content").evaluate((el) => getComputedStyle(el).color)).resolves.toBe(
      "rgb(212, 212, 212)",
    );
    // Python's keyword in the theme's accent.
    const keyword = editor.locator(".cm-line span", { hasText: /^def$/ });
    await expect.poll(() => keyword.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(189, 147, 249)");
    await expect(page.evaluate(() => document.documentElement.dataset.editorTheme)).resolves.toBe("dark");

    // A new block after a colon indents by four spaces.
    await editor.locator(".cm-content").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("def g():");
    await page.keyboard.press("Enter");
    await page.keyboard.type("pass");
    // Mod-f opens the notebook's find bar, which searches every cell, not the cell editor's own panel.
    await page.keyboard.press("Control+f");
    await page.getByRole("search", { name: "Find" }).waitFor();
    await expect(cell(page, 0).locator(".cm-search").count()).resolves.toBe(0);
    await page.keyboard.press("Escape");
    await page.getByRole("search", { name: "Find" }).waitFor({ state: "detached" });

    const paragraph = page.getByTestId("markdown-cell").locator(".ProseMirror p", { hasText: "Hello" });
    await paragraph.click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await page.keyboard.press("Shift+Enter");
    await save(page);
    const file = JSON.parse(disk("theme.ipynb"));
    const source = (c: { source: string | string[] }) => (Array.isArray(c.source) ? c.source.join("") : c.source);
    expect(source(file.cells[0])).toBe("def g():\n    pass");
    // The edit, and no hard break after it; the cell had no final line end and gains none.
    expect(source(file.cells[1])).toBe("Hello!");
  },
  SCENARIO_MS,
);

test(
  "with a kernel: a failed run is marked failed and Shift-Tab shows the kernel's inspection",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "code", source: "print('kept')" },
      { cell_type: "code", source: "1/0" },
      { cell_type: "code", source: "len" },
    ];
    const page = await openNotebook({ "sub/a.ipynb": notebookText(cells) }, "sub/a.ipynb");
    await pickKernel(page);
    await page.getByRole("button", { name: "Rerun All" }).click();
    await cell(page, 0).locator('[data-output="stream"]').waitFor({ timeout: 60_000 });
    await cell(page, 1).locator('[data-output="error"]').waitFor({ timeout: 60_000 });
    await expect(cell(page, 0).getByTestId("cell-duration").getAttribute("title")).resolves.toBe(
      "Executed successfully",
    );
    await expect(cell(page, 1).getByTestId("cell-duration").getAttribute("title")).resolves.toBe("Execution failed");

    await cell(page, 2).locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Tab");
    const tip = page.getByTestId("kernel-inspection");
    await tip.waitFor({ timeout: 30_000 });
    await expect(tip.textContent()).resolves.toMatch(/Return the number of items in a container/);
    await page.keyboard.press("Escape");
    await tip.waitFor({ state: "detached" });
  },
  SCENARIO_MS,
);

test(
  "with a kernel: renaming an open notebook, and then its folder, keeps its outputs in the saved file and the cell runs on",
  async () => {
    const page = await openNotebook(
      {
        "sub/a.ipynb": notebookText([{ cell_type: "code", source: "n = globals().get('n', 0) + 1; print('run', n)" }]),
      },
      "sub/a.ipynb",
    );
    await pickKernel(page);
    const s = session!;
    const runs = async (expected: string) => {
      await cell(page, 0).getByTitle("Run cell").click({ timeout: 30_000 });
      await cell(page, 0).locator('[data-output="stream"]', { hasText: expected }).waitFor({ timeout: 60_000 });
    };
    const savedOutputs = (name: string) =>
      JSON.parse(disk(name)).cells[0].outputs.map((o: { text: string | string[] }) => [o.text].flat().join(""));
    const rename = async (name: string, to: string) => {
      await contextAction(s, treeItem(s, name), "Rename");
      const input = page.getByRole("tree").locator("input");
      // Focusing selects the base name only: the whole name is selected and typed over.
      await input.focus();
      await page.keyboard.press("Control+a");
      await page.keyboard.type(to);
      await input.press("Enter");
      await treeItem(s, to).waitFor();
    };

    await runs("run 1");
    await rename("a.ipynb", "b.ipynb");
    await page.getByRole("tab", { name: /b\.ipynb/ }).waitFor();
    await save(page);
    expect(savedOutputs("sub/b.ipynb")).toEqual(["run 1\n"]);
    // The same kernel runs the cell on: its state survived the rename.
    await runs("run 2");

    await rename("sub", "moved");
    // The renamed folder stays open.
    await treeItem(s, "b.ipynb").waitFor();
    await save(page);
    expect(savedOutputs("moved/b.ipynb")).toEqual(["run 2\n"]);
    await runs("run 3");
    await save(page);
    expect(savedOutputs("moved/b.ipynb")).toEqual(["run 3\n"]);
  },
  SCENARIO_MS,
);

test(
  "z takes back the typing after a cell operation, not the cell's earlier text; a CRLF cell splits at the cursor's line",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "code", id: "A", source: "x=1" },
      { cell_type: "code", id: "L", source: "a = 1\r\nb = 2\r\nc = 3" },
    ];
    const page = await openNotebook({ "keys.ipynb": notebookText(cells) }, "keys.ipynb");
    const sources = async () =>
      (await page.getByTestId("code-cell").locator(".cm-content").allInnerTexts()).map((t) => t.replace(/\n$/, ""));

    // b inserts a cell below A; then typing in A, Escape and z.
    await cell(page, 0).locator(".cm-content").click();
    await page.keyboard.press("Escape");
    await page.keyboard.press("b");
    await expect.poll(() => page.getByTestId("code-cell").count()).toBe(3);
    await cell(page, 0).locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.type("\ny=2");
    // The first Escape may close a completion list; command mode is on once the cell is marked.
    const commandSelected = page.locator(".cell-command-selected");
    await expect.poll(async () => (await commandSelected.count()) || (await page.keyboard.press("Escape"), 0)).toBe(1);
    await page.keyboard.press("z");
    await expect.poll(sources).toEqual(["x=1", "", "a = 1\nb = 2\nc = 3"]);
    await page.keyboard.press("z");
    await expect.poll(sources).toEqual(["x=1", "a = 1\nb = 2\nc = 3"]);

    // Mod-Shift-minus at the start of the third line, then at the very end of what is left.
    const crlf = page.locator('[data-cell-id="L"] .cm-content');
    await crlf.locator(".cm-line", { hasText: "c = 3" }).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Control+Shift+Minus");
    await expect.poll(() => page.getByTestId("code-cell").count()).toBe(3);
    await crlf.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Control+Shift+Minus");
    await save(page);
    const file = JSON.parse(disk("keys.ipynb"));
    expect(file.cells.map((c: { source: string }) => c.source)).toEqual(["x=1", "a = 1\r\nb = 2\r\n", "c = 3"]);
  },
  SCENARIO_MS,
);

test(
  "raw cells keep their own line ends when typed into: CRLF stays CRLF, LF stays LF",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "raw", id: "W", source: "a\r\nb\r\n" },
      { cell_type: "raw", id: "U", source: "c\nd\n" },
    ];
    const page = await openNotebook({ "raw.ipynb": notebookText(cells) }, "raw.ipynb");
    for (const id of ["W", "U"]) {
      const area = page.locator(`[data-cell-id="${id}"] textarea`);
      await area.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("x");
      await page.keyboard.press("Enter");
      await page.keyboard.type("y");
    }
    await save(page);
    expect(savedSources("raw.ipynb")).toEqual(["a\r\nb\r\nx\r\ny", "c\nd\nx\ny"]);
  },
  SCENARIO_MS,
);

test(
  "the slash menu's Code Cell splits a Markdown cell at the cursor around a new code cell",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "markdown", id: "M", source: "Intro text.\n\nOutro text.", metadata: { tag: "kept" } },
      { cell_type: "markdown", id: "E", source: "Last." },
    ];
    const page = await openNotebook({ "slash.ipynb": notebookText(cells) }, "slash.ipynb");
    const prose = (text: string) => page.locator(".ProseMirror p", { hasText: text });
    const codeCellNamed = async (menuQuery: string) => {
      await page.keyboard.type(menuQuery);
      await page
        .getByRole("listbox", { name: "Insert block" })
        .getByRole("option", { name: /Code Cell/ })
        .waitFor();
      // The key typed next is handled as soon as Enter's handler returns: by then the new code
      // cell's editor must have the focus.
      const editor = '[data-testid="code-cell"] .cm-editor';
      expect(await focusRightAfter(page, { key: "Enter", code: "Enter" }, editor)).toBe(editor);
    };

    // In the middle of a paragraph: the text before stays in the cell, the rest follows the code cell.
    await prose("Intro text.").click();
    await page.keyboard.press("End");
    for (let i = 0; i < " text.".length; i++) await page.keyboard.press("ArrowLeft");
    await codeCellNamed("/code");
    await page.keyboard.type("print(1)");
    expect(await page.getByTestId("code-cell").count()).toBe(1);
    // At the very end of a cell: nothing follows the code cell.
    await prose("Last.").click();
    await page.keyboard.press("End");
    await codeCellNamed("/cell");
    await page.keyboard.type("print(2)");
    expect(await page.getByTestId("code-cell").count()).toBe(2);
    await save(page);

    const file = JSON.parse(disk("slash.ipynb"));
    type Saved = { cell_type: string; id: string; source: string; metadata: object };
    expect(file.cells.map((c: Saved) => [c.cell_type, c.source.trim()])).toEqual([
      ["markdown", "Intro"],
      ["code", "print(1)"],
      ["markdown", "text.\n\nOutro text."],
      ["markdown", "Last."],
      ["code", "print(2)"],
    ]);
    expect(file.cells[0]).toMatchObject({ id: "M", metadata: { tag: "kept" } });
    expect(file.cells[2].id).not.toBe("M");
    expect(file.cells[2].metadata).toEqual({});
    expect(file.cells[3].id).toBe("E");
  },
  SCENARIO_MS,
);

test(
  "keys typed right after Escape in a code, Markdown or raw cell, or in a formula's source, act on the notebook",
  async () => {
    const cells: FixtureCell[] = [
      { cell_type: "markdown", id: "K", source: "Kept." },
      { cell_type: "code", id: "C", source: "a = 1" },
      { cell_type: "markdown", id: "M", source: "Some prose." },
      { cell_type: "raw", id: "R", source: "raw text" },
      { cell_type: "markdown", id: "F", source: "$$\nx^2\n$$" },
    ];
    const page = await openNotebook({ "escape.ipynb": notebookText(cells) }, "escape.ipynb");
    const inCell = (id: string) => page.locator(`[data-cell-id="${id}"]`);
    const editors: Array<[string, () => Promise<void>]> = [
      ["C", () => inCell("C").locator(".cm-content").click()],
      ["M", () => inCell("M").locator(".ProseMirror p").click()],
      ["R", () => inCell("R").getByRole("textbox", { name: "Raw cell" }).click()],
      [
        "F",
        async () => {
          await inCell("F").locator(".math-block-view").click();
          await inCell("F").getByRole("textbox", { name: "TeX source" }).waitFor();
        },
      ],
    ];
    const notebook = '[data-notebook-scroll][data-command-mode="true"]:focus';
    for (const [id, edit] of editors) {
      await edit();
      expect(await focusRightAfter(page, { key: "Escape", code: "Escape" }, notebook), `cell ${id}`).toBe(notebook);
      // Typed into the cell, x would be text; in command mode it cuts the cell.
      await page.keyboard.press("x");
      await inCell(id).waitFor({ state: "detached" });
    }
    await save(page);
    const file = JSON.parse(disk("escape.ipynb"));
    expect(file.cells.map((c: { id: string; source: string }) => [c.id, c.source])).toEqual([["K", "Kept."]]);
  },
  SCENARIO_MS,
);
