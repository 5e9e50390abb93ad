/**
 * Interactive widgets against the real Python kernel: the kernel side is our small widget module
 * under tests/widgets, which speaks widget protocol version 2 through ipykernel's comm API and
 * reports what the page sent it.
 */
import { afterEach, expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { pickKernel, startWithNotebook, type Session } from "./harness";
import { notebookText, png } from "./fixtures";
import { cell, exitOnce, kernelReport, printed, runCell, widget, WIDGET_SETUP } from "./kernelCells";

let session: Session | undefined;
const SCENARIO_MS = 240_000;
const WIDGET_STATE = "application/vnd.jupyter.widget-state+json";

afterEach(async () => {
  await session?.close();
  session = undefined;
}, SCENARIO_MS);

async function openNotebook(folder: string, name: string): Promise<Page> {
  session = await startWithNotebook(folder, name);
  return session.page;
}

const readout = (page: Page, i: number, n: number) =>
  widget(page, i, "IntSliderModel").nth(n).locator("[data-readout]");

async function save(page: Page) {
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await page.keyboard.press("Control+s");
  await page.locator('[aria-label="Unsaved changes"]').waitFor({ state: "detached" });
}

test(
  "widgets answer the kernel, move together when linked, capture output, show buffers and come back from the saved file",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    const image = join(folder, "dot.png");
    writeFileSync(image, png(3, 2));
    const died = join(folder, "died");
    writeFileSync(
      join(folder, "w.ipynb"),
      notebookText([
        { cell_type: "code", source: WIDGET_SETUP },
        {
          cell_type: "code",
          source:
            'a = w.Widget("IntSliderModel", value=10, min=0, max=100, step=1, description="A")\n' +
            'b = w.Widget("IntSliderModel", value=0, min=0, max=100, step=1, description="B")\n' +
            "ab = w.link(a, b)\ndisplay(a, b)",
        },
        { cell_type: "code", source: 'btn = w.Widget("ButtonModel", description="Press")\nbtn' },
        {
          cell_type: "code",
          source: 'out = w.Output()\ndisplay(out)\nwith out:\n    print("captured line")\nprint("cell line")',
        },
        {
          cell_type: "code",
          source: `from pathlib import Path\nw.Widget("ImageModel", format="png", value=Path(${JSON.stringify(image)}).read_bytes())`,
        },
        { cell_type: "code", source: "w.report()" },
        { cell_type: "code", source: exitOnce(died, "survived") },
      ]),
    );
    const page = await openNotebook(folder, "w.ipynb");
    await pickKernel(page);
    for (const i of [0, 1, 2, 3, 4]) await runCell(page, i);

    // The link brought B in step with A when it opened.
    await expect.poll(() => readout(page, 1, 1).textContent()).toBe("10");
    const sliderA = widget(page, 1, "IntSliderModel").nth(0).locator('input[type="range"]');
    await sliderA.focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => readout(page, 1, 0).textContent()).toBe("12");
    await expect.poll(() => readout(page, 1, 1).textContent()).toBe("12");

    await widget(page, 2, "ButtonModel").getByRole("button", { name: "Press" }).click();

    await expect
      .poll(() => widget(page, 3, "OutputModel").locator('[data-output="stream"]').allTextContents())
      .toEqual(["captured line\n"]);
    await expect(cell(page, 3).locator('[data-output="stream"]').allTextContents()).resolves.toEqual([
      "captured line\n",
      "cell line\n",
    ]);

    const shown = widget(page, 4, "ImageModel");
    await expect(shown.getAttribute("src")).resolves.toBe("data:image/png;base64," + png(3, 2).toString("base64"));
    await expect
      .poll(() => shown.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]))
      .toEqual([3, 2]);

    const report = await kernelReport(page, 5);
    const sent = report.filter((r) => r.data.method !== "echo_update");
    expect(sent).toContainEqual({ widget: "B", data: { method: "update", state: { value: 10 }, buffer_paths: [] } });
    expect(sent.filter((r) => r.widget === "A")).toEqual(
      [11, 12].map((value) => ({ widget: "A", data: { method: "update", state: { value }, buffer_paths: [] } })),
    );
    expect(sent.filter((r) => r.widget === "B").map((r) => (r.data.state as { value: number }).value)).toEqual([
      10, 11, 12,
    ]);
    expect(sent).toContainEqual({ widget: "Press", data: { method: "custom", content: { event: "click" } } });

    await save(page);
    const file = JSON.parse(readFileSync(join(folder, "w.ipynb"), "utf8"));
    const saved = Object.values(file.metadata.widgets[WIDGET_STATE].state) as Array<{
      model_name: string;
      state: Record<string, unknown>;
    }>;
    expect(saved.filter((m) => m.model_name === "IntSliderModel").map((m) => m.state.value)).toEqual([12, 12]);
    expect(saved.map((m) => m.model_name)).toEqual(
      expect.arrayContaining(["LinkModel", "ButtonModel", "OutputModel", "ImageModel"]),
    );
    // The captured line belongs to the widget, not to the cell, and is saved with the widget.
    expect(saved.find((m) => m.model_name === "OutputModel")?.state.outputs).toEqual([
      { output_type: "stream", name: "stdout", text: "captured line\n" },
    ]);
    expect(file.cells[3].outputs.filter((o: { output_type: string }) => o.output_type === "stream")).toEqual([
      { output_type: "stream", name: "stdout", text: "cell line\n" },
    ]);

    // A kernel that is gone is started again and runs every cell: the widgets drawn are the new
    // kernel's, none of the old ones is left to say it is missing.
    await cell(page, 6).getByTitle("Run cell").click();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Run All" }).click();
    await expect(cell(page, 6).locator('[data-output="stream"]').textContent({ timeout: 60_000 })).resolves.toBe(
      "survived\n",
    );
    await expect.poll(() => readout(page, 1, 0).textContent()).toBe("10");
    await expect(readout(page, 1, 1).textContent()).resolves.toBe("10");
    await expect(cell(page, 1).locator("[data-widget-missing]").count()).resolves.toBe(0);

    // Reopened without a kernel, the notebook draws its widgets from the saved state.
    await session!.close();
    const again = await openNotebook(folder, "w.ipynb");
    await expect.poll(() => readout(again, 1, 0).textContent()).toBe("12");
    await expect(readout(again, 1, 1).textContent()).resolves.toBe("12");
    // The Output widget shows what it captured, from its saved state.
    await expect(widget(again, 3, "OutputModel").locator('[data-output="stream"]').allTextContents()).resolves.toEqual([
      "captured line\n",
    ]);
    await expect(widget(again, 4, "ImageModel").getAttribute("src")).resolves.toBe(
      "data:image/png;base64," + png(3, 2).toString("base64"),
    );
    expect(session!.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a slider moved while its cell sets it from the kernel ends, in both its views, at the value the kernel holds",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    // The cell holds at the gate until the test opens it, after the user's move.
    const gate = join(folder, "gate");
    execFileSync("mkfifo", [gate]);
    writeFileSync(
      join(folder, "k.ipynb"),
      notebookText([
        {
          cell_type: "code",
          source: `${WIDGET_SETUP}\ns = w.Widget("IntSliderModel", value=0, min=0, max=100, step=1, description="S")\ndisplay(s)\ndisplay(s)`,
        },
        {
          cell_type: "code",
          source: `s.update(value=50)\nopen(${JSON.stringify(gate)}).read()\ns.update(value=80)`,
        },
        { cell_type: "code", source: 'print("kernel holds", s.state["value"])' },
      ]),
    );
    const page = await openNotebook(folder, "k.ipynb");
    await pickKernel(page);
    await runCell(page, 0);
    const running = runCell(page, 1);
    await expect.poll(() => readout(page, 0, 0).textContent()).toBe("50");
    await widget(page, 0, "IntSliderModel").nth(1).locator('input[type="range"]').focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => readout(page, 0, 0).textContent()).toBe("51");
    await writeFile(gate, "go");
    await running;
    // The kernel takes the page's 51 only after the cell's 80: 51 is where both end.
    await runCell(page, 2);
    await expect(printed(page, 2, /\n$/)).resolves.toBe("kernel holds 51\n");
    await expect.poll(() => readout(page, 0, 0).textContent()).toBe("51");
    await expect(readout(page, 0, 1).textContent()).resolves.toBe("51");
    expect(session!.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "selection, text, progress, HTML, tabs and a one-way link, as drawn and as the kernel hears them",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "v.ipynb"),
      notebookText([
        { cell_type: "code", source: WIDGET_SETUP },
        {
          cell_type: "code",
          source: [
            'dd = w.Widget("DropdownModel", _options_labels=["red", "green", "blue"], index=0, description="Colour")',
            'cb = w.Widget("CheckboxModel", value=False, description="Agree")',
            'tx = w.Widget("TextModel", value="", placeholder="your name", description="Name")',
            'pr = w.Widget("IntProgressModel", value=25, min=0, max=50, description="Done")',
            `html = w.Widget("HTMLModel", value='<b id="bold">bold</b><img src=x onerror="window.__pwned = 1"><script>window.__pwned = 2</script>')`,
            'odd = w.Widget("SomethingModel")',
            'tabs = w.box(w.Widget("LabelModel", value="first page"), w.Widget("LabelModel", value="second page"), name="TabModel", titles=["One", "Two"], selected_index=0, description="Tabs")',
            "display(dd, cb, tx, pr, html, odd, tabs)",
          ].join("\n"),
        },
        {
          cell_type: "code",
          source:
            'src = w.Widget("IntSliderModel", value=1, description="src")\ndst = w.Widget("IntSliderModel", value=1, description="dst")\none_way = w.link(src, dst, directional=True)\ndisplay(src, dst)',
        },
        { cell_type: "code", source: "w.report()" },
      ]),
    );
    session = await startWithNotebook(folder, "v.ipynb");
    const { page } = session;
    await pickKernel(page);
    for (const i of [0, 1, 2]) await runCell(page, i);

    const dropdown = widget(page, 1, "DropdownModel").locator("select");
    await expect(dropdown.evaluate((s: HTMLSelectElement) => s.selectedOptions[0].textContent)).resolves.toBe("red");
    await dropdown.selectOption({ label: "blue" });
    await widget(page, 1, "CheckboxModel").getByLabel("Agree").check();
    await widget(page, 1, "TextModel").getByPlaceholder("your name").fill("Ada");

    const bar = widget(page, 1, "IntProgressModel").getByRole("progressbar");
    await expect(
      bar.evaluate((el) => (el.firstElementChild as HTMLElement).offsetWidth / (el as HTMLElement).offsetWidth),
    ).resolves.toBeCloseTo(0.5, 2);

    const html = widget(page, 1, "HTMLModel");
    await expect(html.locator("#bold").textContent()).resolves.toBe("bold");
    await expect(html.locator("script, [onerror]").count()).resolves.toBe(0);
    await expect(page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).resolves.toBeUndefined();

    await expect(cell(page, 1).getByText("Unsupported widget: SomethingModel", { exact: true }).count()).resolves.toBe(
      1,
    );

    const tabs = widget(page, 1, "TabModel");
    await expect(tabs.getByRole("tabpanel").textContent()).resolves.toBe("first page");
    await tabs.getByRole("tab", { name: "Two" }).click();
    await expect(tabs.getByRole("tabpanel").textContent()).resolves.toBe("second page");

    // One way only: the target moves alone, the source carries the target along.
    const slider = (n: number) => widget(page, 2, "IntSliderModel").nth(n);
    await slider(1).locator("input").focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => slider(1).locator("[data-readout]").textContent()).toBe("3");
    await expect(slider(0).locator("[data-readout]").textContent()).resolves.toBe("1");
    await slider(0).locator("input").focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => slider(1).locator("[data-readout]").textContent()).toBe("2");

    const sent = (await kernelReport(page, 3))
      .filter((r) => r.data.method === "update")
      .map((r) => [r.widget, r.data.state]);
    expect(sent).toEqual([
      ["Colour", { index: 2 }],
      ["Agree", { value: true }],
      ["Name", { value: "Ada" }],
      ["Tabs", { selected_index: 1 }],
      ["dst", { value: 2 }],
      ["dst", { value: 3 }],
      ["src", { value: 2 }],
      ["dst", { value: 2 }],
    ]);
    // The handler in the HTML value never runs (checked above); the page's policy reports having refused it.
    expect(
      session.pageErrors.filter(
        (e) => !e.startsWith("Executing inline event handler violates the following Content Security Policy"),
      ),
    ).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a widget view that names no model says so in place of the widget",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "m.ipynb"),
      notebookText([
        {
          cell_type: "code",
          source:
            'display({"application/vnd.jupyter.widget-view+json": {"version_major": 2, "version_minor": 0}}, raw=True)',
        },
      ]),
    );
    session = await startWithNotebook(folder, "m.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    await cell(page, 0).getByText("Malformed widget view", { exact: true }).waitFor();
  },
  SCENARIO_MS,
);

test(
  "a widget that grows or shrinks moves the cell below it, and its content is never cut or overlapped",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "g.ipynb"),
      notebookText([
        {
          cell_type: "code",
          source: `${WIDGET_SETUP}\nbox = w.box(w.Widget("LabelModel", value="row 0"), name="VBoxModel")\nbox`,
        },
        { cell_type: "code", source: 'print("below")' },
        {
          cell_type: "code",
          source: 'box.update(children=[w.Widget("LabelModel", value=f"row {i}").ref for i in range(12)])',
        },
        { cell_type: "code", source: 'box.update(children=[w.Widget("LabelModel", value="only").ref])' },
      ]),
    );
    session = await startWithNotebook(folder, "g.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    await runCell(page, 1);
    const labels = widget(page, 0, "LabelModel");
    // The last label's bottom edge lies above the next cell's top, with the widget's box around it.
    const fits = async () => {
      const last = await labels.last().boundingBox();
      const box = await cell(page, 0).locator("[data-output='widget']").boundingBox();
      const next = await cell(page, 1).boundingBox();
      if (!last || !box || !next) return false;
      return last.y + last.height <= box.y + box.height + 0.5 && box.y + box.height <= next.y + 0.5;
    };
    await expect.poll(fits).toBe(true);
    for (const [i, count, lastText] of [
      [2, 12, "row 11"],
      [3, 1, "only"],
    ] as const) {
      await runCell(page, i);
      await expect.poll(() => labels.count()).toBe(count);
      await expect.poll(() => labels.last().textContent()).toBe(lastText);
      await expect.poll(fits).toBe(true);
    }
    // Shrunk back, the cell below follows: no blank left where the twelve rows were.
    const box = await cell(page, 0).locator("[data-output='widget']").boundingBox();
    const label = await labels.last().boundingBox();
    expect(box!.height).toBeLessThan(label!.height * 3);
  },
  SCENARIO_MS,
);

test(
  "after a restart, the views of the old kernel's widgets say they are not available",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "r.ipynb"),
      notebookText([
        { cell_type: "code", source: WIDGET_SETUP },
        { cell_type: "code", source: 'w.Widget("IntSliderModel", value=7, min=0, max=10, step=1, description="S")' },
        { cell_type: "code", source: exitOnce(join(folder, "died"), "survived") },
      ]),
    );
    session = await startWithNotebook(folder, "r.ipynb");
    const { page } = session;
    await pickKernel(page);
    for (const i of [0, 1]) await runCell(page, i);
    await expect.poll(() => readout(page, 1, 0).textContent()).toBe("7");
    await cell(page, 2).getByTitle("Run cell").click();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });

    // The kernel starts in the notebook's folder, where this module now stands in for its
    // launcher: the new kernel ends at once, so no cell runs to draw the widget again.
    writeFileSync(join(folder, "ipykernel_launcher.py"), "raise SystemExit(3)\n");
    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Run All" }).click();
    await page.locator('[data-testid=kernel-status][data-status="failed"]').waitFor({ timeout: 90_000 });
    await expect
      .poll(() => cell(page, 1).locator("[data-widget-missing]").textContent())
      .toMatch(/^Widget [0-9a-f]{8}… is not available \(kernel restarted\?\)$/);
    await expect(widget(page, 1, "IntSliderModel").count()).resolves.toBe(0);
  },
  SCENARIO_MS,
);

test(
  "a restart whose kernel does not come back shows the kernel dead, and a second restart brings it back",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(join(folder, "d.ipynb"), notebookText([{ cell_type: "code", source: 'print("ran")' }]));
    session = await startWithNotebook(folder, "d.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    const shadow = join(folder, "ipykernel_launcher.py");
    writeFileSync(shadow, "raise SystemExit(3)\n");
    const restartAndRunAll = async () => {
      await page.getByRole("button", { name: "Kernel Actions" }).click();
      await page.getByRole("menuitem", { name: "Restart & Run All" }).click();
    };
    await restartAndRunAll();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 90_000 });

    rmSync(shadow);
    await restartAndRunAll();
    await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 90_000 });
    await expect
      .poll(() => cell(page, 0).locator('[data-output="stream"]').textContent(), { timeout: 60_000 })
      .toBe("ran\n");
  },
  SCENARIO_MS,
);

test(
  "a widget shown in an Output widget beside another in a row takes the width it needs",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "o.ipynb"),
      notebookText([
        {
          cell_type: "code",
          source: [
            WIDGET_SETUP,
            "out = w.Output()",
            'display(w.box(out, w.Widget("LabelModel", value="beside")))',
            "with out:",
            '    display(w.Widget("ButtonModel", description="Inside the output"))',
          ].join("\n"),
        },
      ]),
    );
    session = await startWithNotebook(folder, "o.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    const button = cell(page, 0).getByRole("button", { name: "Inside the output" });
    const label = cell(page, 0).getByText("beside", { exact: true });
    await button.waitFor();
    await label.waitFor();
    const b = (await button.boundingBox())!;
    const l = (await label.boundingBox())!;
    expect(b.width).toBeGreaterThan(40);
    expect(b.x + b.width).toBeLessThanOrEqual(l.x + 0.5);
  },
  SCENARIO_MS,
);

test(
  "clear_output inside an Output widget, with or without wait, leaves only what follows it, appended lines included",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    const clearing = (wait: boolean) =>
      `from IPython.display import clear_output\nwith out:\n    clear_output(wait=${wait ? "True" : "False"})\n    print("fresh line")`;
    writeFileSync(
      join(folder, "c.ipynb"),
      notebookText([
        { cell_type: "code", source: `${WIDGET_SETUP}\nout = w.Output()\ndisplay(out)` },
        { cell_type: "code", source: 'out.append_stdout("appended line\\n")' },
        { cell_type: "code", source: 'with out:\n    print("captured line")' },
        { cell_type: "code", source: clearing(false) },
        { cell_type: "code", source: clearing(true) },
        { cell_type: "code", source: 'print("kernel holds", len(out.state["outputs"]))' },
      ]),
    );
    session = await startWithNotebook(folder, "c.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    const shown = () =>
      widget(page, 0, "OutputModel")
        .locator('[data-output="stream"]')
        .allTextContents()
        .then((t) => t.join(""));
    for (const clearCell of [3, 4]) {
      await runCell(page, 1);
      await runCell(page, 2);
      await expect.poll(shown).toMatch(/^(?=[^]*appended line\n)(?=[^]*captured line\n)/);
      await runCell(page, clearCell);
      await expect.poll(shown).toBe("fresh line\n");
      // The kernel's own list was emptied too: what it appends next does not bring the old lines back.
      await runCell(page, 5);
      await expect(printed(page, 5, /\n$/)).resolves.toBe("kernel holds 0\n");
    }
    expect(session.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a Play widget, once played, moves on every interval to its max, telling the kernel each value, and stops there",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    writeFileSync(
      join(folder, "p.ipynb"),
      notebookText([
        {
          cell_type: "code",
          source: `${WIDGET_SETUP}\np = w.Widget("PlayModel", value=0, min=0, max=3, step=1, interval=50, playing=False, description="P")\np`,
        },
        { cell_type: "code", source: 'print("kernel holds", p.state["value"], p.state["playing"])' },
        { cell_type: "code", source: "w.report()" },
      ]),
    );
    session = await startWithNotebook(folder, "p.ipynb");
    const { page } = session;
    await pickKernel(page);
    await runCell(page, 0);
    const play = widget(page, 0, "PlayModel");
    await play.getByRole("button", { name: "Play" }).click();
    await expect.poll(() => play.locator("[data-readout]").textContent()).toBe("3");
    // At max it stops playing by itself: the button offers play again.
    await play.getByRole("button", { name: "Play" }).waitFor();
    await runCell(page, 1);
    await expect(printed(page, 1, /\n$/)).resolves.toBe("kernel holds 3 False\n");
    const sent = (await kernelReport(page, 2)).filter((r) => r.data.method === "update").map((r) => r.data.state);
    expect(sent).toEqual([{ playing: true }, { value: 1 }, { value: 2 }, { value: 3 }, { playing: false }]);
    expect(session.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a notebook saved after its cells ran again, and again after each restart, holds only the live kernel's widgets",
  async () => {
    const folder = mkdtempSync(join(tmpdir(), "zarvo-widgets-"));
    const old = "0123456789abcdef0123456789abcdef";
    const file = join(folder, "s.ipynb");
    // Saved by an earlier session: its slider, shown by the cell's output and held in the metadata.
    const saved = JSON.parse(
      notebookText([
        { cell_type: "code", source: WIDGET_SETUP },
        {
          cell_type: "code",
          source: 's = w.Widget("IntSliderModel", value=5, min=0, max=10, step=1, description="S")\ns',
          outputs: [
            {
              output_type: "display_data",
              data: {
                "application/vnd.jupyter.widget-view+json": { version_major: 2, version_minor: 0, model_id: old },
              },
              metadata: {},
            },
          ],
        },
      ]),
    );
    saved.metadata.widgets = {
      [WIDGET_STATE]: {
        version_major: 2,
        version_minor: 0,
        state: {
          [old]: { model_name: "IntSliderModel", state: { _model_name: "IntSliderModel", value: 9, description: "S" } },
        },
      },
    };
    writeFileSync(file, JSON.stringify(saved));
    session = await startWithNotebook(folder, "s.ipynb");
    const { page } = session;
    const shownIds = () =>
      cell(page, 1)
        .locator("[data-model-id]")
        .evaluateAll((els) => els.map((e) => e.getAttribute("data-model-id")!));
    /** Waits for the cell to draw one widget other than `before`, and gives its id. */
    const redrawn = async (before: string) => {
      await expect
        .poll(
          async () => {
            const ids = await shownIds();
            return ids.length === 1 && ids[0] !== before;
          },
          { timeout: 60_000 },
        )
        .toBe(true);
      return (await shownIds())[0];
    };
    const savedIds = () =>
      Object.keys(JSON.parse(readFileSync(file, "utf8")).metadata.widgets?.[WIDGET_STATE]?.state ?? {});
    // The earlier session's slider, drawn from the file.
    await expect.poll(() => readout(page, 1, 0).textContent()).toBe("9");
    await pickKernel(page);
    await runCell(page, 0);
    await runCell(page, 1);
    let live = await redrawn(old);
    await expect.poll(() => readout(page, 1, 0).textContent()).toBe("5");
    await save(page);
    expect(savedIds()).toEqual([live]);
    for (let restart = 0; restart < 2; restart++) {
      await page.getByRole("button", { name: "Kernel Actions" }).click();
      await page.getByRole("menuitem", { name: "Restart & Run All" }).click();
      live = await redrawn(live);
      await expect.poll(() => readout(page, 1, 0).textContent()).toBe("5");
      await save(page);
      expect(savedIds()).toEqual([live]);
    }
    expect(session.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);
