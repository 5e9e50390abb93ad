/**
 * The rich-text editing tools in the real window: the format toolbar and its link editor, the
 * slash menu, emoji suggestions, table menus, the math editor, and find and replace in a notebook.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { failureScreenshot, folderAnswer, openFolder, startZarvo, treeItem, type Session } from "./harness";
import { notebookText } from "./fixtures";
import type { Page } from "playwright-core";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function start(files: Record<string, string>, name: string) {
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(current.page, `richtext-${name}`);
    console.error(`page errors: ${current.pageErrors.join("\n")}\nhost: ${current.stderr().slice(-3000)}`);
  });
  await openFolder(current);
  return current;
}

const disk = (name: string) => readFileSync(join(session!.workspace, name), "utf8");

/** Starts the app on a workspace holding `files` and opens the Markdown file `name`. */
async function openMarkdown(name: string, files: Record<string, string>) {
  await start(files, name);
  await treeItem(session!, name).click();
  await session!.page.locator(".ProseMirror").first().waitFor();
  return session!.page;
}

/** Opens the Markdown file `name` holding `text`, with the caret put in its paragraph holding `paragraph` by `key`. */
async function openAtParagraph(name: string, text: string, paragraph: string, key: string) {
  const page = await openMarkdown(name, { [name]: text });
  await page.locator(".ProseMirror p", { hasText: paragraph }).click();
  await page.keyboard.press(key);
  return { page, toolbar: page.getByTestId("format-toolbar") };
}

/** Selects the word `word` inside the paragraph that holds it, by double-clicking it. */
async function selectWord(word: string) {
  const { page } = session!;
  const box = await page.locator(".ProseMirror p", { hasText: word }).evaluate((p, w) => {
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(w);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + w.length);
      const r = range.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }
    return null;
  }, word);
  await page.mouse.dblclick(box!.x, box!.y);
}

test("a word selected in a Markdown file is made bold from the format toolbar", async () => {
  const page = await openMarkdown("words.md", { "words.md": "One two three.\n\nOther paragraph.\n" });
  await selectWord("two");
  const toolbar = page.getByTestId("format-toolbar");
  await toolbar.getByRole("button", { name: "Bold" }).click();
  await page.locator(".ProseMirror p strong", { hasText: "two" }).waitFor();
  expect(await toolbar.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("words.md")).toBe("One **two** three.\n\nOther paragraph.\n");
});

/** The box of the page's selection. */
const selectionBox = () =>
  session!.page.evaluate(() => {
    const r = window.getSelection()!.getRangeAt(0).getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  });

test("the format toolbar comes over each selection and goes when it collapses or the editor loses the keyboard", async () => {
  const page = await openMarkdown("words.md", {
    "words.md": "Intro line.\n\nOne two three.\n\nOther paragraph.\n",
  });
  const toolbar = page.getByTestId("format-toolbar");
  // Beside the selection: just above it, or just below where the view has no room above.
  const besideSelection = async () => {
    const [box, selected] = [(await toolbar.boundingBox())!, await selectionBox()];
    const above = box.y + box.height <= selected.top && box.y + box.height > selected.top - 20;
    const below = box.y >= selected.bottom && box.y < selected.bottom + 20;
    return (above || below) && box.x < selected.right && box.x + box.width > selected.left;
  };
  await selectWord("two");
  await toolbar.waitFor();
  expect(await besideSelection()).toBe(true);
  // The block-type view, left open, gives way to the format view when the toolbar goes.
  await toolbar.getByRole("button", { name: "Block type" }).click();
  await toolbar.getByRole("button", { name: "Heading 2" }).waitFor();
  await page.locator(".ProseMirror p", { hasText: "Other" }).click();
  await toolbar.waitFor({ state: "hidden" });
  await selectWord("paragraph");
  await toolbar.getByRole("button", { name: "Bold" }).waitFor();
  expect(await besideSelection()).toBe(true);
  // A caret is no selection; the keyboard makes one again.
  await page.keyboard.press("ArrowRight");
  await toolbar.waitFor({ state: "hidden" });
  await page.keyboard.press("Shift+Home");
  await toolbar.waitFor();
  expect(await besideSelection()).toBe(true);
  // The keyboard elsewhere on the page takes the toolbar away; back in the editor, a selection brings it.
  await treeItem(session!, "words.md").click();
  await toolbar.waitFor({ state: "hidden" });
  await selectWord("three");
  await toolbar.waitFor();
  expect(await besideSelection()).toBe(true);
  expect(await toolbar.count()).toBe(1);
  expect(session!.pageErrors).toEqual([]);
});

test("the toolbar's buttons follow the words the keyboard selects, and the selection stays as they redraw", async () => {
  const { page, toolbar } = await openAtParagraph(
    "marks.md",
    "Intro line.\n\nplain **strong** plain2 *leaning* end.\n",
    "plain",
    "Home",
  );
  const cases: Array<[string, string, string]> = [
    ["plain", "false", "false"],
    ["strong", "true", "false"],
    ["plain2", "false", "false"],
    ["leaning", "false", "true"],
  ];
  for (const [word, bold, italic] of cases) {
    // The next word alone: to its end, then back over it.
    await page.keyboard.press("Control+ArrowRight");
    await page.keyboard.press("Shift+Control+ArrowLeft");
    await toolbar.waitFor();
    await expect.poll(() => toolbar.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe(bold);
    expect(await toolbar.getByRole("button", { name: "Italic" }).getAttribute("aria-pressed")).toBe(italic);
    expect(await page.evaluate(() => window.getSelection()!.toString())).toBe(word);
    await page.keyboard.press("ArrowRight");
    await toolbar.waitFor({ state: "hidden" });
  }
  // Still an editor: typing lands where the caret is.
  await page.keyboard.type("!");
  await page.locator(".ProseMirror p", { hasText: "leaning!" }).waitFor();
  expect(session!.pageErrors).toEqual([]);
});

const MARK_BUTTONS = ["Bold", "Italic", "Strikethrough", "Code", "Underline", "Superscript", "Subscript"];

/** The mark buttons a screen reader is told are disabled, in the toolbar's order. */
const disabledMarks = (toolbar: ReturnType<Page["getByTestId"]>) =>
  Promise.all(MARK_BUTTONS.map((name) => toolbar.getByRole("button", { name, disabled: true }).count())).then(
    (counts) => MARK_BUTTONS.filter((_, i) => counts[i] === 1),
  );

test("a selection of only a paragraph break disables the mark buttons, and the next word enables them", async () => {
  const { page, toolbar } = await openAtParagraph("break.md", "One two\n\nThree four\n", "One", "End");
  // [what the keys select, the keys, the mark buttons disabled]
  const cases: Array<[string, string[], string[]]> = [
    ["the break alone", ["Shift+ArrowRight"], MARK_BUTTONS],
    ["the next word", ["ArrowRight", "Shift+Control+ArrowRight"], []],
    ["the break again, from the word's start", ["Home", "Shift+ArrowLeft"], MARK_BUTTONS],
    ["the word before the break", ["ArrowLeft", "Shift+Control+ArrowLeft"], []],
  ];
  for (const [what, keys, disabled] of cases) {
    for (const key of keys) await page.keyboard.press(key);
    await toolbar.waitFor();
    expect(await disabledMarks(toolbar), what).toEqual(disabled);
  }
  expect(await page.evaluate(() => window.getSelection()!.toString())).toBe("two");
  // Drawn again after another view, the buttons keep what the selection allows.
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await toolbar.getByRole("button", { name: "Block type" }).click();
  await toolbar.getByRole("button", { name: "Back" }).click();
  expect(await disabledMarks(toolbar)).toEqual(MARK_BUTTONS);
  // A word selected with the pointer: Bold makes it bold, on the page and on disk.
  await selectWord("two");
  await expect.poll(() => disabledMarks(toolbar)).toEqual([]);
  await toolbar.getByRole("button", { name: "Bold" }).click();
  await page.locator(".ProseMirror p strong", { hasText: "two" }).waitFor();
  expect(await toolbar.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("break.md")).toBe("One **two**\n\nThree four\n");
  expect(session!.pageErrors).toEqual([]);
});

/** Presses `key` and answers whether the format toolbar was shown when the first frame after the key started. */
async function toolbarInFrameAfter(page: Page, key: string): Promise<boolean> {
  await page.evaluate(() => {
    const w = window as unknown as { shownInFrame?: boolean };
    delete w.shownInFrame;
    // The key itself, not the modifiers pressed before it.
    const onKey = (event: KeyboardEvent) => {
      if (["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
      window.removeEventListener("keydown", onKey);
      requestAnimationFrame(() => {
        const element = document.querySelector<HTMLElement>('[data-testid="format-toolbar"]');
        w.shownInFrame = element?.isConnected === true && element.style.visibility === "visible";
      });
    };
    window.addEventListener("keydown", onKey);
  });
  await page.keyboard.press(key);
  await page.waitForFunction(() => (window as unknown as { shownInFrame?: boolean }).shownInFrame !== undefined);
  return page.evaluate(() => (window as unknown as { shownInFrame: boolean }).shownInFrame);
}

test("an arrow key collapses a selection to the side it points, and the first frame after it has no toolbar", async () => {
  const page = await openMarkdown("collapse.md", { "collapse.md": "Intro line.\n\nOne two three.\n" });
  const toolbar = page.getByTestId("format-toolbar");
  // [the selection's head (after "two" or before it), the key, the text after typing "|"]
  const cases: Array<["end" | "start", string, string]> = [
    ["end", "ArrowLeft", "One |two three."],
    ["end", "ArrowRight", "One two| three."],
    ["start", "ArrowLeft", "One |two three."],
    ["start", "ArrowRight", "One two| three."],
  ];
  for (const [head, key, expected] of cases) {
    await page.locator(".ProseMirror p", { hasText: "three" }).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Control+ArrowRight");
    if (head === "end") {
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Shift+Control+ArrowRight");
    } else {
      await page.keyboard.press("Control+ArrowRight");
      await page.keyboard.press("Shift+Control+ArrowLeft");
    }
    await toolbar.waitFor();
    expect(await page.evaluate(() => window.getSelection()!.toString().trim())).toBe("two");
    expect(await toolbarInFrameAfter(page, key)).toBe(false);
    await toolbar.waitFor({ state: "hidden" });
    await page.keyboard.type("|");
    await page.locator(".ProseMirror p", { hasText: expected }).waitFor();
    await page.keyboard.press("Backspace");
    await page.locator(".ProseMirror p", { hasText: "One two three." }).waitFor();
  }
  expect(session!.pageErrors).toEqual([]);
});

test("Shift+ArrowDown and Shift+ArrowUp select by lines with the toolbar in the first frame, and ArrowUp collapses it", async () => {
  const lines = "Intro line.\n\nOne two three.\n\nFour five six.\n\nLast one.\n";
  const { page, toolbar } = await openAtParagraph("lines.md", lines, "Intro", "Control+Home");
  await page.keyboard.press("ArrowDown");
  const selected = () => page.evaluate(() => window.getSelection()!.toString());
  expect(await toolbarInFrameAfter(page, "Shift+ArrowDown")).toBe(true);
  expect(await selected()).toContain("One two three.");
  expect(await toolbarInFrameAfter(page, "Shift+ArrowDown")).toBe(true);
  expect(await selected()).toContain("Four five six.");
  expect(await toolbarInFrameAfter(page, "Shift+ArrowUp")).toBe(true);
  expect(await selected()).not.toContain("Four");
  expect(await toolbarInFrameAfter(page, "ArrowUp")).toBe(false);
  await toolbar.waitFor({ state: "hidden" });
  expect(await page.evaluate(() => window.getSelection()!.isCollapsed)).toBe(true);
  expect(session!.pageErrors).toEqual([]);
});

test("a click on a link to a file opens it, and one to a file that is not there says why nothing opened", async () => {
  const page = await openMarkdown("links.md", {
    "links.md": "Read [the notes](notes.md) or [the lost page](lost/page.md).\n",
    "notes.md": "Notes here.\n",
  });
  await page.locator(".ProseMirror a", { hasText: "the notes" }).click();
  await page.getByRole("tab", { name: /notes\.md/ }).waitFor();
  await page.getByRole("tab", { name: /links\.md/ }).click();
  await page.locator(".ProseMirror a", { hasText: "the lost page" }).click();
  await page.getByText("Couldn't open lost/page.md").waitFor();
  await page.getByText("Not allowed to open url lost/page.md").waitFor();
});

test("a link typed without a scheme gets https://, and a script address is refused", async () => {
  const page = await openMarkdown("links.md", { "links.md": "Visit the site today.\n" });
  await selectWord("site");
  const toolbar = page.getByTestId("format-toolbar");
  await toolbar.getByRole("button", { name: "Add link" }).click();
  const address = toolbar.getByLabel("Link address");
  expect(await toolbar.getByRole("button", { name: "Close" }).count()).toBe(1);
  await address.fill("javascript:alert(1)");
  await toolbar.getByRole("button", { name: "Apply link" }).click();
  await toolbar.getByRole("alert").waitFor();
  expect(await page.locator(".ProseMirror a").count()).toBe(0);
  await address.fill("example.org/docs");
  await address.press("Enter");
  await page.locator('.ProseMirror a[href="https://example.org/docs"]', { hasText: "site" }).waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("links.md")).toBe("Visit the [site](https://example.org/docs) today.\n");
});

test("the slash menu inserts a heading and a 3×3 table, and emoji suggestions insert 🎉", async () => {
  const page = await openMarkdown("blocks.md", { "blocks.md": "Intro.\n" });
  await page.locator(".ProseMirror p", { hasText: "Intro." }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("/h1");
  const menu = page.getByRole("listbox", { name: "Insert block" });
  await menu.getByRole("option", { name: /Heading 1/ }).waitFor();
  expect(await menu.getByRole("option").count()).toBe(1);
  await page.keyboard.press("Enter");
  await page.keyboard.type("Title");
  await page.locator(".ProseMirror h1", { hasText: "Title" }).waitFor();

  await page.keyboard.press("Enter");
  await page.keyboard.type("/zz");
  await menu.getByText("No results").waitFor();
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("table");
  await page.keyboard.press("Enter");
  await page.locator(".ProseMirror table").waitFor();
  expect(await page.locator(".ProseMirror table tr").count()).toBe(3);
  expect(await page.locator(".ProseMirror table tr").first().locator("th").count()).toBe(3);
  await page.keyboard.type("Name");

  await page.locator(".ProseMirror p", { hasText: "Intro." }).click();
  await page.keyboard.press("End");
  await page.keyboard.type(" :tada");
  const emoji = page.getByRole("listbox", { name: "Emoji" });
  await emoji
    .getByRole("option", { name: /:tada:/ })
    .first()
    .waitFor();
  await page.keyboard.press("Enter");
  await page.locator(".ProseMirror p", { hasText: "🎉" }).waitFor();
  await page.keyboard.press("Control+s");
  await expect
    .poll(() => disk("blocks.md"))
    .toBe("Intro. :tada:\n\n# Title\n\n| Name |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n");
});

test("a column of a table is sorted from its menu, the header row staying first", async () => {
  const page = await openMarkdown("fruit.md", {
    "fruit.md": "| Fruit | Qty |\n| --- | --- |\n| pear | 2 |\n| Apple | 10 |\n| fig | 1 |\n",
  });
  await page.locator(".ProseMirror td", { hasText: "pear" }).click();
  await page.getByRole("button", { name: "Column options" }).click();
  const menu = page.getByRole("menu", { name: "Column" });
  await menu.getByRole("menuitem", { name: "Sort A → Z" }).click();
  await expect
    .poll(() => page.locator(".ProseMirror tr").allTextContents())
    .toEqual(["FruitQty", "Apple10", "fig1", "pear2"]);
  expect(await menu.count()).toBe(0);
  await page.locator(".ProseMirror td", { hasText: "fig" }).click();
  await page.getByRole("button", { name: "Row options" }).click();
  await page.getByRole("menu", { name: "Row" }).getByRole("menuitem", { name: "Move row up" }).click();
  await expect
    .poll(() => page.locator(".ProseMirror tr").allTextContents())
    .toEqual(["FruitQty", "fig1", "Apple10", "pear2"]);
  await page.keyboard.press("Control+s");
  await expect
    .poll(() => disk("fruit.md"))
    .toBe("| Fruit | Qty |\n| --- | --- |\n| fig | 1 |\n| Apple | 10 |\n| pear | 2 |\n");
});

test("a math block is edited beside its live preview", async () => {
  const page = await openMarkdown("math.md", { "math.md": "Before.\n\n$$\nE = mc^2\n$$\n\nAfter.\n" });
  const block = page.locator(".ProseMirror .math-block-view");
  await block.locator(".katex").waitFor();
  await block.click();
  const source = block.getByRole("textbox", { name: "TeX source" });
  await source.waitFor();
  expect(await block.locator(".math-frame-header").textContent()).toContain("KaTeX");
  await page.keyboard.press("End");
  await page.keyboard.type(" + \\alpha");
  // The preview beside the source shows the new symbol as it is typed.
  await block.locator(".katex-html", { hasText: "α" }).waitFor();
  await page.locator(".ProseMirror p", { hasText: "After." }).click();
  await block.locator(".math-frame").waitFor({ state: "detached" });
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("math.md")).toBe("Before.\n\n$$\nE = mc^2 + \\alpha\n$$\n\nAfter.\n");
});

/** Closes the tab of the Markdown file `name` and opens the file again from the tree. */
async function reopen(name: string) {
  const { page } = session!;
  const tab = page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) });
  await tab.getByLabel("Close tab").click();
  await tab.waitFor({ state: "detached" });
  await treeItem(session!, name).click();
  await page.locator(".ProseMirror").first().waitFor();
}

test("a digit typed right after a formula and a short code typed as text are saved so that they reopen as typed", async () => {
  const page = await openMarkdown("typed.md", { "typed.md": "Intro.\n" });
  const paragraph = page.locator(".ProseMirror p", { hasText: "Intro." });
  await paragraph.click();
  await page.keyboard.press("End");
  await page.keyboard.type(" $x$");
  await paragraph.locator(".math-inline").waitFor();
  await page.keyboard.type("5 and :smile:");
  await page.keyboard.press("Escape");
  // Typing the formula left a blank after it, which the user takes away to put "5" against it.
  for (let i = 0; i < "5 and :smile:".length; i++) await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  const afterFormula = () =>
    paragraph.locator(".math-inline").evaluate((m) => (m.nextSibling?.textContent ?? "").replace(/\u200b/g, ""));
  expect(await afterFormula()).toBe("5 and :smile:");
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("typed.md")).toBe("Intro. $x$&#53; and \\:smile:\n");

  await reopen("typed.md");
  await paragraph.locator(".math-inline .katex").waitFor();
  expect(await afterFormula()).toBe("5 and :smile:");
  expect(await paragraph.locator("[data-emoji]").count()).toBe(0);
});

test("a line ending in $$ typed into a math block's source stays in the block once saved and reopened", async () => {
  const page = await openMarkdown("dollars.md", { "dollars.md": "$$\n\\text{cost in}\n$$\n\nAfter.\n" });
  const block = page.locator(".ProseMirror .math-block-view");
  await block.locator(".katex").waitFor();
  await block.click();
  const source = block.getByRole("textbox", { name: "TeX source" });
  await source.click();
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type(" $$");
  await page.keyboard.press("Enter");
  await page.keyboard.type("or €");
  await block.locator(".katex-html", { hasText: "€" }).waitFor();
  await page.locator(".ProseMirror p", { hasText: "After." }).click();
  await block.locator(".math-frame").waitFor({ state: "detached" });
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("dollars.md")).toBe("$$\n\\text{cost in $$ %\nor €}\n$$\n\nAfter.\n");

  await reopen("dollars.md");
  await block.locator(".katex-html", { hasText: "€" }).waitFor();
  expect(await page.locator(".ProseMirror .math-block-view").count()).toBe(1);
  expect(await page.locator(".ProseMirror p").allTextContents()).toEqual(["After."]);
  await block.click();
  await expect.poll(() => source.locator(".cm-line").allTextContents()).toEqual(["\\text{cost in $$ %", "or €}"]);
});

/**
 * Starts the app with the host's answers to writes held back until the returned `release` is called:
 * the file is written, but the page has not heard so yet. From then on answers pass, also one the host
 * had not yet sent when the file already held the write.
 */
async function startHoldingWrites(files: Record<string, string>, name: string) {
  const held: Array<() => void> = [];
  let holding = true;
  const writes = new Set<number>();
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files,
    beforeLoad: (page) =>
      page.routeWebSocket(/\/ipc/, (ws) => {
        const host = ws.connectToServer();
        ws.onMessage((text) => {
          const call = JSON.parse(String(text)) as { id?: number; cmd?: string };
          if (call.cmd === "plugin:fs|write_text_file" && call.id !== undefined) writes.add(call.id);
          host.send(text);
        });
        host.onMessage((text) => {
          // A frame holds one message or a batch of them.
          const messages = [JSON.parse(String(text))].flat() as Array<{ id?: number }>;
          if (holding && messages.some((m) => m.id !== undefined && writes.has(m.id))) held.push(() => ws.send(text));
          else ws.send(text);
        });
      }),
  });
  const current = session;
  onTestFailed(() => failureScreenshot(current.page, `richtext-${name}`));
  await openFolder(current);
  await treeItem(current, name).click();
  await current.page.locator(".ProseMirror").first().waitFor();
  const release = () => {
    holding = false;
    held.splice(0).forEach((send) => send());
  };
  return { page: current.page, release };
}

/** "notes.md" with " Saved" typed and saved: the file holds it, the page has not heard so yet. */
async function savedWithAnswerHeld() {
  const held = await startHoldingWrites({ "notes.md": "Intro.\n" }, "notes.md");
  await held.page.locator(".ProseMirror p", { hasText: "Intro." }).click();
  await held.page.keyboard.press("End");
  await held.page.keyboard.type(" Saved");
  await held.page.keyboard.press("Control+s");
  await expect.poll(() => disk("notes.md")).toBe("Intro. Saved\n");
  return held;
}

test.each([
  ["nothing typed after Ctrl+S: the tab closes once the save is heard of, without asking", "", false],
  ["a word typed after Ctrl+S: closing asks, the word being in no save", " more", true],
])("a tab closed while its save is written: %s", async (_name, typedAfter, asks) => {
  const { page, release } = await savedWithAnswerHeld();
  await page.keyboard.type(typedAfter);
  // By attribute, not by role: an open question hides the tab strip from the accessibility tree.
  const tab = page.locator('[role="tab"]', { hasText: "notes.md" });
  await tab.getByLabel("Close tab").click();
  const question = page.getByRole("alertdialog", { name: "Discard unsaved changes?" });
  release();
  await expect.poll(async () => (await question.count()) > 0 || (await tab.count()) === 0).toBe(true);
  expect(await question.count()).toBe(asks ? 1 : 0);
  expect(await tab.count()).toBe(asks ? 1 : 0);
  expect(disk("notes.md")).toBe("Intro. Saved\n");
});

test("Ctrl+S pressed again while a save is written, then more typed: the follow-up save writes it all", async () => {
  const { page, release } = await savedWithAnswerHeld();
  await page.keyboard.press("Control+s");
  await page.keyboard.type(" more");
  release();
  await expect.poll(() => disk("notes.md")).toBe("Intro. Saved more\n");
  const tab = page.locator('[role="tab"]', { hasText: "notes.md" });
  await expect.poll(() => tab.getByLabel("Unsaved changes").count()).toBe(0);
  // What is typed next marks the tab unsaved again.
  await page.keyboard.type("!");
  await expect.poll(() => tab.getByLabel("Unsaved changes").count()).toBe(1);
});

test("Ctrl+F in a notebook finds a word in Markdown and in a code cell; Replace all changes only the prose", async () => {
  const files = {
    "find.ipynb": notebookText([
      { cell_type: "markdown", source: "The total is shown.", id: "m1" },
      { cell_type: "code", source: "total = 1\nprint(total)", id: "c1" },
      { cell_type: "markdown", source: "# Notes\n\nA total again.", id: "m2" },
    ]),
  };
  const s = await start(files, "find");
  const { page } = s;
  await treeItem(s, "find.ipynb").click();
  await page.locator('[data-testid="markdown-cell"] .ProseMirror').first().waitFor();
  await page.locator(".ProseMirror p", { hasText: "The total" }).click();
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  const query = bar.getByRole("textbox", { name: "Find" });
  await query.waitFor();
  await page.keyboard.type("total");
  const result = bar.getByTestId("find-result");
  await expect.poll(() => result.textContent()).toBe("1 of 4");
  // The bar's own box, with its background and border, holds its last control too.
  const [box, close] = await Promise.all([
    bar.boundingBox(),
    bar.getByRole("button", { name: "Close (Esc)" }).boundingBox(),
  ]);
  expect(close!.y + close!.height).toBeLessThanOrEqual(box!.y + box!.height);
  expect(await page.locator(".ProseMirror .find-match").count()).toBe(2);
  expect(await page.locator(".ProseMirror .find-match-active").textContent()).toBe("total");
  // The second match is in the code cell: revealed there, and not replaceable.
  await query.press("Enter");
  await expect.poll(() => result.textContent()).toBe("2 of 4");
  await page.keyboard.press("Control+Alt+f");
  const replaceButton = bar.getByRole("button", { name: "Replace is unavailable inside code cells" });
  expect(await replaceButton.getAttribute("title")).toBe("Replace is unavailable inside code cells");
  expect(await replaceButton.isDisabled()).toBe(true);
  const replacement = bar.getByRole("textbox", { name: "Replace" });
  await replacement.fill("sum");
  // Enter and Shift+Enter step through the matches from the replacement field too, replacing nothing.
  await replacement.press("Enter");
  await expect.poll(() => result.textContent()).toBe("3 of 4");
  await replacement.press("Shift+Enter");
  await expect.poll(() => result.textContent()).toBe("2 of 4");
  await bar.getByRole("button", { name: "Replace all (prose only)" }).click();
  // The code cell's two matches remain; the active one stays at its index.
  await expect.poll(() => result.textContent()).toBe("2 of 2");
  await page.locator(".ProseMirror p", { hasText: "The sum is shown." }).waitFor();
  await query.press("Escape");
  await bar.waitFor({ state: "detached" });
  expect(await page.locator(".ProseMirror .find-match").count()).toBe(0);

  await page.keyboard.press("Control+s");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  const path = join(s.workspace, "find.ipynb");
  execFileSync(
    "/usr/bin/python3",
    ["-c", "import nbformat, sys; nbformat.validate(nbformat.read(sys.argv[1], 4))", path],
    { stdio: "pipe" },
  );
  const cells = JSON.parse(readFileSync(path, "utf8")).cells.map((c: { source: string | string[] }) =>
    [c.source].flat().join(""),
  );
  expect(cells).toEqual(["The sum is shown.", "total = 1\nprint(total)", "# Notes\n\nA sum again."]);
});

test("a heading typed with /h1, made bold from the toolbar and found with Ctrl+F is saved as # **title**", async () => {
  const page = await openMarkdown("done.md", { "done.md": "Body text.\n" });
  await page.locator(".ProseMirror p", { hasText: "Body text." }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("/h1");
  await page
    .getByRole("listbox", { name: "Insert block" })
    .getByRole("option", { name: /Heading 1/ })
    .waitFor();
  await page.keyboard.press("Enter");
  await page.keyboard.type("title");
  await page.keyboard.press("Shift+Home");
  const toolbar = page.getByTestId("format-toolbar");
  expect(await toolbar.getByRole("button", { name: "Block type" }).textContent()).toBe("Heading 1");
  await toolbar.getByRole("button", { name: "Bold" }).click();
  await page.locator(".ProseMirror h1 strong", { hasText: "title" }).waitFor();

  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  await bar.getByRole("textbox", { name: "Find" }).waitFor();
  await page.keyboard.type("title");
  await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("1 of 1");
  expect(await page.locator(".ProseMirror h1 .find-match-active").textContent()).toBe("title");
  await page.keyboard.press("Escape");
  await bar.waitFor({ state: "detached" });
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("done.md")).toBe("Body text.\n\n# **title**\n");
  // The toolbar drew without a failed render along the way (React recovers from one and reports it).
  expect(session!.pageErrors).toEqual([]);
});

test("typing in a Markdown file while the replace bar is open keeps the matches on the words; Replace all changes only them", async () => {
  const page = await openMarkdown("edit.md", { "edit.md": "foo bar foo\n" });
  await page.locator(".ProseMirror p", { hasText: "foo bar foo" }).click();
  await page.keyboard.press("Control+Alt+f");
  const bar = page.getByRole("search", { name: "Find" });
  await bar.getByRole("textbox", { name: "Find" }).waitFor();
  await page.keyboard.type("foo");
  const result = bar.getByTestId("find-result");
  await expect.poll(() => result.textContent()).toBe("1 of 2");
  await bar.getByRole("textbox", { name: "Replace" }).fill("Z");
  // Typing at the start of the line with the bar open: the matches move along with their words.
  await page.locator(".ProseMirror p", { hasText: "foo bar foo" }).click({ position: { x: 1, y: 5 } });
  await page.keyboard.type("XX");
  await page.locator(".ProseMirror p", { hasText: "XXfoo bar foo" }).waitFor();
  await expect.poll(() => page.locator(".ProseMirror .find-match").allTextContents()).toEqual(["foo", "foo"]);
  await bar.getByRole("button", { name: "Replace all (prose only)" }).click();
  await page.locator(".ProseMirror p", { hasText: "XXZ bar Z" }).waitFor();
  await expect.poll(() => result.textContent()).toBe("No results");
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("edit.md")).toBe("XXZ bar Z\n");
  expect(session!.pageErrors).toEqual([]);
});

test("keys typed right after Ctrl+F go to the find bar, open or not, and never into the document", async () => {
  const page = await openMarkdown("fast.md", { "fast.md": "kiwi and mango\n" });
  const paragraph = page.locator(".ProseMirror p").first();
  const bar = page.getByRole("search", { name: "Find" });
  const query = bar.getByRole("textbox", { name: "Find" });
  for (const word of ["kiwi", "mango"]) {
    // The second time the bar is already open, with the last word in it, and the editor has the focus.
    await paragraph.click();
    // Ctrl+F as the page receives it; the next key is handled as soon as this one's handler
    // returns, so by then the query must have the focus with its text selected.
    const next = await page.evaluate(() => {
      const keydown = { key: "f", code: "KeyF", ctrlKey: true, bubbles: true, cancelable: true };
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", keydown));
      const input = document.activeElement as HTMLInputElement;
      return {
        label: input.getAttribute("aria-label"),
        selected: input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0) === input.value,
      };
    });
    expect(next).toEqual({ label: "Find", selected: true });
    await page.keyboard.type(word);
    expect(await query.inputValue()).toBe(word);
    await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("1 of 1");
  }
  expect(await paragraph.textContent()).toBe("kiwi and mango");
});

test("Ctrl+F pressed as a Markdown tab comes to the front keeps the focus in its find bar", async () => {
  const s = await start({ "a.md": "kiwi and mango\n", "b.md": "Other.\n" }, "front");
  const { page } = s;
  for (const [name, text] of [
    ["a.md", "kiwi"],
    ["b.md", "Other."],
  ]) {
    await treeItem(s, name).click();
    await page.getByRole("tab", { name, selected: true }).waitFor();
    await page.locator(".ProseMirror", { hasText: text }).waitFor();
  }
  // The frame after the last file came up, when its editor takes the focus, is over.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  // The tab is chosen and Ctrl+F pressed in the same task, as keys that follow a click at once.
  const focused = await page.evaluate(async () => {
    const tab = [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((e) =>
      e.textContent?.includes("a.md"),
    )!;
    // A press on a tab leaves no element focused.
    (document.activeElement as HTMLElement).blur();
    tab.click();
    const keydown = { key: "f", code: "KeyF", ctrlKey: true, bubbles: true, cancelable: true };
    document.body.dispatchEvent(new KeyboardEvent("keydown", keydown));
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return document.activeElement?.getAttribute("aria-label");
  });
  expect(focused).toBe("Find");
  await page.keyboard.type("mango");
  const bar = page.getByRole("search", { name: "Find" });
  await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("1 of 1");
  expect(await page.locator(".ProseMirror p", { hasText: "kiwi" }).textContent()).toBe("kiwi and mango");
});

test("with the find bar open, a click past the end of a line ending in a match puts the caret there", async () => {
  const page = await openMarkdown("click.md", { "click.md": "foo bar foo\n\nOther line.\n" });
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  await bar.getByRole("textbox", { name: "Find" }).waitFor();
  await page.keyboard.type("foo");
  await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("1 of 2");
  // The line's last word is the active match, selected in the document.
  await page.keyboard.press("Enter");
  await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("2 of 2");
  for (const [step, want] of [
    ["first click", "foo bar fooX"],
    ["second click", "foo bar fooXY"],
  ] as const) {
    const line = page.locator(".ProseMirror p").first();
    // 30 pixels right of the line's last character, well left of the bar.
    const end = await line.evaluate((p) => {
      const range = document.createRange();
      range.selectNodeContents(p);
      const r = range.getBoundingClientRect();
      return { x: r.right + 30, y: r.top + r.height / 2 };
    });
    await page.mouse.click(end.x, end.y);
    await page.keyboard.type(step === "first click" ? "X" : "Y");
    await expect.poll(() => line.textContent()).toBe(want);
  }
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("click.md")).toBe("foo bar fooXY\n\nOther line.\n");
});

test("ticking a box of a loose task list saves the item with one checkbox, twice over", async () => {
  const page = await openMarkdown("todo.md", { "todo.md": "- [ ] buy milk\n\n- [x] call mum\n" });
  const boxes = page.locator('ul[data-type="taskList"] input[type="checkbox"]');
  await boxes.first().check();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("todo.md")).toBe("- [x] buy milk\n\n- [x] call mum\n");
  await boxes.last().uncheck();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("todo.md")).toBe("- [x] buy milk\n\n- [ ] call mum\n");
  expect(await page.locator(".ProseMirror li", { hasText: "[" }).count()).toBe(0);
});

test("a task list pasted from a rendered Markdown page keeps its ticked boxes", async () => {
  const page = await openMarkdown("tasks.md", { "tasks.md": "Todo:\n" });
  await page.locator(".ProseMirror p", { hasText: "Todo:" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  // As a browser copies a task list from a page that draws Markdown, and a plain list beside it.
  const html =
    '<ul class="contains-task-list"><li class="task-list-item"><input type="checkbox" disabled checked> done</li>' +
    '<li class="task-list-item"><input type="checkbox" disabled> open</li></ul><ul><li>plain</li></ul>';
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData("text/html", html);
    data.setData("text/plain", "done open plain");
    document.querySelector("main .ProseMirror")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data }));
  }, html);
  await page.locator(".ProseMirror li", { hasText: "plain" }).waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(() => disk("tasks.md")).toBe("Todo:\n\n- [x] done\n- [ ] open\n\n- plain\n");
});
