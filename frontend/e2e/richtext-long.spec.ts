/**
 * A long Markdown document in the real window: blocks far from the view are not drawn until they
 * come near it, and nothing a user does or saves notices. The format toolbar over a selection far
 * down, find revealing a match in a block not drawn yet, a selection across many blocks, the caret
 * sent to the end, and printing.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { failureScreenshot, folderAnswer, openFolder, startZarvo, treeItem, type Session } from "./harness";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const PARAGRAPHS = 1200;

/** Paragraphs of numbered words with a heading, an alert and a table along the way, ending in "Last words here." */
function longDocument(): string {
  const blocks: string[] = ["# Long document"];
  for (let p = 0; p < PARAGRAPHS; p++) {
    if (p === 400) blocks.push("> [!NOTE]\n> A note in the middle.");
    if (p === 800) blocks.push("| Name | Count |\n| --- | --- |\n| pear | 2 |");
    blocks.push(`Paragraph ${p} holds words **w${p}a** w${p}b and w${p}c to wrap.`);
  }
  blocks.push("Hidden **needle** sits near the end.", "Last words here.");
  return blocks.join("\n\n") + "\n";
}

async function openLong() {
  const text = longDocument();
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "long.md": text } });
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(current.page, "richtext-long");
    console.error(`page errors: ${current.pageErrors.join("\n")}\nhost: ${current.stderr().slice(-3000)}`);
  });
  await openFolder(current);
  await treeItem(current, "long.md").click();
  await current.page.locator(".ProseMirror p", { hasText: "Last words here." }).waitFor({ state: "attached" });
  return { page: current.page, text };
}

/** A top-level paragraph: the tab holds its blocks in groups of a hundred. */
const PARAGRAPH = ".ProseMirror > .block-group > p";

const disk = () => readFileSync(join(session!.workspace, "long.md"), "utf8");

/** Whether the bold words of the paragraph holding `text` are drawn (in a block far from the view they are not). */
function drawn(page: Page, text: string) {
  return page
    .locator(PARAGRAPH, { hasText: text })
    .locator("strong")
    .evaluate((b) => b.checkVisibility({ contentVisibilityAuto: true }));
}

/** Whether the element's middle is on screen and the element is what is drawn there. */
function seenAt(page: Page, selector: string) {
  return page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (y < 0 || y > window.innerHeight || x < 0 || x > window.innerWidth) return false;
    const hit = document.elementFromPoint(x, y);
    return hit !== null && (el === hit || el.contains(hit));
  });
}

/** The text of the window's selection and the box around it. */
function selection(page: Page) {
  return page.evaluate(() => {
    const s = window.getSelection()!;
    const r = s.getRangeAt(0).getBoundingClientRect();
    return { text: s.toString(), top: r.top, left: r.left, right: r.right };
  });
}

test("the format toolbar shows over a line selected at the end of a long document, and Bold is saved", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror h1").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Shift+Home");
  const toolbar = page.getByTestId("format-toolbar");
  await toolbar.waitFor();
  expect((await selection(page)).text).toBe("Last words here.");
  // Above the selected words, on screen, once the blocks near them are drawn.
  const placed = async () => {
    const [box, selected] = [(await toolbar.boundingBox())!, await selection(page)];
    return (
      box.y >= 0 && box.y + box.height <= selected.top && box.x < selected.right && box.x + box.width > selected.left
    );
  };
  await expect.poll(placed).toBe(true);
  await toolbar.getByRole("button", { name: "Bold" }).click();
  await page.locator(".ProseMirror p strong", { hasText: "Last words here." }).waitFor();
  await page.keyboard.press("Control+s");
  await expect.poll(disk).toBe(text.replace("Last words here.", "**Last words here.**"));
});

test("find reveals and highlights a match in a block that was not drawn", async () => {
  const { page } = await openLong();
  await page.locator(".ProseMirror h1").click();
  expect(await drawn(page, "Hidden needle")).toBe(false);
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find" });
  await bar.getByRole("textbox", { name: "Find" }).waitFor();
  await page.keyboard.type("needle");
  await expect.poll(() => bar.getByTestId("find-result").textContent()).toBe("1 of 1");
  const active = ".ProseMirror .find-match-active";
  expect(await page.locator(active).textContent()).toBe("needle");
  await expect.poll(() => seenAt(page, active)).toBe(true);
  // Highlighted: the match is drawn in its own colour over the paragraph's.
  const [match, paragraph] = await page
    .locator(active)
    .evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el.closest("p")!).backgroundColor]);
  expect(match).not.toBe(paragraph);
});

test("a selection from the first paragraph to the end spans every block; typing replaces it all", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror p", { hasText: "Paragraph 0 holds" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Shift+Control+End");
  await page.getByTestId("format-toolbar").waitFor();
  // A copy of it holds the last paragraph, which was never drawn.
  const copied = await page.evaluate(() => {
    let plain = "";
    const grab = (e: ClipboardEvent) => (plain = e.clipboardData?.getData("text/plain") ?? "");
    document.addEventListener("copy", grab);
    document.execCommand("copy");
    document.removeEventListener("copy", grab);
    return plain;
  });
  expect(copied).toContain("Paragraph 1199 holds");
  expect(copied.trimEnd().endsWith("Last words here.")).toBe(true);
  await page.keyboard.type(" The end.");
  await page.keyboard.press("Control+s");
  const first = "Paragraph 0 holds words **w0a** w0b and w0c to wrap.";
  await expect.poll(disk).toBe(text.slice(0, text.indexOf(first) + first.length) + " The end.\n");
});

test("the caret moved down paragraph by paragraph types where it is, and so does a paragraph made by Enter", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror p", { hasText: "Paragraph 2 holds" }).click();
  await page.keyboard.press("Home");
  for (let n = 0; n < 3; n++) await page.keyboard.press("ArrowDown");
  await page.keyboard.type("A ");
  await page.locator(".ProseMirror p", { hasText: "A Paragraph 5 holds" }).waitFor();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("zz top");
  await page.locator(".ProseMirror p", { hasText: "zz top" }).waitFor();
  await page.keyboard.press("Control+s");
  const fifth = "Paragraph 5 holds words **w5a** w5b and w5c to wrap.";
  await expect.poll(disk).toBe(text.replace(fifth, `A ${fifth}\n\nzz top`));
});

test("the caret sent to the end is shown there, typing lands there, and printing draws every block", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror h1").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" Done");
  await page.locator(".ProseMirror p", { hasText: "Last words here. Done" }).waitFor();
  await expect.poll(() => seenAt(page, ".ProseMirror > .block-group:last-child > p:last-child")).toBe(true);
  await page.keyboard.press("Control+s");
  await expect.poll(disk).toBe(text.replace("Last words here.", "Last words here. Done"));

  await page.keyboard.press("Control+Home");
  await expect.poll(() => seenAt(page, ".ProseMirror h1")).toBe(true);
  expect(await drawn(page, "Paragraph 700 holds")).toBe(false);
  await page.emulateMedia({ media: "print" });
  await expect.poll(() => drawn(page, "Paragraph 700 holds")).toBe(true);
});

/**
 * Scrolls the document as the scroll bar would, bringing the paragraph holding `text` near the top of
 * the view: first its group of blocks (a group not drawn has no layout inside it to measure), then,
 * once the group is drawn, the paragraph itself.
 */
async function scrollToParagraph(page: Page, text: string) {
  const paragraph = page.locator(PARAGRAPH, { hasText: text });
  const scrollTo = (group: boolean) =>
    paragraph.evaluate((p, group) => {
      const target = group ? p.parentElement! : p;
      let scroller = p.parentElement;
      while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY))
        scroller = scroller.parentElement;
      scroller!.scrollTop += target.getBoundingClientRect().top - scroller!.getBoundingClientRect().top - 60;
    }, group);
  await scrollTo(true);
  await expect.poll(() => paragraph.evaluate((p) => p.checkVisibility({ contentVisibilityAuto: true }))).toBe(true);
  await scrollTo(false);
}

test("blocks scrolled to are drawn where they are, and a mouse selection across far blocks is typed over", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror h1").click();
  expect(await drawn(page, "Paragraph 600 holds")).toBe(false);
  await scrollToParagraph(page, "Paragraph 600 holds");
  const start = page.locator(PARAGRAPH, { hasText: "Paragraph 600 holds" }).locator("strong");
  await expect.poll(() => seenAt(page, `${PARAGRAPH}:has(strong:text-is("w600a")) strong`)).toBe(true);
  // The paragraph stays where the scroll put it once the blocks around it take their heights.
  const top = () => start.evaluate((b) => Math.round(b.getBoundingClientRect().top));
  const settled = await top();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  expect(await top()).toBe(settled);

  await start.click();
  await scrollToParagraph(page, "Paragraph 900 holds");
  const end = `${PARAGRAPH}:has(strong:text-is("w900a")) strong`;
  await expect.poll(() => seenAt(page, end)).toBe(true);
  await page.locator(end).click({ modifiers: ["Shift"] });
  await page.getByTestId("format-toolbar").waitFor();
  await page.keyboard.type("X");
  await page.keyboard.press("Control+s");
  await expect.poll(disk).not.toBe(text);
  const saved = disk();
  expect(saved).toContain("Paragraph 599 holds");
  expect(saved).toMatch(/^Paragraph 600 holds words \*\*w6?0?0?X.*w900c to wrap\.$/m);
  expect(saved).not.toContain("Paragraph 750 holds");
  expect(saved).toContain("Paragraph 901 holds");
});

test("Backspace and Delete join paragraphs across the edges of the tab's block groups, and undo splits them", async () => {
  const { page, text } = await openLong();
  // The heading and paragraphs 0-98 make the first group of a hundred blocks, 99-198 the second.
  expect(await page.locator(".ProseMirror > .block-group").first().locator("> *").count()).toBe(100);
  await scrollToParagraph(page, "Paragraph 99 holds");
  await page.locator(PARAGRAPH, { hasText: "Paragraph 99 holds" }).click();
  await page.keyboard.press("Home");
  await page.keyboard.press("Backspace");
  await scrollToParagraph(page, "Paragraph 198 holds");
  await page.locator(PARAGRAPH, { hasText: "Paragraph 198 holds" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Delete");
  await page.keyboard.press("Control+s");
  const joined = text
    .replace("w98c to wrap.\n\nParagraph 99 holds", "w98c to wrap.Paragraph 99 holds")
    .replace("w198c to wrap.\n\nParagraph 199 holds", "w198c to wrap.Paragraph 199 holds");
  await expect.poll(disk).toBe(joined);
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+s");
  await expect.poll(disk).toBe(text);
});

test("paragraphs copied across a group's edge paste as the same paragraphs, saved as Markdown", async () => {
  const { page, text } = await openLong();
  await page.locator(".ProseMirror h1").click();
  // Paragraphs 97-100: the first group ends after 98.
  const html = await page.evaluate(() => {
    type Node = { textContent: string; nodeSize: number; type: { name: string } };
    type Editor = { state: { doc: { descendants(f: (n: Node, pos: number) => void): void } } };
    type Commands = { setTextSelection(range: { from: number; to: number }): boolean };
    const editor = (
      document.querySelector("main .ProseMirror") as HTMLElement & { editor: Editor & { commands: Commands } }
    ).editor;
    let from = -1;
    let to = -1;
    editor.state.doc.descendants((node, pos) => {
      if (node.type.name !== "paragraph") return;
      if (node.textContent.startsWith("Paragraph 97 holds")) from = pos;
      if (node.textContent.startsWith("Paragraph 100 holds")) to = pos + node.nodeSize - 1;
    });
    editor.commands.setTextSelection({ from: from + 1, to });
    let copied = "";
    const grab = (e: ClipboardEvent) => (copied = e.clipboardData?.getData("text/html") ?? "");
    document.addEventListener("copy", grab);
    document.execCommand("copy");
    document.removeEventListener("copy", grab);
    return copied;
  });
  expect(html).toContain("Paragraph 99 holds");
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.evaluate((copied) => {
    const data = new DataTransfer();
    data.setData("text/html", copied);
    document.querySelector("main .ProseMirror")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data }));
  }, html);
  await page.keyboard.press("Control+s");
  const pasted = [97, 98, 99, 100].map((p) => `Paragraph ${p} holds words **w${p}a** w${p}b and w${p}c to wrap.`);
  await expect.poll(disk).toBe(`${text}\n${pasted.join("\n\n")}\n`);
});

/** Blocks of every kind that can start or end a group: the blocks whose margins could reach its edges. */
const EDGE_BLOCKS = [
  "$$\nx^2\n$$",
  "# A heading",
  "- one item\n- another",
  "> quoted words",
  "```js\nlet a = 1;\n```",
  "| a | b |\n| --- | --- |\n| 1 | 2 |",
  "> [!NOTE]\n> noted words",
  "1. first\n2. second",
  "---",
];

/** Groups of a hundred blocks, each starting and ending with one of `EDGE_BLOCKS`, paragraphs between. */
function edgesDocument(): string {
  const blocks: string[] = [];
  for (let b = 0; b < EDGE_BLOCKS.length * 100 + 100; b++) {
    const edge = EDGE_BLOCKS[Math.floor(b / 100)];
    blocks.push(edge && (b % 100 === 0 || b % 100 === 99) ? edge : `Block ${b} holds words w${b}a w${b}b.`);
  }
  return blocks.join("\n\n") + "\n";
}

async function openEdges() {
  const text = edgesDocument();
  session = await startZarvo({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "edges.md": text } });
  await openFolder(session);
  await treeItem(session, "edges.md").click();
  await session.page.locator(PARAGRAPH, { hasText: "Block 1 holds" }).waitFor();
  return session.page;
}

test("a group takes the same height drawn and undrawn, whatever kind of block starts or ends it", async () => {
  const page = await openEdges();
  // Each group drawn and then undrawn in turn, by a rule above the window's own: the next group's
  // distance from it is what the text below it moves by.
  const distances = await page.evaluate(async () => {
    const root = document.querySelector("main .ProseMirror")!;
    const rule = document.head.appendChild(document.createElement("style"));
    const distance = (k: number) =>
      root.children[k + 1].getBoundingClientRect().top - root.children[k].getBoundingClientRect().top;
    const found: [number, number][] = [];
    for (let k = 0; k < root.children.length - 1; k++) {
      const shown = (visibility: string) =>
        (rule.textContent = `main .ProseMirror > .block-group:nth-child(${k + 1}) { content-visibility: ${visibility} !important }`);
      shown("visible");
      // Its height is remembered once a frame has drawn it.
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const drawn = distance(k);
      shown("hidden");
      found.push([drawn, distance(k)]);
    }
    rule.remove();
    return found;
  });
  expect(distances).toHaveLength(EDGE_BLOCKS.length);
  for (const [drawn, undrawn] of distances) expect(undrawn).toBeCloseTo(drawn, 1);
});

test("the text at the view's top stays where it is when a group far above it is left undrawn", async () => {
  const page = await openEdges();
  // The caret keeps the first group drawn wherever the view is, until an edit elsewhere.
  await page.locator(PARAGRAPH, { hasText: "Block 1 holds" }).click();
  await scrollToParagraph(page, "Block 650 holds");
  const groups = page.locator(".ProseMirror > .block-group");
  const groupDrawn = (n: number) => groups.nth(n).evaluate((g) => getComputedStyle(g).contentVisibility !== "hidden");
  for (const n of [0, 6]) await expect.poll(() => groupDrawn(n)).toBe(true);
  const target = page.locator(PARAGRAPH, { hasText: "Block 650 holds" });
  const top = () => target.evaluate((p) => p.getBoundingClientRect().top);
  // Settled: the groups near the view drawn, the paragraph where it was a frame before.
  const still = () =>
    target.evaluate(
      (p) =>
        new Promise<boolean>((answer) => {
          const at = p.getBoundingClientRect().top;
          requestAnimationFrame(() => requestAnimationFrame(() => answer(p.getBoundingClientRect().top === at)));
        }),
    );
  await expect.poll(still).toBe(true);
  const before = await top();
  // Typed into, the paragraph holds the caret instead: the first group is left undrawn at its remembered height.
  await target.click({ position: { x: 2, y: 4 } });
  await page.keyboard.type("Z");
  await page.locator(PARAGRAPH, { hasText: "ZBlock 650 holds" }).waitFor();
  await expect.poll(() => groupDrawn(0)).toBe(false);
  expect(await top()).toBeCloseTo(before, 0);
});

test("blocks are spaced alike inside a group and across a group's edge", async () => {
  const { page } = await openLong();
  await page.locator(".ProseMirror h1").click();
  // The first group ends after paragraph 98.
  const gaps = await page.evaluate(() => {
    const box = (n: number) =>
      [...document.querySelectorAll("main .ProseMirror > .block-group > p")]
        .find((p) => p.textContent!.startsWith(`Paragraph ${n} holds`))!
        .getBoundingClientRect();
    return [97, 98].map((n) => box(n + 1).top - box(n).bottom);
  });
  expect(gaps[0]).toBeGreaterThan(0);
  expect(gaps[1]).toBeCloseTo(gaps[0], 1);
});
