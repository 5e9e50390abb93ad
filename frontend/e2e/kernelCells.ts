/**
 * Notebook cells run against the real Python kernel, with the widget module of tests/widgets: it
 * speaks widget protocol version 2 through ipykernel's comm API and reports what the page sent it.
 */
import { expect } from "vitest";
import { dirname, resolve } from "node:path";
import type { Page } from "playwright-core";

const WIDGET_MODULE_DIR = resolve(dirname(new URL(import.meta.url).pathname), "..", "..", "tests", "widgets");

/** The first cell of a widget notebook: the kernel loads the widget module as `w`, leaving no byte code in the checkout. */
export const WIDGET_SETUP = `import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, ${JSON.stringify(WIDGET_MODULE_DIR)})\nimport testwidgets as w`;

/** A cell's source that ends the kernel the first time it runs (leaving `marker` behind) and prints `line` after. */
export const exitOnce = (marker: string, line: string) =>
  `import os\nif not os.path.exists(${JSON.stringify(marker)}):\n    open(${JSON.stringify(marker)}, 'w').close()\n    os._exit(1)\nprint(${JSON.stringify(line)})`;

export const cell = (page: Page, i: number) => page.getByTestId("code-cell").nth(i);

/** The `n`th view of widget model `name` drawn in code cell `i` (all of them without `n`). */
export const widget = (page: Page, i: number, name: string) => cell(page, i).locator(`[data-widget="${name}"]`);

/** Runs code cell `i` from its button and waits until its gutter shows the new execution count. */
export async function runCell(page: Page, i: number): Promise<void> {
  const before = await cell(page, i).getByTestId("gutter").textContent();
  await cell(page, i).getByTitle("Run cell").click();
  await expect.poll(() => cell(page, i).getByTestId("gutter").textContent(), { timeout: 60_000 }).not.toBe(before);
  await expect.poll(() => cell(page, i).getByTestId("gutter").textContent(), { timeout: 60_000 }).toMatch(/^\[\d+\]$/);
}

/** The text cell `i` printed, once its last line is `last`. */
export async function printed(page: Page, i: number, last: RegExp): Promise<string> {
  const text = () =>
    cell(page, i)
      .locator('[data-output="stream"]')
      .allTextContents()
      .then((t) => t.join(""));
  // The stream may come after the reply that ends the run.
  await expect.poll(text, { timeout: 30_000 }).toMatch(last);
  return text();
}

/** What the kernel received from the page, as the widget module reports it when cell `i` (calling `w.report()`) runs. */
export async function kernelReport(
  page: Page,
  i: number,
): Promise<Array<{ widget: string; data: Record<string, unknown> }>> {
  await runCell(page, i);
  return (await printed(page, i, /end of report\n$/))
    .split("\n")
    .filter((l) => l.startsWith("{"))
    .map((l) => JSON.parse(l));
}
