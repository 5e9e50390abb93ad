/**
 * Where the keys go: a question cancelled gives them back to the editor it was asked from (their
 * version of a changed file taken, to that editor drawn anew), a file drawn anew keeps them where
 * they were (a notebook's cell and mode), a Markdown file opened takes them as other files' editors
 * do, a notebook takes them back after another tab or a kernel action, and the tab strip is reached,
 * walked and closed from the keyboard.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { folderAnswer, openFolder, sessionPerTest, treeItem, type Session } from "./harness";
import { CHANGED_NOTEBOOK, notebookText } from "./fixtures";

const start = sessionPerTest("keyboard-focus", 15_000);

async function startIn(files: Record<string, string>): Promise<Session> {
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
  await openFolder(s);
  return s;
}

const tab = (page: Page, name: string) => page.getByRole("tab", { name: new RegExp(`^${name.replace(".", "\\.")}`) });

/** The name of the tab holding the focus, or what else holds it. */
function focusedTab(page: Page): Promise<string> {
  return page.evaluate(() => {
    const focused = document.activeElement;
    if (focused?.getAttribute("role") !== "tab") return `not a tab: ${focused?.tagName.toLowerCase()}`;
    return `${focused.textContent}${focused.getAttribute("aria-selected") === "true" ? " (active)" : ""}`;
  });
}

/** Opens `name` from the tree and puts the cursor at the end of its line `text`, typing `typed` there. */
async function typeAtEnd(s: Session, name: string, text: string, typed: string) {
  await treeItem(s, name).click();
  const line = s.page.locator(".cm-line", { hasText: text });
  await line.click();
  await s.page.keyboard.press("End");
  await s.page.keyboard.type(typed);
  await tab(s.page, name).getByLabel("Unsaved changes").waitFor();
  return line;
}

test.each([
  // the question, how it is asked, how it is answered
  ["discard", "Close tab", "Cancel"],
  ["discard", "Close tab", "Escape"],
  ["discard", "Delete on the tab", "Escape"],
  ["conflict", "Ctrl+S", "Cancel"],
  ["conflict", "Ctrl+S", "Escape"],
  ["conflict", "Ctrl+S", "Keep mine"],
  ["conflict", "Ctrl+S", "Take theirs"],
  ["conflict", "Ctrl+S on the tab", "Take theirs"],
])("the %s question asked by %s and answered %s gives the keys back where they were", async (kind, ask, answer) => {
  const s = await startIn({ "edit.py": "value = 1\n" });
  const { page } = s;
  const line = await typeAtEnd(s, "edit.py", "value = 1", "2");

  if (ask === "Close tab") await tab(page, "edit.py").getByLabel("Close tab").click();
  else if (ask.startsWith("Ctrl+S")) {
    writeFileSync(join(s.workspace, "edit.py"), "value = 5\n");
    if (ask === "Ctrl+S on the tab") await tab(page, "edit.py").focus();
    await page.keyboard.press("Control+s");
  } else {
    await tab(page, "edit.py").focus();
    await page.keyboard.press("Delete");
  }
  const question = page.getByRole("alertdialog", {
    name: kind === "discard" ? "Discard unsaved changes?" : "File changed on disk",
  });
  await question.waitFor();
  if (answer === "Escape") await page.keyboard.press("Escape");
  else await question.getByRole("button", { name: answer, exact: true }).click();
  await question.waitFor({ state: "detached" });

  if (ask === "Delete on the tab") {
    // Asked from the tab, the keys go back to the tab: Delete asks again.
    await expect.poll(() => focusedTab(page)).toBe("edit.py (active)");
    await page.keyboard.press("Delete");
    await question.waitFor();
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached" });
    return;
  }
  if (ask === "Ctrl+S on the tab") {
    // Their version drawn anew does not take the keys from the tab they were on.
    await page.locator(".cm-line", { hasText: "value = 5" }).waitFor();
    await expect.poll(() => focusedTab(page)).toBe("edit.py (active)");
    return;
  }
  // The focus comes back as the dialog has gone; the keys typed then go to the editor. Their
  // version is drawn anew with the caret on the line it was on, at the end of the shorter line.
  const theirs = answer === "Take theirs";
  if (theirs) await page.locator(".cm-line", { hasText: "value = 5" }).waitFor();
  await page.locator(".cm-content:focus").waitFor({ timeout: 5_000 });
  await page.keyboard.type("3");
  if (theirs) {
    await expect(page.locator(".cm-content").textContent()).resolves.toBe("value = 53");
    await tab(page, "edit.py").getByLabel("Unsaved changes").waitFor();
  } else await expect(line.textContent()).resolves.toBe("value = 123");
  await expect(tab(page, "edit.py").count()).resolves.toBe(1);
});

test.each([["the files tree"], ["quick open"]])(
  "a Markdown file opened from %s for the first time takes the keys",
  async (from) => {
    const s = await startIn({ "notes.md": "plum\n", "code.py": "x = 1\n" });
    const { page } = s;
    if (from === "quick open") {
      await page.keyboard.press("Control+p");
      await page.keyboard.type("notes");
      await page.getByRole("option", { name: /notes\.md/ }).waitFor();
      await page.keyboard.press("Enter");
    } else {
      await treeItem(s, "notes.md").click();
    }
    const editor = page.locator(".ProseMirror");
    await editor.getByText("plum").waitFor();
    await page.locator(".ProseMirror:focus").waitFor({ timeout: 10_000 });
    await page.keyboard.type("Q");
    await expect(editor.textContent()).resolves.toBe("Qplum");

    // Brought to the front again, it takes them back where they were.
    await treeItem(s, "code.py").click();
    await page.locator(".cm-line", { hasText: "x = 1" }).waitFor();
    await page.getByRole("tab", { name: /^notes\.md/ }).click();
    await page.locator(".ProseMirror:focus").waitFor({ timeout: 10_000 });
    await page.keyboard.type("R");
    await expect(editor.textContent()).resolves.toBe("QRplum");
  },
);

test("the tab strip is one stop of the Tab key; the arrows, Home and End walk it, Enter activates and Delete closes", async () => {
  const s = await startIn({ "a.py": "a = 1\n", "b.py": "b = 2\n", "c.py": "c = 3\n" });
  const { page } = s;
  for (const name of ["a.py", "b.py", "c.py"]) {
    await treeItem(s, name).click();
    await tab(page, name).waitFor();
  }
  await tab(page, "b.py").click();
  await page.locator(".cm-line", { hasText: "b = 2" }).waitFor();

  // Tab from the files tree reaches the strip at its active tab, and only there.
  await treeItem(s, "c.py").focus();
  let reached = "";
  for (let presses = 0; presses < 30 && !reached.endsWith("(active)"); presses++) {
    await page.keyboard.press("Tab");
    reached = await focusedTab(page);
    expect(reached).not.toMatch(/^[ac]\.py/);
  }
  expect(reached).toBe("b.py (active)");

  // The arrows move the focus, wrapping at the ends; the active tab stays until Enter or Space.
  const walk: Array<[string, string]> = [
    ["ArrowRight", "c.py"],
    ["ArrowRight", "a.py"],
    ["ArrowLeft", "c.py"],
    ["Home", "a.py"],
    ["End", "c.py"],
    ["Control+ArrowLeft", "c.py"],
    ["Enter", "c.py (active)"],
    ["ArrowLeft", "b.py"],
    [" ", "b.py (active)"],
  ];
  for (const [key, focused] of walk) {
    await page.keyboard.press(key === " " ? "Space" : key);
    await expect.poll(() => focusedTab(page)).toBe(focused);
  }
  await page.locator(".cm-line", { hasText: "b = 2" }).waitFor();

  // Delete closes the focused tab; the keys stay in the strip, at the tab that came to the front.
  await page.keyboard.press("Delete");
  await tab(page, "b.py").waitFor({ state: "detached" });
  await expect.poll(() => focusedTab(page)).toBe("c.py (active)");
  await page.keyboard.press("Delete");
  await expect.poll(() => focusedTab(page)).toBe("a.py (active)");
});

test("Delete on a tab with unsaved changes asks first; discarded, the keys stay in the strip", async () => {
  const s = await startIn({ "kept.py": "kept = 1\n", "dirty.py": "dirty = 1\n" });
  const { page } = s;
  await treeItem(s, "kept.py").click();
  await tab(page, "kept.py").waitFor();
  await typeAtEnd(s, "dirty.py", "dirty = 1", "0");
  await tab(page, "dirty.py").focus();
  await page.keyboard.press("Delete");
  const question = page.getByRole("alertdialog", { name: "Discard unsaved changes?" });
  await expect(question.textContent()).resolves.toContain("dirty.py has unsaved changes.");
  await question.getByRole("button", { name: "Discard changes" }).click();
  await tab(page, "dirty.py").waitFor({ state: "detached" });
  await expect.poll(() => focusedTab(page)).toBe("kept.py (active)");
});

test("a code file read again while its editor has the keys keeps them in the editor drawn anew", async () => {
  const s = await startIn({ "clean.py": "mine = 1\n" });
  const { page } = s;
  await treeItem(s, "clean.py").click();
  await page.locator(".cm-line", { hasText: "mine = 1" }).click();
  await page.locator(".cm-content:focus").waitFor();
  await page.keyboard.press("End");

  writeFileSync(join(s.workspace, "clean.py"), "theirs = 2\n");
  // The page sees the window come back to the front, and reads the file again.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.locator(".cm-line", { hasText: "theirs = 2" }).waitFor();
  await page.locator(".cm-content:focus").waitFor({ timeout: 5_000 });
  await page.keyboard.type("#");
  // The caret stays on its line, at the same column.
  await expect(page.locator(".cm-content").textContent()).resolves.toBe("theirs =# 2");
});

const { ours: NOTEBOOK, theirs: THEIR_NOTEBOOK } = CHANGED_NOTEBOOK;

/**
 * Opens `name`, the notebook with "b = 2" in its second cell or the Markdown file "plum", and clicks
 * into that text; the editor has the keys.
 */
async function clickedInto(name: string) {
  const notebook = name.endsWith(".ipynb");
  const s = await startIn({ [name]: notebook ? NOTEBOOK : "plum\n" });
  const { page } = s;
  await treeItem(s, name).click();
  const text = notebook ? page.getByTestId("code-cell").nth(1).locator(".cm-content") : page.locator(".ProseMirror");
  await text.getByText(notebook ? "b = 2" : "plum").click();
  await page.locator(notebook ? ".cm-content:focus" : ".ProseMirror:focus").waitFor();
  return { s, page, notebook, text };
}

/** Makes the page read the workspace's changed files again, as it does when the window comes back to the front. */
const readAgain = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

/** Saves over a changed file and answers the question with "Take theirs". */
async function takeTheirs(page: Page) {
  await page.keyboard.press("Control+s");
  const question = page.getByRole("alertdialog", { name: "File changed on disk" });
  await question.getByRole("button", { name: "Take theirs", exact: true }).click();
  await question.waitFor({ state: "detached" });
}

test.each([
  // the file, where the keys are, how it comes to be drawn anew, what typing "Q" there gives
  // The caret was at the end of "plum" (or of "plum0" typed there), of "b = 2" (or "b = 20").
  ["notes.md", "the editor", "read again", ["pearQ"]],
  ["notes.md", "the editor", "Take theirs", ["pearQ"]],
  ["notes.md", "the tab", "read again", ["pear"]],
  ["nb.ipynb", "the second cell", "read again", ["a = 1", "b = 2Q0", "c = 3"]],
  ["nb.ipynb", "the second cell", "Take theirs", ["a = 1", "b = 20Q", "c = 3"]],
  // Enter, a command, gives the selected cell's editor the keys, at the end.
  ["nb.ipynb", "the second cell in command mode", "read again", ["a = 1", "b = 20Q", "c = 3"]],
  ["nb.ipynb", "the tab", "read again", ["a = 1", "b = 20", "c = 3"]],
])("%s drawn anew while the keys are in %s (%s) keeps them there", async (name, place, how, after) => {
  const { s, page, notebook } = await clickedInto(name);
  await page.keyboard.press("End");
  if (how === "Take theirs") {
    await page.keyboard.type("0");
    await tab(page, name).getByLabel("Unsaved changes").waitFor();
  }
  if (place.endsWith("command mode")) {
    await page.keyboard.press("Escape");
    await page.locator("[data-notebook-scroll]:focus").waitFor();
  }
  if (place === "the tab") await tab(page, name).focus();

  writeFileSync(join(s.workspace, name), notebook ? THEIR_NOTEBOOK : "pear\n");
  if (how === "Take theirs") await takeTheirs(page);
  else await readAgain(page);
  const shown = () =>
    notebook
      ? page.getByTestId("code-cell").locator(".cm-content").allTextContents()
      : page.locator(".ProseMirror").allTextContents();
  await expect.poll(shown).toEqual(notebook ? ["a = 1", "b = 20", "c = 3"] : ["pear"]);

  if (place === "the tab") await expect.poll(() => focusedTab(page)).toBe(`${name} (active)`);
  else if (place.endsWith("command mode")) {
    await page.locator("[data-notebook-scroll]:focus").waitFor({ timeout: 5_000 });
    await page.keyboard.press("Enter");
  } else await page.locator(notebook ? ".cm-content:focus" : ".ProseMirror:focus").waitFor({ timeout: 5_000 });
  // On a tab, the key is no text: it goes nowhere in the document.
  await page.keyboard.type("Q");
  await expect.poll(shown).toEqual(after);
  if (place !== "the tab") await tab(page, name).getByLabel("Unsaved changes").waitFor();
});

test.each([
  // where the keys were in the notebook, what takes them away for a moment, the keys pressed then
  ["the second cell", "another tab", "Q"],
  ["the second cell in command mode", "another tab", "Enter Q"],
  ["the second cell", "Restart & Clear", "Q"],
  ["the second cell in command mode", "Restart & Clear", "Enter Q"],
  ["the second cell", "Clear Outputs", "Q"],
])("a notebook gives the keys back to %s after %s", async (place, away, keys) => {
  const s = await startIn({ "nb.ipynb": NOTEBOOK, "code.py": "x = 1\n" });
  const { page } = s;
  await treeItem(s, "nb.ipynb").click();
  const code = (i: number) => page.getByTestId("code-cell").nth(i).locator(".cm-content");
  await code(1).getByText("b = 2").click();
  await page.keyboard.press("End");
  if (place.endsWith("command mode")) {
    await page.keyboard.press("Escape");
    await page.locator("[data-notebook-scroll]:focus").waitFor();
  }
  if (away === "another tab") {
    // The notebook's tab hidden, its keys fall to the page; brought to the front again, it takes them.
    await treeItem(s, "code.py").click();
    await page.locator(".cm-line", { hasText: "x = 1" }).waitFor();
    await tab(page, "nb.ipynb").click();
  } else {
    // A kernel action chosen from the toolbar's menu: the item that had the keys goes with the menu.
    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: away }).click();
    await page.getByRole("menu").waitFor({ state: "detached" });
  }
  await page
    .locator(place.endsWith("command mode") ? "[data-notebook-scroll]:focus" : ".cm-content:focus")
    .waitFor({ timeout: 5_000 });
  for (const key of keys.split(" ")) await page.keyboard.press(key);
  await expect.poll(() => code(1).textContent()).toBe("b = 2Q");
  await expect(code(0).textContent()).resolves.toBe("a = 1");
});

test.each([
  // the file, how it comes to be drawn anew
  ["nb.ipynb", "read again"],
  ["nb.ipynb", "Take theirs"],
  ["notes.md", "read again"],
  ["notes.md", "Take theirs"],
])("%s drawn anew (%s) while the keys are in its find bar keeps them there, with the query", async (name, how) => {
  const { s, page, notebook, text } = await clickedInto(name);
  if (how === "Take theirs") {
    await page.keyboard.type("0");
    await tab(page, name).getByLabel("Unsaved changes").waitFor();
  }
  await page.keyboard.press("Control+f");
  const query = page.getByRole("search", { name: "Find" }).getByRole("textbox", { name: "Find" });
  await page.locator('input[aria-label="Find"]:focus').waitFor();
  await page.keyboard.type(notebook ? "b = " : "p");

  writeFileSync(join(s.workspace, name), notebook ? THEIR_NOTEBOOK : "pear\n");
  if (how === "Take theirs") await takeTheirs(page);
  else await readAgain(page);
  await text.getByText(notebook ? "b = 20" : "pear").waitFor();

  await page.locator('input[aria-label="Find"]:focus').waitFor({ timeout: 5_000 });
  await page.keyboard.type(notebook ? "2" : "e");
  await expect(query.inputValue()).resolves.toBe(notebook ? "b = 2" : "pe");
  await page.getByRole("search", { name: "Find" }).getByText("1 of 1").waitFor();
  // The document's text took none of the keys.
  const shown = notebook
    ? page.getByTestId("code-cell").locator(".cm-content").allTextContents()
    : page.locator(".ProseMirror").allTextContents();
  await expect(shown).resolves.toEqual(notebook ? ["a = 1", "b = 20", "c = 3"] : ["pear"]);
});

test.each([
  // the file, its text, the keys that put the caret (or a selection), their text, the lines after typing "#"
  [
    "code.py",
    "alpha\nbeta\ngamma\n",
    "Control+Home ArrowDown ArrowRight ArrowRight",
    "alpha\nBETA\ngamma\n",
    ["alpha", "BE#TA", "gamma", ""],
  ],
  ["code.py", "alpha\nbeta\ngamma\n", "Control+Home ArrowDown End", "alpha\nbe\n", ["alpha", "be#", ""]],
  ["code.py", "alpha\nbeta\ngamma\n", "Control+End ArrowUp End", "x\n", ["x", "#"]],
  [
    "code.py",
    "alpha\nbeta\ngamma\n",
    "Control+Home ArrowDown ArrowRight Shift+ArrowRight Shift+ArrowRight",
    "ALPHA\nbeta\ngamma\n",
    ["ALPHA", "b#a", "gamma", ""],
  ],
  [
    "notes.md",
    "first\n\nsecond\n",
    "Control+Home ArrowDown ArrowRight ArrowRight ArrowRight",
    "first\n\nsecond line\n",
    ["first", "sec#ond line"],
  ],
  ["notes.md", "first\n\nsecond\n", "Control+Home ArrowDown End", "one\n", ["one#"]],
])("%s read again keeps the caret where the text allows (%#)", async (name, text, keys, theirs, after) => {
  const s = await startIn({ [name]: text });
  const { page } = s;
  const code = name.endsWith(".py");
  await treeItem(s, name).click();
  const editor = page.locator(code ? ".cm-content" : ".ProseMirror");
  await editor.getByText("alpha").or(editor.getByText("first")).click();
  await page.locator(code ? ".cm-content:focus" : ".ProseMirror:focus").waitFor();
  for (const key of keys.split(" ")) await page.keyboard.press(key);

  writeFileSync(join(s.workspace, name), theirs);
  await readAgain(page);
  const lines = () => (code ? page.locator(".cm-line") : page.locator(".ProseMirror p")).allTextContents();
  await expect.poll(lines).toEqual(code ? theirs.split("\n") : theirs.trim().split("\n\n"));
  await page.locator(code ? ".cm-content:focus" : ".ProseMirror:focus").waitFor({ timeout: 5_000 });
  await page.keyboard.type("#");
  await expect.poll(lines).toEqual(after);
});

test.each([["nb.ipynb"], ["notes.md"]])(
  "%s drawn anew with its find bar open while the keys are in the document leaves them there",
  async (name) => {
    const { s, page, notebook, text } = await clickedInto(name);
    await page.keyboard.press("Control+f");
    await page.locator('input[aria-label="Find"]:focus').waitFor();
    await page.keyboard.type(notebook ? "b" : "p");
    // Back into the text, the bar staying open.
    await text.getByText(notebook ? "b = 2" : "plum").click();
    await page.keyboard.press("End");
    await page.locator(notebook ? ".cm-content:focus" : ".ProseMirror:focus").waitFor();

    writeFileSync(join(s.workspace, name), notebook ? THEIR_NOTEBOOK : "pear\n");
    await readAgain(page);
    await text.getByText(notebook ? "b = 20" : "pear").waitFor();
    await page.locator(notebook ? ".cm-content:focus" : ".ProseMirror:focus").waitFor({ timeout: 5_000 });
    await page.keyboard.type("Q");
    const shown = () =>
      notebook
        ? page.getByTestId("code-cell").locator(".cm-content").allTextContents()
        : page.locator(".ProseMirror").allTextContents();
    await expect.poll(shown).toEqual(notebook ? ["a = 1", "b = 2Q0", "c = 3"] : ["pearQ"]);
    await expect(page.getByRole("textbox", { name: "Find" }).inputValue()).resolves.toBe(notebook ? "b" : "p");
  },
);

test("a long Markdown file read again while its editor has the keys keeps them and the caret in the editor drawn anew", async () => {
  const many = (word: string) => Array.from({ length: 1500 }, (_, i) => `${word} ${i}`).join("\n\n") + "\n";
  const s = await startIn({ "long.md": many("plum") });
  const { page } = s;
  await treeItem(s, "long.md").click();
  await page.locator(".ProseMirror").getByText("plum 0", { exact: true }).click();
  await page.keyboard.press("End");
  await page.locator(".ProseMirror:focus").waitFor();

  writeFileSync(join(s.workspace, "long.md"), many("pear"));
  await readAgain(page);
  await page.locator(".ProseMirror").getByText("pear 0", { exact: true }).waitFor();
  await page.locator(".ProseMirror:focus").waitFor({ timeout: 5_000 });
  await page.keyboard.type("Q");
  await expect.poll(() => page.locator(".ProseMirror p").first().textContent()).toBe("pear 0Q");
});

/** A notebook of a code cell and a raw cell holding `raw`. */
const withRaw = (raw: string) =>
  notebookText([
    { cell_type: "code", id: "c0", source: "a = 1" },
    { cell_type: "raw", id: "r1", source: raw },
  ]);

test.each([
  // how the notebook comes to be drawn anew (or leaves the front), the keys in the raw cell "one\ntwo",
  // what the raw cell holds then (another program's version), what typing "#" there gives
  ["read again", "Control+Home ArrowDown ArrowRight", "one\nTWO!\nthree", "one\nT#WO!\nthree"],
  ["read again", "Control+Home ArrowDown ArrowRight Shift+ArrowRight", "one\nTWO!\nthree", "one\nT#O!\nthree"],
  ["read again", "Control+End Shift+ArrowLeft Shift+ArrowLeft", "one\nTWO!\nthree", "one\nT#!\nthree"],
  ["read again", "Control+Home ArrowDown End", "one\nx", "one\nx#"],
  ["Take theirs", "Control+Home ArrowDown ArrowRight x", "one\nTWO!\nthree", "one\nTW#O!\nthree"],
  ["another tab", "Control+Home ArrowDown ArrowRight", "one\ntwo", "one\nt#wo"],
  ["another tab", "Control+Home ArrowRight Shift+ArrowDown", "one\ntwo", "o#wo"],
])(
  "a raw cell keeps its caret and selection when its notebook is drawn anew (%s, %s)",
  async (how, keys, theirs, after) => {
    const s = await startIn({ "nb.ipynb": withRaw("one\ntwo"), "code.py": "x = 1\n" });
    const { page } = s;
    await treeItem(s, "nb.ipynb").click();
    const raw = page.getByRole("textbox", { name: "Raw cell" });
    await raw.click();
    await page.locator('textarea[aria-label="Raw cell"]:focus').waitFor();
    for (const key of keys.split(" ")) await page.keyboard.press(key);

    if (how === "another tab") {
      await treeItem(s, "code.py").click();
      await page.locator(".cm-line", { hasText: "x = 1" }).waitFor();
      await tab(page, "nb.ipynb").click();
    } else {
      if (how === "Take theirs") await tab(page, "nb.ipynb").getByLabel("Unsaved changes").waitFor();
      writeFileSync(join(s.workspace, "nb.ipynb"), withRaw(theirs));
      if (how === "Take theirs") await takeTheirs(page);
      else await readAgain(page);
      await expect.poll(() => raw.inputValue()).toBe(theirs);
    }
    await page.locator('textarea[aria-label="Raw cell"]:focus').waitFor({ timeout: 5_000 });
    await page.keyboard.type("#");
    await expect.poll(() => raw.inputValue()).toBe(after);
  },
);

/** A notebook whose Markdown cell and code cell hold "foo". */
const FOO_NOTEBOOK = notebookText([
  { cell_type: "markdown", id: "m0", source: "Foo bar foo" },
  { cell_type: "code", id: "c1", source: "foo = 1" },
]);

/**
 * Opens `name` (the Markdown file "Foo bar foo" or the notebook above), finds "foo" in it (in replace
 * mode with the replacement "Z" when `replacing`) and puts the keys on the bar's button `button`.
 */
async function onFindButton(name: string, button: string, replacing = false) {
  const s = await startIn({ "notes.md": "Foo bar foo\n", "nb.ipynb": FOO_NOTEBOOK });
  const { page } = s;
  await treeItem(s, name).click();
  await page.locator(".ProseMirror p", { hasText: "Foo bar foo" }).click();
  await page.keyboard.press(replacing ? "Control+Alt+f" : "Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  await page.locator('input[aria-label="Find"]:focus').waitFor();
  await page.keyboard.type("foo");
  if (replacing) await bar.getByRole("textbox", { name: "Replace" }).fill("Z");
  const result = bar.getByTestId("find-result");
  await expect.poll(() => result.textContent()).toBe(name === "nb.ipynb" ? "1 of 3" : "1 of 2");
  await bar.getByRole("button", { name: button, exact: true }).focus();
  /** The prose matches highlighted, the active one marked with a star. */
  const highlighted = () =>
    page
      .locator(".ProseMirror .find-match")
      .evaluateAll((all) => all.map((m) => `${m.textContent}${m.classList.contains("find-match-active") ? "*" : ""}`));
  const prose = () => page.locator(".ProseMirror").allTextContents();
  return { s, page, bar, result, highlighted, prose };
}

test.each([
  // the file, the button, the key, the result text after it ("closed": the bar has gone), the prose matches then
  ["notes.md", "Next match (Enter)", "Enter", "2 of 2", ["Foo", "foo*"]],
  ["notes.md", "Next match (Enter)", "Space", "2 of 2", ["Foo", "foo*"]],
  ["notes.md", "Previous match (Shift+Enter)", "Enter", "2 of 2", ["Foo", "foo*"]],
  ["notes.md", "Match case", "Space", "1 of 1", ["foo*"]],
  ["notes.md", "Close (Esc)", "Enter", "closed", []],
  ["notes.md", "Next match (Enter)", "Escape", "closed", []],
  ["notes.md", "Match whole word", "Escape", "closed", []],
  ["nb.ipynb", "Next match (Enter)", "Enter", "2 of 3", ["Foo", "foo*"]],
  ["nb.ipynb", "Previous match (Shift+Enter)", "Space", "3 of 3", ["Foo", "foo"]],
  ["nb.ipynb", "Use regular expression", "Escape", "closed", []],
  ["nb.ipynb", "Close (Esc)", "Space", "closed", []],
])("in %s, the find bar's %s takes %s itself", async (name, button, key, after, matches) => {
  const { page, bar, result, highlighted, prose } = await onFindButton(name, button);
  await page.keyboard.press(key);
  if (after === "closed") await bar.waitFor({ state: "detached" });
  else {
    await expect.poll(() => result.textContent()).toBe(after);
    await expect.poll(highlighted).toEqual(matches);
    await page.locator(`[aria-label="${button}"]:focus`).waitFor();
  }
  // The document took none of the keys.
  await expect(prose()).resolves.toEqual(["Foo bar foo"]);
  await expect(page.locator(".cm-content").allTextContents()).resolves.toEqual(name === "nb.ipynb" ? ["foo = 1"] : []);
});

test.each([
  // the file, the button, the key pressed on it in the bar drawn anew, the result text after it
  ["notes.md", "Next match (Enter)", "Enter", "2 of 2"],
  ["notes.md", "Match case", "Space", "1 of 1"],
  ["notes.md", "Previous match (Shift+Enter)", "Escape", "closed"],
  ["nb.ipynb", "Next match (Enter)", "Space", "2 of 3"],
  ["nb.ipynb", "Close (Esc)", "Enter", "closed"],
])(
  "%s drawn anew while its find bar's %s has the keys gives them to that button: %s",
  async (name, button, key, after) => {
    const { s, page, bar, result, prose } = await onFindButton(name, button);
    writeFileSync(
      join(s.workspace, name),
      name === "nb.ipynb" ? FOO_NOTEBOOK.replace("Foo bar foo", "Foo bar foo baz") : "Foo bar foo baz\n",
    );
    await readAgain(page);
    await page.locator(".ProseMirror p", { hasText: "Foo bar foo baz" }).waitFor();
    // The new bar has found the matches in the new text.
    await expect.poll(() => result.textContent()).toBe(name === "nb.ipynb" ? "1 of 3" : "1 of 2");
    await page.locator(`[aria-label="${button}"]:focus`).waitFor({ timeout: 5_000 });
    await page.keyboard.press(key);
    if (after === "closed") await bar.waitFor({ state: "detached" });
    else await expect.poll(() => result.textContent()).toBe(after);
    await expect(prose()).resolves.toEqual(["Foo bar foo baz"]);
  },
);

test("Replace pressed from the keyboard on the last prose match keeps the keys in the bar: Escape closes it", async () => {
  const { page, bar, result, prose } = await onFindButton("notes.md", "Replace all (prose only)", true);
  await page.keyboard.press("Enter");
  await expect.poll(prose).toEqual(["Z bar Z"]);
  await expect.poll(() => result.textContent()).toBe("No results");
  // Nothing is left to replace; the button keeps the keys, and takes no more.
  await page.locator('[aria-label="Replace all (prose only)"]:focus').waitFor();
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await bar.waitFor({ state: "detached" });
  await expect(prose()).resolves.toEqual(["Z bar Z"]);
});
