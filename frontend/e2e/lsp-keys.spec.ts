/**
 * The language features a user reaches by keys, against Debian's pylsp: Escape in a notebook cell
 * closes the open popup before it leaves edit mode, F12 from a cell into another file of the folder,
 * the references list's keys, and signature help as a call is typed in a code tab and in a cell.
 */
import { expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { sessionPerTest, treeItem, type Session } from "./harness";
import { notebookText, type FixtureCell } from "./fixtures";
import { actUntilShown, checked, hoverWord, openFile, openWithServer, SCENARIO_MS, SERVER_MS } from "./lspServer";

const start = sessionPerTest("lsp-keys", SCENARIO_MS);

async function startWith(files: Record<string, string>): Promise<Session> {
  const session = await start({ dialogs: ({ workspace }) => [workspace], files });
  await openWithServer(session);
  return session;
}

/** Opens the notebook `name` and waits for the editor of its last code cell. */
async function openNotebook(session: Session, name: string, cellCount: number): Promise<Locator> {
  await treeItem(session, name).click();
  const cells = session.page.getByTestId("code-cell");
  await cells
    .nth(cellCount - 1)
    .locator(".cm-content")
    .waitFor();
  return cells;
}

/** Puts the cursor at the end of the line of `editor` whose whole text is `lineText`. */
async function cursorAtEnd(page: Page, editor: Locator, lineText: string): Promise<void> {
  await editor
    .locator(".cm-line")
    .filter({ hasText: new RegExp(`^${lineText.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) })
    .click();
  await page.keyboard.press("End");
}

/** Takes back the line typed last, with the line break before it. */
async function dropTypedLine(page: Page): Promise<void> {
  await page.keyboard.press("End");
  await page.keyboard.press("Shift+Home");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
}

const notebookMode = (page: Page) => page.locator("[data-notebook-scroll]").getAttribute("data-command-mode");

/** The text of the signature tooltip's emphasised parameter and the tooltip's left edge. */
async function signatureShown(page: Page): Promise<{ label: string; active: string; left: number }> {
  const tooltip = page.locator(".cm-lsp-signature");
  const box = await tooltip.boundingBox();
  return {
    label: (await tooltip.locator("pre").textContent()) ?? "",
    active: (await tooltip.locator("pre strong").textContent()) ?? "",
    left: box?.x ?? -1,
  };
}

/** The signature once the editor has placed its tooltip: a new answer draws a new one, placed in a later frame. */
async function placedSignature(page: Page): Promise<{ label: string; active: string; left: number }> {
  await expect.poll(() => signatureShown(page).then((s) => s.left), { timeout: SERVER_MS }).toBeGreaterThan(0);
  return signatureShown(page);
}

const ESCAPE_NOTEBOOK = notebookText([
  { cell_type: "code", source: "import os\nos" },
  {
    cell_type: "code",
    source: "def area(width, height):\n    return width * height\n\nsize = area(2, 3)\nprint(size)",
  },
]);

test(
  "Escape in a notebook cell closes the open references list, signature, completion or hover first, and only then leaves edit mode",
  async () => {
    const session = await startWith({ "n.ipynb": ESCAPE_NOTEBOOK });
    const { page } = session;
    const cells = await openNotebook(session, "n.ipynb", 2);

    await checked(cells.nth(1));

    const cases: Array<{
      name: string;
      cell: number;
      popup: Locator;
      open: () => Promise<void>;
      undo?: () => Promise<void>;
    }> = [
      {
        name: "references",
        cell: 1,
        popup: page.getByRole("listbox", { name: "Reference list" }),
        open: async () => {
          await cursorAtEnd(page, cells.nth(1), "size = area(2, 3)");
          await page.keyboard.press("Home");
          await page.keyboard.press("Shift+F12");
        },
      },
      {
        name: "signature help",
        cell: 1,
        popup: page.locator(".cm-lsp-signature"),
        open: async () => {
          await cursorAtEnd(page, cells.nth(1), "print(size)");
          await page.keyboard.press("Enter");
          await page.keyboard.type("print(");
        },
        undo: () => dropTypedLine(page),
      },
      {
        name: "completion",
        cell: 0,
        popup: page.locator(".cm-tooltip-autocomplete"),
        open: async () => {
          await cursorAtEnd(page, cells.nth(0), "os");
          await page.keyboard.type(".pa");
        },
        undo: async () => {
          for (let i = 0; i < 3; i++) await page.keyboard.press("Backspace");
        },
      },
      {
        name: "hover",
        cell: 0,
        popup: page.locator(".cm-lsp-hover"),
        open: async () => {
          await cursorAtEnd(page, cells.nth(0), "import os");
          await hoverWord(page, "import os", "os");
        },
        undo: () => page.mouse.move(1, 1),
      },
    ];
    for (const c of cases) {
      await actUntilShown(page, c.open, c.popup, c.undo);
      await page.keyboard.press("Escape");
      await c.popup.waitFor({ state: "detached" });
      // Still editing the cell: the notebook is not in command mode and the cell's editor has the keys.
      expect(await notebookMode(page), c.name).toBe("false");
      await cells.nth(c.cell).locator(".cm-editor.cm-focused").waitFor();
      await page.keyboard.press("Escape");
      await expect.poll(() => notebookMode(page), { message: c.name }).toBe("true");
      await page.mouse.move(1, 1);
    }
  },
  SCENARIO_MS,
);

const HELPER_PY = "def helper(n):\n    return n + 1\n";

test(
  "F12 in a notebook cell on a name defined in another file opens that file with the cursor on the definition",
  async () => {
    const notebook = notebookText([
      { cell_type: "code", source: "from b import helper\nhelper(1)" },
      { cell_type: "code", source: "print(undefined_name)" },
    ]);
    const session = await startWith({ "b.py": HELPER_PY, "n.ipynb": notebook });
    const { page } = session;
    const cells = await openNotebook(session, "n.ipynb", 2);
    await checked(cells.nth(1));
    const go = async () => {
      await cursorAtEnd(page, cells.nth(0), "helper(1)");
      await page.keyboard.press("Home");
      await page.keyboard.press("F12");
    };
    await actUntilShown(page, go, page.getByRole("tab", { name: /b\.py/, selected: true }));
    // Typing lands in front of the defined name.
    await page.locator(".cm-editor.cm-focused .cm-activeLine", { hasText: "def helper(n):" }).waitFor();
    await page.keyboard.type("my_");
    await page.locator(".cm-editor.cm-focused .cm-line", { hasText: "def my_helper(n):" }).waitFor();
  },
  SCENARIO_MS,
);

const USES_PY = ["from b import helper", "first = helper(1)", "second = helper(2)", "print(undefined_name)", ""].join(
  "\n",
);

test(
  "the references list: arrow keys, Home and End move the selection with wrapping, Enter opens the chosen place, Escape closes it",
  async () => {
    const session = await startWith({ "a.py": USES_PY, "b.py": HELPER_PY });
    const { page } = session;
    const editor = await openFile(session, "a.py");
    const list = page.getByRole("listbox", { name: "Reference list" });
    const options = list.getByRole("option");
    const selected = list.getByRole("option", { selected: true });

    await checked(editor);

    /** Opens the list for the "helper" of "first = helper(1)". */
    const listReferences = async () => {
      const act = async () => {
        await cursorAtEnd(page, editor, "first = helper(1)");
        await page.keyboard.press("Home");
        for (let i = 0; i < "first = ".length; i++) await page.keyboard.press("ArrowRight");
        await page.keyboard.press("Shift+F12");
      };
      await actUntilShown(page, act, list);
    };

    await listReferences();
    // The import, both uses and the definition in b.py.
    await expect.poll(() => options.count()).toBe(4);
    const texts = await options.allTextContents();
    const at = (text: string) => texts.findIndex((t) => t.includes(text));
    expect(at("def helper(n):")).toBeGreaterThanOrEqual(0);
    expect(at("second = helper(2)")).toBeGreaterThanOrEqual(0);
    await expect(selected.textContent()).resolves.toBe(texts[0]);
    const moves: Array<[string, number]> = [
      ["ArrowDown", 1],
      ["PageDown", 2],
      ["End", 3],
      ["ArrowDown", 0],
      ["ArrowUp", 3],
      ["PageUp", 2],
      ["Home", 0],
      ["PageUp", 3],
    ];
    for (const [key, index] of moves) {
      await page.keyboard.press(key);
      expect(await selected.textContent(), key).toBe(texts[index]);
    }

    // Enter on a use in the same file puts the cursor there.
    await page.keyboard.press("Home");
    for (let i = 0; i < at("second = helper(2)"); i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    await editor.locator(".cm-activeLine", { hasText: "second = helper(2)" }).waitFor();
    await page.keyboard.type("#");
    await editor.locator(".cm-line", { hasText: "second = #helper(2)" }).waitFor();
    await page.keyboard.press("Backspace");

    // Escape closes the list and gives the keys back to the editor.
    await listReferences();
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    await expect.poll(() => editor.getAttribute("class")).toContain("cm-focused");

    // Enter on the definition opens b.py there.
    await listReferences();
    for (let i = 0; i < at("def helper(n):"); i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /b\.py/, selected: true }).waitFor();
    await page.locator(".cm-editor.cm-focused .cm-activeLine", { hasText: "def helper(n):" }).waitFor();
  },
  SCENARIO_MS,
);

const AREA = "def area(width, height):\n    return width * height\n";

/** Types `print(`, then a call of `area` with one argument, and reads the signature shown at each step. */
async function typeCalls(page: Page, editor: Locator): Promise<void> {
  await checked(editor);
  const typePrint = async () => {
    await cursorAtEnd(page, editor, "x = 1");
    await page.keyboard.press("Enter");
    await page.keyboard.type("print(");
  };
  await actUntilShown(page, typePrint, page.locator(".cm-lsp-signature"), () => dropTypedLine(page));
  await expect.poll(() => signatureShown(page).then((s) => s.active), { timeout: SERVER_MS }).toBe("values");
  expect((await signatureShown(page)).label).toMatch(/^print\(/);

  await page.keyboard.type("area(");
  await expect
    .poll(() => signatureShown(page).then((s) => `${s.label} ${s.active}`), { timeout: SERVER_MS })
    .toBe("area(width, height) width");
  const before = await placedSignature(page);
  await page.keyboard.type("2,");
  await expect.poll(() => signatureShown(page).then((s) => s.active), { timeout: SERVER_MS }).toBe("height");
  // A new answer draws a new tooltip, which the editor places in a later frame.
  await expect
    .poll(() => signatureShown(page).then((s) => s.left), { timeout: SERVER_MS })
    .toBeGreaterThan(before.left);
  // A completion list that opened on the typed "2" takes the first Escape, as in any editor; the
  // next one closes the signature.
  await expect
    .poll(
      async () => {
        await page.keyboard.press("Escape");
        return page.locator(".cm-lsp-signature").count();
      },
      { timeout: SERVER_MS },
    )
    .toBe(0);
}

test(
  "signature help appears on typing print( in a code tab and then in a cell, emphasises the active parameter, follows a comma, and stays closed after Escape",
  async () => {
    const cells: FixtureCell[] = [
      // One empty line to the next cell: pycodestyle marks the line after it.
      { cell_type: "code", source: AREA.trimEnd() },
      { cell_type: "code", source: "x = 1" },
    ];
    const session = await startWith({ "s.py": AREA + "\nx = 1\n", "n.ipynb": notebookText(cells) });
    await typeCalls(session.page, await openFile(session, "s.py"));
    // A signature the tab's editor closed and then showed again would stand beside the cell's.
    const notebookCells = await openNotebook(session, "n.ipynb", 2);
    await typeCalls(session.page, notebookCells.nth(1));
  },
  SCENARIO_MS,
);
