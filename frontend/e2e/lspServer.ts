/**
 * What the language-feature suites share: the application started with Debian's pylsp (or another
 * command) as its Python server, and the pointer moved onto a word of the editors' text.
 */
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { onTestFailed } from "vitest";
import { openFolder, treeItem, type Session } from "./harness";

/** pylsp starts slowly on a loaded machine, and jedi's first answers about a module take a while. */
export const SCENARIO_MS = 240_000;
export const SERVER_MS = 90_000;

export type ServerCommand = { command: string; args?: string[] };

/**
 * Makes `server` the session's Python language server, then opens the workspace folder. When the
 * calling test fails, the client's "[lsp] " lines are printed with it.
 */
export async function openWithServer(session: Session, server: ServerCommand = { command: "pylsp" }): Promise<Page> {
  const lines: string[] = [];
  session.page.on(
    "console",
    (m) => m.text().startsWith("[lsp] ") && lines.push(`${new Date().toISOString()} ${m.text()}`),
  );
  onTestFailed(() => console.error(`client log:\n${lines.join("\n")}`));
  const config = join(session.home, ".config", "com.zarvo.desktop");
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "lsp.json"), JSON.stringify({ languages: { python: server } }));
  await openFolder(session);
  return session.page;
}

/** Moves the pointer onto the first `word` of the first shown editor line whose text is `lineText`. */
export async function hoverWord(page: Page, lineText: string, word: string): Promise<void> {
  const point = await page.evaluate(
    ([lineText, word]) => {
      // The line on show: tabs not in front keep their editors in the page, hidden.
      const line = [...document.querySelectorAll(".cm-line")].find(
        (l) => l.textContent === lineText && l.checkVisibility({ visibilityProperty: true }),
      );
      if (!line) return null;
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      let skipped = 0;
      const at = lineText.indexOf(word);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const length = node.textContent!.length;
        if (at < skipped + length) {
          const range = document.createRange();
          range.setStart(node, at - skipped);
          range.setEnd(node, Math.min(length, at - skipped + word.length));
          const rect = range.getBoundingClientRect();
          return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
        }
        skipped += length;
      }
      return null;
    },
    [lineText, word] as const,
  );
  if (!point) throw new Error(`no line "${lineText}" holding "${word}"`);
  await page.mouse.move(point.x, point.y);
}

/** Opens `name` from the file tree in a code tab and waits for its editor. */
export async function openFile(session: Session, name: string): Promise<Locator> {
  await treeItem(session, name).click();
  const editor = session.page
    .locator(".cm-editor")
    .filter({ has: session.page.locator(".cm-lint-marker, .cm-content") })
    .first();
  await editor.locator(".cm-content").waitFor();
  return editor;
}

/** Waits until the server has checked `editor`'s text: pyflakes' or pycodestyle's first mark in it. */
export async function checked(editor: Locator): Promise<void> {
  await editor.hover();
  await editor.locator(".cm-lintRange-error, .cm-lintRange-warning").first().waitFor({ timeout: SERVER_MS });
}

/**
 * Does what a user does when a server still warming up answers too late: `act`, and when `shown`
 * does not appear (or the feature reports its failure at the top of the editor), close the report,
 * `undo` what the act typed, and act again, until SERVER_MS have passed.
 */
export async function actUntilShown(
  page: Page,
  act: () => Promise<void>,
  shown: Locator,
  undo: () => Promise<void> = async () => {},
): Promise<void> {
  const deadline = Date.now() + SERVER_MS;
  for (;;) {
    await act();
    const failed = page.locator(".cm-lsp-message-error");
    const outcome = await Promise.race([
      shown.waitFor({ timeout: 20_000 }).then(() => "shown"),
      failed
        .first()
        .waitFor({ timeout: 20_000 })
        .then(() => "failed"),
    ]).catch(() => "nothing");
    if (outcome === "shown") return;
    if (Date.now() > deadline) {
      const tooltips = await page
        .locator(".cm-tooltip")
        .evaluateAll((all) => all.map((t) => t.className + ": " + t.textContent));
      const reports = await page.locator(".cm-lsp-message").allTextContents();
      const focused = await page.evaluate(
        () => document.activeElement?.closest(".cm-editor")?.textContent ?? document.activeElement?.tagName,
      );
      throw new Error(
        `nothing shown for ${shown}: ${outcome}; tooltips ${JSON.stringify(tooltips)}; reports ${JSON.stringify(reports)}; focused editor text ${JSON.stringify(focused)}`,
      );
    }
    for (const close of await failed.getByTitle("Close").all()) await close.click();
    await undo();
  }
}
