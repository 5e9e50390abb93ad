/**
 * What a cell's outputs draw, run in the real Python kernel: an output stays inside its own box,
 * and terminal text shows as a terminal shows it.
 */
import { expect, test } from "vitest";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { openFolder, pickKernel, sessionPerTest, watchOpener } from "./harness";
import { notebookText, type FixtureCell } from "./fixtures";
import { cell, runCell } from "./kernelCells";

const SCENARIO_MS = 240_000;
const start = sessionPerTest("outputs", SCENARIO_MS);

/** Opens a notebook of `cells` in a folder of its own (`o.ipynb` in `folder`) and starts its kernel. */
async function openWithKernel(
  cells: FixtureCell[],
  folder = mkdtempSync(join(tmpdir(), "zarvo-outputs-")),
): Promise<Page> {
  writeFileSync(join(folder, "o.ipynb"), notebookText(cells));
  const session = await start({ dialogs: [folder] });
  const { page } = session;
  await openFolder(session);
  await page.getByRole("treeitem", { name: "o.ipynb" }).click();
  await page.getByTestId("notebook-view").waitFor();
  await pickKernel(page);
  return page;
}

/** Whether the point at the middle of `selector`'s element hits that element (or something inside it). */
const hitsItself = (page: Page, selector: string) =>
  page.evaluate((selector) => {
    const target = document.querySelector(selector)!;
    const box = target.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return hit !== null && target.contains(hit);
  }, selector);

test(
  "an output positioned against the window stays in its own box: the application's controls stay visible and clickable",
  async () => {
    const cover = "inset:0;width:100vw;height:100vh;background:red;z-index:2147483647";
    // Each way an output could reach past its box, in an output of its own: fixed and absolute
    // placement, also with a style of the output's own that undoes what its host is given.
    const covers = [
      `<div class="cover" style="position:fixed;${cover}">fixed</div>`,
      `<div class="cover" style="position:absolute;${cover}">absolute</div>`,
      `<style>:host{contain:none !important;transform:none !important;overflow:visible !important}</style><div class="cover" style="position:fixed;${cover}">styled</div>`,
      // The top layer, which no containment reaches, opened by the output's own buttons.
      `<button id="opens-popover" popovertarget="p">popover</button><div popover="manual" id="p" style="position:fixed;${cover}">popover</div>`,
      `<button id="opens-modal" commandfor="d" command="show-modal">modal</button><dialog id="d" style="position:fixed;${cover}">modal</dialog>`,
    ];
    const page = await openWithKernel([
      {
        cell_type: "code",
        id: "covers",
        source: [
          "from IPython.display import HTML, Markdown, display",
          ...covers.map((html) => `display(HTML(${JSON.stringify(html)}))`),
          `display(Markdown(${JSON.stringify(`<div class="cover" style="position:fixed;${cover}">markdown</div>`)}))`,
          "print('drawn')",
        ].join("\n"),
      },
    ]);
    await page.locator("[data-testid=kernel-status]").evaluate((el) => el.setAttribute("data-probe", "status"));
    await runCell(page, 0);
    const outputs = cell(page, 0);
    await outputs.locator('[data-output="stream"]').getByText("drawn").waitFor();
    await expect.poll(() => outputs.locator(".notebook-html-output").count()).toBe(covers.length);

    for (const id of ["#opens-popover", "#opens-modal"]) await outputs.locator(id).click();

    // The toolbar's run menu and the kernel status are hit where they are drawn, and the run menu opens.
    const run = page.getByRole("button", { name: "Rerun All" });
    await run.evaluate((el) => el.setAttribute("data-probe", "run"));
    await expect(hitsItself(page, '[data-probe="run"]')).resolves.toBe(true);
    await expect(hitsItself(page, '[data-probe="status"]')).resolves.toBe(true);
    await expect(hitsItself(page, '[role="tree"]')).resolves.toBe(true);
    await run.click({ timeout: 5_000 });
  },
  SCENARIO_MS,
);

test(
  "terminal text shows no stray characters, and its hyperlinks open through the opener",
  async () => {
    const page = await openWithKernel([
      {
        cell_type: "code",
        id: "links",
        source: [
          "import sys",
          "def link(uri, text, end='\\x1b\\\\'):",
          "    return f'\\x1b]8;id=1;{uri}{end}{text}\\x1b]8;;{end}'",
          // What `tput bold` and `tput sgr0` write around a word.
          "print('\\x1b[1mbold\\x1b(B\\x1b[m plain')",
          "print('see', link('https://example.com/out', 'docs'), 'or', link('mailto:a@example.com', 'mail', '\\x07'), 'not', link('javascript:alert(1)', 'run'))",
          "print('warn', link('https://example.com/err', 'help'), file=sys.stderr)",
          "def documented():",
          "    return None",
          "documented.__doc__ = 'see ' + link('https://example.com/doc', 'the manual')",
          "raise ValueError('read ' + link('https://example.com/tb', 'the guide'))",
        ].join("\n"),
      },
      { cell_type: "code", id: "inspect", source: "documented" },
    ]);
    const url = page.url();
    const opened = await watchOpener(page);
    await runCell(page, 0);
    const outputs = cell(page, 0);
    // The kernel may send the two streams in either order.
    const stdout = outputs.locator('[data-output="stream"]', { hasText: "plain" });
    const stderr = outputs.locator('[data-output="stream"]', { hasText: "warn" });
    const error = outputs.locator('[data-output="error"]');
    await error.waitFor();
    await expect.poll(() => stdout.textContent()).toBe("bold plain\nsee docs or mail not run\n");
    await expect(stderr.textContent()).resolves.toBe("warn help\n");
    await expect(error.locator("div").first().textContent()).resolves.toBe("ValueError: read the guide");
    // The traceback quotes the cell's source, whose escapes are written out; what it printed has none.
    await expect(error.locator("pre").textContent()).resolves.toMatch(/ValueError: read the guide$/);
    await expect(error.locator("pre").textContent()).resolves.not.toContain("\x1b");
    // Only web and mail addresses are links; a script address shows as its text.
    await expect(stdout.getByRole("link").allTextContents()).resolves.toEqual(["docs", "mail"]);

    const links = [
      { at: stdout.getByRole("link", { name: "docs" }), url: "https://example.com/out" },
      { at: stderr.getByRole("link", { name: "help" }), url: "https://example.com/err" },
      { at: error.getByRole("link", { name: "the guide" }), url: "https://example.com/tb" },
    ];
    const follow = async (n: number) => {
      await links[n].at.click();
      await expect.poll(async () => (await opened()).length, { timeout: 30_000 }).toBe(n + 1);
      expect((await opened())[n]).toContain(JSON.stringify(links[n].url));
    };
    for (const n of links.keys()) await follow(n);

    // The kernel's inspection of a name whose documentation holds a link.
    await cell(page, 1).locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Tab");
    const tip = page.getByTestId("kernel-inspection");
    await tip.waitFor({ timeout: 30_000 });
    links.push({ at: tip.getByRole("link", { name: "the manual" }), url: "https://example.com/doc" });
    await follow(links.length - 1);
    await expect(page.evaluate(() => (window as unknown as { __leaving: boolean }).__leaving)).resolves.toBe(false);
    expect(page.url()).toBe(url);
    expect(await opened()).toHaveLength(links.length);
  },
  SCENARIO_MS,
);

test(
  "a cell printing 200,000 lines as fast as it can shows every line once, in order, and saves them",
  async () => {
    const lines = 200_000;
    const folder = mkdtempSync(join(tmpdir(), "zarvo-outputs-"));
    const page = await openWithKernel(
      [{ cell_type: "code", id: "flood", source: `for i in range(${lines}):\n    print(i)` }],
      folder,
    );
    const expected = Array.from({ length: lines }, (_, i) => `${i}\n`).join("");
    await cell(page, 0).getByTitle("Run cell").click();
    const stream = cell(page, 0).locator('[data-output="stream"]');
    await expect
      .poll(() => stream.last().evaluate((el) => el.textContent!.endsWith("\n199999\n")), { timeout: 120_000 })
      .toBe(true);
    // One text, as printed: the first and last lines and every one between.
    await expect(stream.count()).resolves.toBe(1);
    const shown = await stream.evaluate((el) => el.textContent!);
    expect(shown.length).toBe(expected.length);
    expect(shown === expected).toBe(true);

    // Each part of the text lays out as many lines as it holds: no part adds an empty line.
    const drawnLines = await stream.evaluate(async (el) => {
      const parts = [...el.children] as HTMLElement[];
      const counts: Array<[number, number]> = [];
      for (const part of [parts[0], parts[1], parts.at(-1)!]) {
        part.scrollIntoView();
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const height = part.getBoundingClientRect().height / parseFloat(getComputedStyle(part).lineHeight);
        counts.push([Math.round(height), part.textContent!.split("\n").length - 1]);
      }
      return counts;
    });
    for (const [drawn, held] of drawnLines) expect(drawn).toBe(held);

    await page.getByLabel("Unsaved changes").waitFor();
    await page.keyboard.press("Control+s");
    await page.getByLabel("Unsaved changes").waitFor({ state: "detached", timeout: 30_000 });
    const saved = JSON.parse(readFileSync(join(folder, "o.ipynb"), "utf8")).cells[0].outputs as Array<{
      output_type: string;
      name: string;
      text: string | string[];
    }>;
    expect(saved.every((o) => o.output_type === "stream" && o.name === "stdout")).toBe(true);
    expect(saved.map((o) => [o.text].flat().join("")).join("") === expected).toBe(true);
  },
  SCENARIO_MS,
);
