/**
 * The find bar as the user leaves it: closed, the keys go back to where they were typing before it
 * opened (a Markdown file's text, a notebook's cell or the notebook itself, a code file's editor
 * with its own search panel), at the caret they had, or to the document's editor when that place
 * has gone; and its disabled buttons look inert under the pointer in both themes.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { folderAnswer, openFolder, sessionPerTest, treeItem } from "./harness";
import { notebookText } from "./fixtures";

const start = sessionPerTest("find-bar", 15_000);

const NOTEBOOK = notebookText([
  { cell_type: "markdown", id: "m0", source: "Prose here" },
  { cell_type: "code", id: "c1", source: "a = 1" },
  { cell_type: "code", id: "c2", source: "b = 2" },
  { cell_type: "raw", id: "r3", source: "one\ntwo" },
]);
const FILES = { "notes.md": "first\n\nsecond\n", "nb.ipynb": NOTEBOOK, "code.py": "alpha\nbeta\n" };

/** What each place shows of its text, and how the keys are put there. */
type Place = {
  file: keyof typeof FILES;
  into: (page: Page) => Promise<void>;
  focused: string;
  text: (page: Page) => Promise<string[]>;
};

const cells = (page: Page) =>
  page
    .getByTestId("notebook-view")
    .locator(".ProseMirror, .cm-content, textarea")
    .evaluateAll((all) => all.map((el) => (el instanceof HTMLTextAreaElement ? el.value : (el.textContent ?? ""))));
const press = async (page: Page, keys: string) => {
  for (const key of keys.split(" ")) await page.keyboard.press(key);
};

const PLACES: Record<string, Place> = {
  "a Markdown file's text": {
    file: "notes.md",
    into: async (page) => {
      await page.locator(".ProseMirror p", { hasText: "second" }).click();
      await press(page, "Control+Home ArrowDown ArrowRight ArrowRight");
    },
    focused: ".ProseMirror:focus",
    text: (page) => page.locator(".ProseMirror p").allTextContents(),
  },
  "a notebook's code cell": {
    file: "nb.ipynb",
    into: async (page) => {
      await page.getByTestId("code-cell").nth(1).getByText("b = 2").click();
      await press(page, "End ArrowLeft");
    },
    focused: ".cm-content:focus",
    text: cells,
  },
  "a notebook's Markdown cell": {
    file: "nb.ipynb",
    into: async (page) => {
      await page.getByText("Prose here").click();
      await press(page, "End");
    },
    focused: '[data-testid="markdown-cell"] .ProseMirror:focus',
    text: cells,
  },
  "a notebook's raw cell": {
    file: "nb.ipynb",
    into: async (page) => {
      await page.getByRole("textbox", { name: "Raw cell" }).click();
      await press(page, "Control+Home ArrowDown ArrowRight");
    },
    focused: 'textarea[aria-label="Raw cell"]:focus',
    text: cells,
  },
  "a notebook in command mode": {
    file: "nb.ipynb",
    into: async (page) => {
      await page.getByTestId("code-cell").nth(1).getByText("b = 2").click();
      await press(page, "Escape");
    },
    focused: "[data-notebook-scroll]:focus",
    text: cells,
  },
  "a code file's editor": {
    file: "code.py",
    into: async (page) => {
      await page.locator(".cm-line", { hasText: "beta" }).click();
      await press(page, "Home ArrowRight");
    },
    focused: ".cm-content:focus",
    text: (page) => page.locator(".cm-line").allTextContents(),
  },
};

async function openAt(placeName: string) {
  const place = PLACES[placeName];
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: FILES });
  await openFolder(s);
  await treeItem(s, place.file).click();
  await place.into(s.page);
  await s.page.locator(place.focused).waitFor();
  return { s, page: s.page, place };
}

/** The code file's search panel is the code editor's own; the rich-text documents' is the find bar. */
const findField = (page: Page, code: boolean) =>
  code
    ? page.locator(".cm-search input[name=search]")
    : page.getByRole("search", { name: "Find" }).getByRole("textbox", { name: "Find" });

/** Closes the open bar the way named, from its query field. */
async function closeBar(page: Page, code: boolean, how: string) {
  const panel = code ? page.locator(".cm-search") : page.getByRole("search", { name: "Find" });
  if (how === "Escape in the query") await page.keyboard.press("Escape");
  else if (how === "Escape on a button") {
    await panel.getByRole("button").first().focus();
    await page.keyboard.press("Escape");
  } else if (code) await panel.getByRole("button", { name: "close" }).click();
  else await panel.getByRole("button", { name: "Close (Esc)" }).click();
  await panel.waitFor({ state: "detached" });
}

const NB = (prose: string, a: string, b: string, raw: string) => [prose, a, b, raw];

test.each([
  // where the keys are, what is searched for ("": nothing typed), how the bar is closed, the keys typed then, the texts after
  ["a Markdown file's text", "", "Escape in the query", "#", ["first", "se#cond"]],
  ["a Markdown file's text", "", "Escape on a button", "#", ["first", "se#cond"]],
  ["a Markdown file's text", "", "Close (Esc)", "#", ["first", "se#cond"]],
  // The match found is selected in the text, as the bar revealed it: typing replaces it.
  ["a Markdown file's text", "irs", "Escape in the query", "#", ["f#t", "second"]],
  ["a notebook's code cell", "", "Escape in the query", "#", NB("Prose here", "a = 1", "b = #2", "one\ntwo")],
  ["a notebook's code cell", "", "Close (Esc)", "#", NB("Prose here", "a = 1", "b = #2", "one\ntwo")],
  // A match revealed in another cell: the keys still go back to the cell they were in.
  ["a notebook's code cell", "a =", "Escape on a button", "#", NB("Prose here", "a = 1", "b = #2", "one\ntwo")],
  ["a notebook's Markdown cell", "", "Escape in the query", "#", NB("Prose here#", "a = 1", "b = 2", "one\ntwo")],
  ["a notebook's Markdown cell", "", "Close (Esc)", "#", NB("Prose here#", "a = 1", "b = 2", "one\ntwo")],
  ["a notebook's raw cell", "", "Escape in the query", "#", NB("Prose here", "a = 1", "b = 2", "one\nt#wo")],
  ["a notebook's raw cell", "", "Escape on a button", "#", NB("Prose here", "a = 1", "b = 2", "one\nt#wo")],
  // In command mode the notebook takes the keys as commands: Enter edits the current cell.
  ["a notebook in command mode", "", "Escape in the query", "Enter #", NB("Prose here", "a = 1", "b = 2#", "one\ntwo")],
  ["a notebook in command mode", "", "Close (Esc)", "Enter #", NB("Prose here", "a = 1", "b = 2#", "one\ntwo")],
  ["a code file's editor", "", "Escape in the query", "#", ["alpha", "b#eta", ""]],
  ["a code file's editor", "", "Close (Esc)", "#", ["alpha", "b#eta", ""]],
])(
  "the find bar opened in %s (query %j) and closed by %s gives the keys back there",
  async (placeName, query, how, keys, after) => {
    const { page, place } = await openAt(placeName);
    const code = place.file === "code.py";
    await page.keyboard.press("Control+f");
    await findField(page, code).and(page.locator(":focus")).waitFor();
    if (query !== "") {
      await page.keyboard.type(query);
      await page.getByTestId("find-result").getByText("1 of 1").waitFor();
    }
    await closeBar(page, code, how);
    // Typed at once: the keys are back by the time the bar has gone.
    await press(page, keys);
    await expect.poll(() => place.text(page)).toEqual(after);
  },
);

test.each([
  // the file drawn anew while the keys are in its find bar, its new text, the texts after typing "#"
  ["a Markdown file's text", "first\n\nsecond line\n", ["first", "se#cond line"]],
  ["a notebook's code cell", NOTEBOOK.replace("b = 2", "b = 20"), NB("Prose here", "a = 1", "b = #20", "one\ntwo")],
])(
  "the find bar of %s drawn anew closes with the keys at the caret the document had",
  async (placeName, theirs, after) => {
    const { s, page, place } = await openAt(placeName);
    await page.keyboard.press("Control+f");
    await findField(page, false).and(page.locator(":focus")).waitFor();
    writeFileSync(join(s.workspace, place.file), theirs);
    // The page sees the window come back to the front, and reads the file again.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => place.text(page)).toEqual(after.map((t) => t.replace("#", "")));
    await findField(page, false).and(page.locator(":focus")).waitFor({ timeout: 5_000 });
    await closeBar(page, false, "Escape in the query");
    await page.keyboard.type("#");
    await expect.poll(() => place.text(page)).toEqual(after);
  },
);

test.each([["light"], ["dark"]])("in the %s theme, the find bar's disabled buttons show no hover", async (theme) => {
  const { page } = await openAt("a Markdown file's text");
  // What the appearance setting does: the theme's class on the document's root.
  await page.evaluate((t) => {
    document.documentElement.classList.remove("light", "dark");
    document.documentElement.classList.add(t);
  }, theme);
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  const look = async (name: string) => {
    const button = bar.getByRole("button", { name, exact: true });
    await button.hover();
    return button.evaluate((el) => {
      const style = getComputedStyle(el);
      return { background: style.backgroundColor, opacity: style.opacity };
    });
  };
  // No query: nothing to step through.
  const enabled = await look("Close (Esc)");
  // The enabled buttons' hover: a tenth of black in the light theme, of white in the dark one.
  expect(enabled.background).toMatch(theme === "dark" ? /^oklab\(0\.99\d* .* \/ 0\.1\)$/ : /^oklab\(0 0 0 \/ 0\.1\)$/);
  expect(enabled.opacity).toBe("1");
  for (const name of ["Previous match (Shift+Enter)", "Next match (Enter)"])
    await expect(look(name)).resolves.toEqual({ background: "rgba(0, 0, 0, 0)", opacity: "0.4" });
  // Pressed, a disabled button shows no pressed look either.
  await page.mouse.down();
  await expect(look("Next match (Enter)")).resolves.toEqual({ background: "rgba(0, 0, 0, 0)", opacity: "0.4" });
  await page.mouse.up();
});
