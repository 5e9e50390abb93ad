/**
 * Finding things in the open folder as a user does: quick open by name (Ctrl+P) and search in files
 * (Ctrl+Shift+F) against the real core's walk of a folder built by the test.
 */
import { afterEach, expect, test } from "vitest";
import type { Locator } from "playwright-core";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  focusRightAfter,
  folderAnswer,
  openFolder,
  startReported,
  treeItem,
  type KeyPress,
  type Session,
  type StartOptions,
} from "./harness";
import { notebookText } from "./fixtures";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function start(options: StartOptions, name: string): Promise<Session> {
  session = await startReported(options, `search-${name}`);
  return session;
}

/** Opens a match of "zebra" on a file's first line, types X where the cursor lands, and gives the line. */
async function typeXAtZebra(page: Session["page"], match: Locator, tab: RegExp) {
  await match.click();
  await page.getByRole("tab", { name: tab, selected: true }).waitFor();
  const line = page.locator(".cm-line").first();
  await line.getByText("zebra").waitFor();
  await page.keyboard.type("X");
  return line;
}

/** Ctrl+Shift+F draws two panels (the side bar's pane and the tab): the one whose input it focused. */
async function focusedPanel(page: Session["page"]) {
  const focused = page.getByPlaceholder("Search in files…").and(page.locator(":focus"));
  await focused.waitFor();
  const where = await page.evaluate(() => (document.activeElement?.closest("aside") ? "aside" : "main"));
  const panel = page.locator(where).getByTestId("search-panel");
  return { panel, input: panel.getByPlaceholder("Search in files…") };
}

test("Ctrl+P finds a file in a nested folder by part of its name and opens it; folders are never listed", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: {
        "src/deep/er/report_builder.py": "def build():\n    return 'built'\n",
        "report_folder/readme.txt": "inside\n",
        "other.txt": "x\n",
      },
    },
    "quick-open",
  );
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "src").waitFor();
  await page.keyboard.press("Control+p");
  const dialog = page.getByRole("dialog", { name: "Search files" });
  await dialog.getByText("Type to search files.").waitFor();
  await page.keyboard.type("report");
  const option = dialog.getByRole("option").filter({ hasText: "report_builder.py" });
  await option.waitFor();
  // The relative path shows the query highlighted; the folder whose name matches is not a row.
  await expect(option.locator("mark").first().textContent()).resolves.toBe("report");
  await expect(option.textContent()).resolves.toContain("src/deep/er/report_builder.py");
  const shown = async () => {
    const names = await dialog.getByRole("option").locator(".font-semibold").allTextContents();
    const footer = await dialog.getByText(/^(No results|1 result|\d+ results)$/).textContent();
    return { names, footer, counted: footer === (names.length === 1 ? "1 result" : `${names.length} results`) };
  };
  await expect.poll(async () => (await shown()).counted).toBe(true);
  const { names } = await shown();
  expect(names).not.toContain("report_folder");
  expect(names).toContain("report_builder.py");
  // Down and up come back to the first row; Enter opens the highlighted file.
  await option.hover();
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: /report_builder\.py/, selected: true }).waitFor();
  await page.locator(".cm-content").getByText("return 'built'").waitFor();
  // Opening again starts from an empty query.
  await page.keyboard.press("Control+p");
  await expect(page.getByPlaceholder("Search files…").inputValue()).resolves.toBe("");
});

test("Ctrl+Shift+F streams matches of 2,000 files grouped by file, says when the core truncated, and a click puts the cursor on the match", async () => {
  const files: Record<string, string> = {};
  for (let i = 0; i < 2000; i++) {
    const dir = `d${String(i % 20).padStart(2, "0")}`;
    files[`${dir}/f${String(i).padStart(4, "0")}.txt`] = `first needle ${i}\nnothing\nsecond needle\n`;
  }
  files["emoji.py"] = "title = '😀😀 zebra stripes'\n";
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files }, "in-files");
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "emoji.py").waitFor();
  await page.keyboard.press("Control+Shift+f");
  await page.getByRole("tab", { name: /Search/, selected: true }).waitFor();
  const { panel, input } = await focusedPanel(page);
  await page.keyboard.type("needle");
  // 4,000 matches are more than the core reports by default: it stops and says so.
  await panel.getByText(/^\d+ results in \d+ files \(truncated\)$/).waitFor({ timeout: 30_000 });
  const summary = (await panel.getByText(/results in/).textContent())!;
  const [, total, fileCount] = /^(\d+) results in (\d+) files/.exec(summary)!;
  const groups = panel.getByTestId("search-group");
  await expect(groups.count()).resolves.toBe(Number(fileCount));
  expect(Number(total)).toBeGreaterThanOrEqual(2000);
  const first = groups.first();
  expect(await first.getByRole("button").first().textContent()).toMatch(/^d\d\d\/f\d{4}\.txt2$/);
  await expect(first.getByTestId("search-match").allTextContents()).resolves.toEqual([
    expect.stringMatching(/^1first needle \d+$/),
    "3second needle",
  ]);
  // Folding a file hides its matches.
  await first.getByRole("button").first().click();
  await expect(first.getByTestId("search-match").count()).resolves.toBe(0);

  // A new query replaces the results; a match after two emoji puts the cursor before its word.
  await input.fill("zebra");
  await panel.getByText("1 result in 1 file", { exact: true }).waitFor();
  const match = panel.getByTestId("search-match");
  await expect(match.locator("mark").textContent()).resolves.toBe("zebra");
  const line = await typeXAtZebra(page, match, /emoji\.py/);
  await expect.poll(() => line.textContent()).toBe("title = '😀😀 Xzebra stripes'");
});

/** Searches anew for `query` (the side bar goes back to the files with a file's tab) and clicks its `n`th match. */
async function clickMatch(page: Session["page"], query: string, summary: string, n = 0) {
  await page.keyboard.press("Control+Shift+f");
  const { panel, input } = await focusedPanel(page);
  await input.fill(query);
  await panel.getByText(summary, { exact: true }).waitFor();
  await panel.getByTestId("search-match").nth(n).click();
}

/** Waits for what `read` gives, read again until it is `expected` (a busy machine draws a long document slowly). */
const settles = <T>(read: () => Promise<T>, expected: T) => expect.poll(read, { timeout: 15_000 }).toEqual(expected);

test("a click on a match far down a long Markdown file selects it and shows its block, also with the tab open", async () => {
  // Two groups of blocks: the match's is not drawn when the tab opens.
  const filler = Array.from({ length: 150 }, (_, i) => `Filler paragraph ${i}.`).join("\n\n");
  const files = {
    "notes.md": `# Notes\n\nA zebra first.\n\n${filler}\n\nSome **bold** words, a zebra, then\nanother zebra.\n`,
  };
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files }, "in-markdown");
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "notes.md").waitFor();
  const paragraph = (text: string) => page.locator(".ProseMirror p").filter({ hasText: text });
  /** The selected text, and whether it and its block lie inside the tab's visible part, as the next frame draws them. */
  const selection = () =>
    page.evaluate(async () => {
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const selected = window.getSelection()!;
      if (!selected.rangeCount || !document.activeElement?.closest(".ProseMirror")) return null;
      const range = selected.getRangeAt(0);
      const view = document.activeElement.closest(".overflow-auto")!.getBoundingClientRect();
      const inside = (box: DOMRect) => box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
      const block = range.startContainer.parentElement!.closest(".block-group > *")!;
      return {
        text: selected.toString(),
        shown: inside(range.getBoundingClientRect()),
        block: inside(block.getBoundingClientRect()),
      };
    });
  const cases: Array<[number, string, string]> = [
    // The last match: the second zebra of a paragraph whose Markdown spans two lines, after bold text.
    [2, "Some bold", "Some bold words, a zebra, then another X."],
    // Back at the top of the tab now open.
    [0, " first.", "A X first."],
  ];
  for (const [match, holder, typed] of cases) {
    await clickMatch(page, "zebra", "3 results in 1 file", match);
    await page.getByRole("tab", { name: /notes\.md/, selected: true }).waitFor();
    await settles(selection, { text: "zebra", shown: true, block: true });
    // The match has the keyboard: typing replaces it.
    await page.keyboard.type("X");
    await expect.poll(() => paragraph(holder).first().textContent()).toBe(typed);
  }
});

test("a click on a match in a notebook makes the cell holding it the active one and shows it; in a code cell's source the match is selected", async () => {
  // Written as another tool writes notebooks: indented, each source line a string of a list.
  const sources: Record<number, string[]> = {
    24: ["# About pangolins\n", "\n", "Scales."],
    29: ["total = 0\n", "label = 'zebra'\n", "print(label)"],
    31: ["hidden = 'quagga'"],
  };
  // Saved by another tool with its source hidden.
  const metadata: Record<number, object> = { 31: { jupyter: { source_hidden: true } } };
  const outputs: Record<number, unknown[]> = { 34: [{ output_type: "stream", name: "stdout", text: ["giraffe\n"] }] };
  const cells = Array.from({ length: 40 }, (_, i) => ({
    cell_type: i === 24 ? "markdown" : "code",
    id: `cell-${i}`,
    metadata: metadata[i] ?? {},
    source: sources[i] ?? [`value_${i} = ${i}`],
    ...(i === 24 ? {} : { outputs: outputs[i] ?? [], execution_count: null }),
  }));
  const notebook = {
    cells,
    metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" }, note: "okapi" },
    nbformat: 4,
    nbformat_minor: 5,
  };
  const files = { "long.ipynb": JSON.stringify(notebook, null, 1) + "\n" };
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files }, "in-notebook");
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "long.ipynb").waitFor();
  /** The active cell's index and whether its box lies inside the notebook's visible part. */
  const activeCell = () =>
    page.evaluate(() => {
      const scroller = document.querySelector("[data-notebook-scroll]");
      const cell = scroller?.querySelector<HTMLElement>(".is-active-block");
      if (!scroller || !cell) return null;
      const box = cell.getBoundingClientRect();
      const view = scroller.getBoundingClientRect();
      return { index: Number(cell.dataset.cellIndex), shown: box.top >= view.top && box.bottom <= view.bottom };
    });
  const cellSource = (i: number) => page.locator(`[data-cell-index="${i}"] .cm-content`);

  // In a code cell's source, the tab not yet open: the match is selected in its editor.
  await clickMatch(page, "zebra", "1 result in 1 file");
  await page.getByRole("tab", { name: /long\.ipynb/, selected: true }).waitFor();
  await settles(activeCell, { index: 29, shown: true });
  const selected = () =>
    page.evaluate(() => ({
      cell: document.activeElement?.closest<HTMLElement>("[data-cell-index]")?.dataset.cellIndex ?? null,
      text: window.getSelection()?.toString() ?? "",
    }));
  await settles(selected, { cell: "29", text: "zebra" });
  await page.keyboard.type("X");
  await expect.poll(() => cellSource(29).innerText()).toBe("total = 0\nlabel = 'X'\nprint(label)");
  // In a hidden source, the source is shown with the match selected.
  await clickMatch(page, "quagga", "1 result in 1 file");
  await settles(selected, { cell: "31", text: "quagga" });

  // In a Markdown cell and in a code cell's output, the tab open: the cell holding it.
  const held: Array<[string, number]> = [
    ["pangolin", 24],
    ["giraffe", 34],
  ];
  for (const [word, index] of held) {
    await clickMatch(page, word, "1 result in 1 file");
    await page.getByRole("tab", { name: /long\.ipynb/, selected: true }).waitFor();
    await settles(activeCell, { index, shown: true });
  }

  // In the notebook's own metadata, outside any cell: the tab shows, the active cell stays.
  await clickMatch(page, "okapi", "1 result in 1 file");
  await page.getByRole("tab", { name: /long\.ipynb/, selected: true }).waitFor();
  await page.getByTestId("notebook-view").waitFor();
  await expect.poll(async () => (await activeCell())?.index).toBe(34);
  expect(s.pageErrors).toEqual([]);
});

test("in a large tree the first file with matches is drawn while the search still runs, and none is lost", async () => {
  const files: Record<string, string> = {};
  const matching = 1250;
  for (let i = 0; i < matching * 16; i++) {
    files[`d${String(i % 200).padStart(3, "0")}/f${i}.txt`] = i % 16 === 0 ? `a needle in ${i}\n` : "only hay\n";
  }
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files }, "streaming");
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "d000").waitFor();
  await page.keyboard.press("Control+Shift+f");
  const { panel } = await focusedPanel(page);
  // Notes what the panel showed when its first group appeared.
  await page.evaluate(() => {
    const panel = document.activeElement!.closest('[data-testid="search-panel"]')!;
    const w = window as unknown as { __firstDraw?: { groups: number; summary: string } };
    const seen = new MutationObserver(() => {
      const groups = panel.querySelectorAll('[data-testid="search-group"]').length;
      if (groups === 0) return;
      w.__firstDraw = { groups, summary: panel.querySelector('[data-testid="search-summary"]')?.textContent ?? "" };
      seen.disconnect();
    });
    seen.observe(panel, { childList: true, subtree: true, characterData: true });
  });
  await page.keyboard.type("needle");
  await panel.getByText(`${matching} results in ${matching} files`, { exact: true }).waitFor({ timeout: 60_000 });
  const first = await page.evaluate(
    () => (window as unknown as { __firstDraw: { groups: number; summary: string } }).__firstDraw,
  );
  expect(first.summary).toMatch(/^\d+ results? in \d+ files?…$/);
  expect(first.groups).toBeLessThan(matching);
  const rels = await panel.getByTestId("search-group").locator("button > span.font-medium").allTextContents();
  expect(rels).toHaveLength(matching);
  expect(new Set(rels).size).toBe(matching);
});

test("Enter typed with the name, before any hit is shown, opens the first file found; never a hit of an older text", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: { "alpha/report.py": "print('report')\n", "beta.py": "print('beta')\n" },
    },
    "quick-open-enter",
  );
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "alpha").waitFor();
  const dialog = page.getByRole("dialog", { name: "Search files" });

  await page.keyboard.press("Control+p");
  await page.keyboard.type("report");
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: /report\.py/, selected: true }).waitFor();

  // "beta" is answered and shown; Enter right after changing it to "bez" must not open beta.py.
  await page.keyboard.press("Control+p");
  await page.keyboard.type("beta");
  await dialog.getByRole("option").filter({ hasText: "beta.py" }).waitFor();
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("z");
  await page.keyboard.press("Enter");
  await dialog.getByText("No files found.").waitFor();
  // The open dialog hides the rest of the page from the accessibility tree.
  expect(await page.locator('[role="tab"]').allInnerTexts()).toEqual(["report.py"]);
});

test("a single character searches nothing; clearing the input shows nothing", async () => {
  const s = await start(
    { dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "a.txt": "alpha beta\n" } },
    "short",
  );
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "a.txt").waitFor();
  await page.keyboard.press("Control+Shift+f");
  const { panel, input } = await focusedPanel(page);
  await page.keyboard.type("a");
  await panel.getByText("No results.", { exact: true }).waitFor();
  await page.keyboard.type("lpha");
  await panel.getByText("1 result in 1 file", { exact: true }).waitFor();
  await input.fill("");
  await expect.poll(() => panel.getByTestId("search-group").count()).toBe(0);
  await expect(panel.getByText(/result|Searching/).count()).resolves.toBe(0);
  // Another view tab draws its own view.
  await page.getByTitle("Compute", { exact: true }).click();
  await page.getByRole("tab", { name: /Compute/, selected: true }).waitFor();
  await page.getByRole("heading", { name: "Environments" }).waitFor();
});

test("keys typed right after Ctrl+P or Ctrl+Shift+F go to its field, from a Markdown file or a notebook in command mode", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: {
        "notes.md": "kiwi and mango\n",
        "cells.ipynb": notebookText([
          { cell_type: "code", source: "a = 1" },
          { cell_type: "code", source: "b = 2" },
        ]),
      },
    },
    "keys-after",
  );
  const { page } = s;
  await openFolder(s);
  await treeItem(s, "cells.ipynb").click();
  await page.getByTestId("notebook-view").waitFor();
  await treeItem(s, "notes.md").click();
  const paragraph = page.locator(".ProseMirror p", { hasText: "kiwi" });
  const codeCells = page.getByTestId("code-cell").locator(".cm-content");
  const holders: Array<[string, () => Promise<void>]> = [
    [
      "the Markdown file",
      async () => {
        await page.getByRole("tab", { name: /notes\.md/ }).click();
        await paragraph.click();
      },
    ],
    [
      "the notebook in command mode",
      async () => {
        await page.getByRole("tab", { name: /cells\.ipynb/ }).click();
        await codeCells.first().click();
        await page.keyboard.press("Escape");
        await page.locator('[data-notebook-scroll][data-command-mode="true"]:focus').waitFor();
      },
    ],
  ];
  const shortcuts: Array<[KeyPress, string]> = [
    [{ key: "p", code: "KeyP", ctrlKey: true }, 'input[placeholder="Search files…"]'],
    [{ key: "F", code: "KeyF", ctrlKey: true, shiftKey: true }, 'input[placeholder="Search in files…"]'],
  ];
  for (const [holder, focus] of holders)
    for (const [press, field] of shortcuts) {
      await focus();
      expect(await focusRightAfter(page, press, field), `from ${holder}`).toBe(field);
      // In the document x is text; in command mode it cuts the cell.
      await page.keyboard.type("x");
      expect(await page.locator(`${field}:focus`).inputValue()).toBe("x");
      await page.keyboard.press("Escape");
    }
  expect(await paragraph.textContent()).toBe("kiwi and mango");
  expect(await codeCells.allTextContents()).toEqual(["a = 1", "b = 2"]);
});

test("Escape in quick open gives the keys back to the code file or the notebook it was opened from; a chosen file keeps them from the tab left", async () => {
  const s = await start(
    {
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: {
        "first.py": "first = 1\n",
        "other.md": "plum\n",
        "cells.ipynb": notebookText([{ cell_type: "code", source: "a = 1" }]),
      },
    },
    "escape-back",
  );
  const { page } = s;
  await openFolder(s);
  const dialog = page.getByRole("dialog", { name: "Search files" });
  const openAndEscape = async () => {
    await page.keyboard.press("Control+p");
    await dialog.getByPlaceholder("Search files…").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  };

  await treeItem(s, "first.py").click();
  const line = page.locator(".cm-line", { hasText: "first = 1" });
  await line.click();
  await page.keyboard.press("End");
  await openAndEscape();
  // The keys come back as the dialog's focus trap lets go: wait for them before typing.
  await page.locator(".cm-content:focus").waitFor();
  await page.keyboard.type("2");
  await expect.poll(() => line.textContent()).toBe("first = 12");

  await treeItem(s, "cells.ipynb").click();
  await page.getByTestId("code-cell").locator(".cm-content").click();
  await page.keyboard.press("Escape");
  const commandMode = page.locator('[data-notebook-scroll][data-command-mode="true"]:focus');
  await commandMode.waitFor();
  await openAndEscape();
  await commandMode.waitFor();
  // b in command mode inserts a cell below.
  await page.keyboard.press("b");
  await expect.poll(() => page.getByTestId("code-cell").count()).toBe(2);

  await page.getByRole("tab", { name: /first\.py/ }).click();
  await line.click();
  await page.keyboard.press("Control+p");
  await page.keyboard.type("other");
  await dialog.getByRole("option", { name: /other\.md/ }).waitFor();
  await page.keyboard.press("Enter");
  await page.getByRole("tab", { name: /other\.md/, selected: true }).waitFor();
  await page.keyboard.type("Q");
  await expect(line.textContent()).resolves.toBe("first = 12");
});

/** Opens a folder holding one file, searches it for `query` from Ctrl+Shift+F and waits for its one match. */
async function searchOneFile(name: string, content: string | Buffer, query: string) {
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { [name]: content } }, name);
  const { page } = s;
  await openFolder(s);
  await treeItem(s, name).waitFor();
  await page.keyboard.press("Control+Shift+f");
  const { panel } = await focusedPanel(page);
  await page.keyboard.type(query);
  await panel.getByText("1 result in 1 file", { exact: true }).waitFor();
  return { s, page, match: panel.getByTestId("search-match") };
}

test("a match on the first line of a file that begins with a byte-order mark puts the cursor on the match; saving keeps the mark", async () => {
  const bom = Buffer.from([0xef, 0xbb, 0xbf]);
  const { s, page, match } = await searchOneFile(
    "marked.py",
    Buffer.concat([bom, Buffer.from("name = 'zebra'\n")]),
    "zebra",
  );
  const line = await typeXAtZebra(page, match, /marked\.py/);
  await expect.poll(() => line.textContent()).toBe("name = 'Xzebra'");
  await page.keyboard.press("Control+s");
  await page
    .getByRole("tab", { name: /marked\.py/ })
    .getByLabel("Unsaved changes")
    .waitFor({ state: "detached" });
  expect(readFileSync(join(s.workspace, "marked.py"))).toEqual(Buffer.concat([bom, Buffer.from("name = 'Xzebra'\n")]));
});

test("a match far into a long line is shown in its row, after an ellipsis for the text before it", async () => {
  const { match } = await searchOneFile("minified.js", `var a=${"1,".repeat(2000)}zebra=2;\n`, "zebra");
  expect(await match.textContent()).toBe(`1…${"1,".repeat(8)}zebra=2;`);
  const [row, mark] = [await match.boundingBox(), await match.locator("mark").boundingBox()];
  expect(mark!.x + mark!.width).toBeLessThanOrEqual(row!.x + row!.width);
});
