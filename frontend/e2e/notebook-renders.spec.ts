/**
 * What a kernel's busy and idle cost the page: a status change redraws the status, not the cells. A
 * cell's editor and the widget views stay the same elements, drawn once, with the focus and
 * selection the user left in them.
 */
import { expect, test } from "vitest";
import { openFolder, pickKernel, sessionPerTest } from "./harness";
import { notebookText } from "./fixtures";
import { cell, runCell, widget, WIDGET_SETUP } from "./kernelCells";
import { busyThenIdle, installRenderProbe, takeDrawn, type Drawn } from "./renderProbe";

const SCENARIO_MS = 240_000;
const start = sessionPerTest("notebook-renders", SCENARIO_MS);

/** The drawn components that `allowed` does not expect. */
const unexpected = (drawn: Drawn[], allowed: (d: Drawn) => boolean) => drawn.filter((d) => !allowed(d));

test(
  "busy and idle redraw no cell: editors and widget views keep their elements, focus and selection",
  async () => {
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: {
        "r.ipynb": notebookText([
          { cell_type: "code", source: WIDGET_SETUP, id: "setup" },
          {
            cell_type: "code",
            source: [
              's = w.Widget("IntSliderModel", value=5, min=0, max=10, step=1, description="S")',
              'label = w.Widget("LabelModel", value="five")',
              "def echo(widget, changed):",
              '    if "value" in changed:',
              "        label.update(value=f\"now {changed['value']}\")",
              "s.observers.append(echo)",
              "display(s, label)",
            ].join("\n"),
            id: "slider",
          },
          { cell_type: "code", source: "x = 1\ny = 2", id: "typed" },
          { cell_type: "markdown", source: "# Notes\n\nSome text.", id: "notes" },
          { cell_type: "code", source: "1 + 1", id: "other" },
        ]),
      },
    });
    const { page } = s;
    await installRenderProbe(page);
    await page.reload();
    await openFolder(s);
    await page.getByRole("treeitem", { name: "r.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    await pickKernel(page);
    await runCell(page, 0);
    await runCell(page, 1);
    const slider = widget(page, 1, "IntSliderModel").locator('input[type="range"]');
    await slider.waitFor();
    await expect.poll(() => widget(page, 1, "LabelModel").textContent()).toBe("five");
    // The elements the user works in are marked, so a replacement would show.
    await slider.evaluate((el) => ((el as unknown as { mark: boolean }).mark = true));
    const content = cell(page, 2).locator(".cm-content");
    await content.evaluate((el) => ((el as unknown as { mark: boolean }).mark = true));

    // A widget change keeps the kernel busy for a moment, and no cell runs.
    await takeDrawn(page);
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await busyThenIdle(page);
    await expect.poll(() => widget(page, 1, "IntSliderModel").locator("[data-readout]").textContent()).toBe("6");
    await expect(slider.inputValue()).resolves.toBe("6");
    await expect.poll(() => widget(page, 1, "LabelModel").textContent()).toBe("now 6");
    // The slider and the label show a new value themselves: neither view, nor the notebook and its
    // cells, drew again.
    expect((await takeDrawn(page)).filter((d) => d.cell !== null || d.element === "notebook-view")).toEqual([]);

    // A run of the cell being edited keeps its editor, focus and selection.
    await cell(page, 2).locator(".cm-line").nth(1).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    await expect.poll(() => page.evaluate(() => document.getSelection()?.toString())).toBe("y = 2");
    await takeDrawn(page);
    await page.keyboard.press("Control+Enter");
    await busyThenIdle(page);
    await expect.poll(() => cell(page, 2).getByTestId("gutter").textContent()).toMatch(/^\[\d+\]$/);
    // The run redraws its own cell's gutter and bar (with new icons), never its editor or another cell.
    const drawn = await takeDrawn(page);
    expect(
      unexpected(drawn, (d) => d.cell === "typed" && d.element !== "cell-source").filter((d) => d.cell !== null),
    ).toEqual([]);
    expect(drawn.filter((d) => d.cell === "typed" && d.element === "code-cell").length).toBeGreaterThan(0);
    await expect(page.evaluate(() => (document.activeElement as unknown as { mark?: boolean }).mark)).resolves.toBe(
      true,
    );
    await expect(page.evaluate(() => document.getSelection()?.toString())).resolves.toBe("y = 2");
    await expect(slider.evaluate((el) => (el as unknown as { mark?: boolean }).mark)).resolves.toBe(true);
  },
  SCENARIO_MS,
);
