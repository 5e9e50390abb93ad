import { afterEach, expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import {
  descendants,
  openFolder,
  pickKernel,
  startWithNotebook,
  startReported,
  watchOpener,
  type Session,
} from "./harness";
import { notebookText, type FixtureCell } from "./fixtures";
import { exitOnce } from "./kernelCells";

let session: Session | undefined;
/** Kernels start slowly on a loaded machine; each scenario starts one or two. */
const SCENARIO_MS = 240_000;

afterEach(async () => {
  await session?.close();
  session = undefined;
}, SCENARIO_MS);

/** Whether the process `pid` is there (a zombie counts until it is reaped). */
function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** A folder of its own for the open-folder dialog to answer with. */
function folderWith(files: Record<string, string>): string {
  const dir = mkdtempSync(join(tmpdir(), "zarvo-nb-"));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

/** nbformat's own validator accepts the file. */
function validate(path: string) {
  execFileSync(
    "/usr/bin/python3",
    ["-c", "import nbformat, sys; nbformat.validate(nbformat.read(sys.argv[1], 4))", path],
    { stdio: "pipe" },
  );
}

async function openNotebook(folder: string, name: string): Promise<Page> {
  session = await startWithNotebook(folder, name);
  return session.page;
}

/** A notebook written into a folder of its own, whose files its cells may name, opened with a kernel. */
async function openWithKernel(name: string, cells: (folder: string) => FixtureCell[]) {
  const folder = folderWith({});
  writeFileSync(join(folder, name), notebookText(cells(folder)));
  const page = await openNotebook(folder, name);
  await pickKernel(page);
  return { page, folder };
}

const cell = (page: Page, i: number) => page.getByTestId("code-cell").nth(i);

async function runAll(page: Page) {
  await page.getByRole("button", { name: "Rerun All" }).click();
}

async function save(page: Page) {
  await page.getByTestId("notebook-view").locator("[data-notebook-scroll]").focus();
  await page.keyboard.press("Control+s");
  await page.locator('[aria-label="Unsaved changes"]').waitFor({ state: "detached" });
}

test(
  "runs three cells, shows streams with colours and an error, saves and reopens with outputs",
  async () => {
    const folder = folderWith({
      "road.ipynb": notebookText([
        { cell_type: "code", source: "import time\ntime.sleep(0.3)\nprint('one')" },
        { cell_type: "code", source: "import sys\nprint('\\x1b[31mred\\x1b[0m')\nprint('to stderr', file=sys.stderr)" },
        { cell_type: "code", source: "1/0" },
      ]),
    });
    const page = await openNotebook(folder, "road.ipynb");
    await pickKernel(page);
    await runAll(page);
    for (const i of [0, 1]) await cell(page, i).getByTestId("cell-duration").waitFor({ timeout: 30_000 });
    await cell(page, 2).locator('[data-output="error"]').waitFor();
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.toMatch(/^\[\d+\]$/);
    await expect(cell(page, 0).locator('[data-output="stream"]').textContent()).resolves.toBe("one\n");
    const red = cell(page, 1).locator('[data-output="stream"] span').first();
    await expect(red.getAttribute("style")).resolves.toContain("var(--crimson-11)");
    await expect(cell(page, 1).locator('[data-output="stream"]').nth(1).textContent()).resolves.toBe("to stderr\n");
    await expect(cell(page, 2).locator('[data-output="error"]').textContent()).resolves.toContain(
      "ZeroDivisionError: division by zero",
    );

    await save(page);
    const path = join(folder, "road.ipynb");
    validate(path);
    const file = JSON.parse(readFileSync(path, "utf8"));
    expect(file.cells[0].outputs).toEqual([{ output_type: "stream", name: "stdout", text: "one\n" }]);
    expect(file.cells[2].outputs[0]).toMatchObject({ output_type: "error", ename: "ZeroDivisionError" });
    expect(readFileSync(path, "utf8")).toMatch(/^\{\n "cells": \[\n  \{\n   "cell_type": "code",/);

    await session!.close();
    const again = await openNotebook(folder, "road.ipynb");
    await cell(again, 0).locator('[data-output="stream"]').waitFor();
    await expect(cell(again, 2).locator('[data-output="error"]').textContent()).resolves.toContain("ZeroDivisionError");
  },
  SCENARIO_MS,
);

test(
  "rich outputs: a matplotlib PNG, a pandas table, display updates, Plotly and Vega-Lite",
  async () => {
    const folder = folderWith({
      "rich.ipynb": notebookText([
        {
          cell_type: "code",
          source:
            "import matplotlib\nmatplotlib.use('agg')\nimport matplotlib.pyplot as plt\n%matplotlib inline\nplt.plot([1, 2, 3])\nplt.show()",
        },
        { cell_type: "code", source: "import pandas as pd\npd.DataFrame({'a': [1, 2], 'b': ['x', 'y']})" },
        {
          cell_type: "code",
          source:
            "from IPython.display import display, clear_output, update_display\nprint('gone')\nclear_output(wait=True)\nprint('kept')\nh = display('first', display_id='d1')\nupdate_display('second', display_id='d1')",
        },
        {
          cell_type: "code",
          source:
            "import plotly.graph_objects as go\nfig = go.Figure(go.Bar(y=[2, 3, 1]))\nfrom IPython.display import display\ndisplay({'application/vnd.plotly.v1+json': fig.to_plotly_json()}, raw=True)",
        },
        {
          cell_type: "code",
          source:
            "import altair as alt, pandas as pd\nalt.renderers.enable('mimetype')\nalt.Chart(pd.DataFrame({'x': [1, 2], 'y': [3, 4]})).mark_bar().encode(x='x', y='y')",
        },
      ]),
    });
    const page = await openNotebook(folder, "rich.ipynb");
    await pickKernel(page);
    await runAll(page);
    // A reply can overtake its cell's execute_input, which leaves the run without a duration; every
    // run still ends with its count in the gutter.
    for (const i of [0, 1, 2, 3, 4]) {
      await expect
        .poll(() => cell(page, i).getByTestId("gutter").textContent(), { timeout: 60_000 })
        .toMatch(/^\[\d+\]$/);
    }

    await expect(cell(page, 0).locator('img[data-output="image"]').getAttribute("src")).resolves.toMatch(
      /^data:image\/png;base64,iVBOR/,
    );
    const table = cell(page, 1).locator(".notebook-html-output");
    await expect(table.evaluate((el) => el.shadowRoot?.querySelectorAll("tbody tr").length)).resolves.toBe(2);
    // Outputs are drawn once their cell comes near the view.
    await cell(page, 2).scrollIntoViewIfNeeded();
    const texts = () => cell(page, 2).locator('[data-output="stream"], [data-output="text"]').allTextContents();
    await expect.poll(texts, { timeout: 30_000 }).toEqual(["kept\n", "'second'"]);
    await cell(page, 3).scrollIntoViewIfNeeded();
    await cell(page, 3).locator('[data-output="chart"] .main-svg').first().waitFor({ timeout: 30_000 });
    await cell(page, 4).scrollIntoViewIfNeeded();
    await cell(page, 4).locator('[data-output="vega"] canvas').waitFor({ timeout: 30_000 });
    expect(session!.pageErrors.filter((e) => !e.includes("favicon"))).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a display updated after it was drawn shows the update",
  async () => {
    const { page, folder } = await openWithKernel("late.ipynb", (folder) => [
      {
        cell_type: "code",
        source: `import os, time\nfrom IPython.display import display, update_display\ndisplay('first', display_id='d1')\nwhile not os.path.exists(${JSON.stringify(join(folder, "gate"))}): time.sleep(0.05)\nupdate_display('second', display_id='d1')`,
      },
    ]);
    const gate = join(folder, "gate");
    await runAll(page);
    const texts = () => cell(page, 0).locator('[data-output="text"]').allTextContents();
    await expect.poll(texts, { timeout: 60_000 }).toEqual(["'first'"]);
    // The kernel holds the update back until the first value is on the screen.
    writeFileSync(gate, "");
    await expect.poll(texts, { timeout: 30_000 }).toEqual(["'second'"]);
  },
  SCENARIO_MS,
);

test(
  "each print after a waiting clear replaces the one before on the screen",
  async () => {
    const { page, folder } = await openWithKernel("count.ipynb", (folder) => [
      {
        cell_type: "code",
        source: `import os, time\nfrom IPython.display import clear_output\nfor i in range(3):\n    clear_output(wait=True)\n    print(i)\n    while not os.path.exists(${JSON.stringify(join(folder, "gate"))} + str(i)): time.sleep(0.05)`,
      },
    ]);
    const gate = join(folder, "gate");
    await runAll(page);
    const texts = () => cell(page, 0).locator('[data-output="stream"]').allTextContents();
    // The kernel prints the next number only once the one before is on the screen.
    for (const i of [0, 1, 2]) {
      await expect.poll(texts, { timeout: 60_000 }).toEqual([`${i}\n`]);
      writeFileSync(gate + i, "");
    }
    await cell(page, 0).getByTestId("cell-duration").waitFor({ timeout: 30_000 });
    await expect(texts()).resolves.toEqual(["2\n"]);
  },
  SCENARIO_MS,
);

test(
  "interrupts a sleeping cell; a kernel that exits goes dead and restarts",
  async () => {
    const folder = folderWith({
      "life.ipynb": notebookText([
        { cell_type: "code", source: "import time\nprint('sleeping', flush=True)\ntime.sleep(60)" },
        { cell_type: "code", source: "import os\nos._exit(1)" },
        { cell_type: "code", source: "print('back')" },
      ]),
    });
    const page = await openNotebook(folder, "life.ipynb");
    await pickKernel(page);
    await cell(page, 0).getByTitle("Run cell").click();
    // The line shows once the kernel runs the cell's own code: an interrupt before it could be lost.
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "sleeping" }).waitFor({ timeout: 30_000 });
    // The toolbar shows the kernel busy while the cell runs, its badge and dot pulsing, and idle once
    // it has ended, still.
    const status = () =>
      page.getByTestId("kernel-toolbar").evaluate((bar) => {
        const [badge, dot] = ["kernel-badge", "kernel-status"].map((id) => bar.querySelector(`[data-testid="${id}"]`)!);
        const pulsing = (element: Element) =>
          getComputedStyle(element).animationName === "pulse" &&
          element.getAnimations().some((a) => a.playState === "running");
        return {
          badge: badge.textContent,
          pulsing: [pulsing(badge), pulsing(dot)],
          dot: getComputedStyle(dot).backgroundColor,
        };
      });
    await expect
      .poll(() => status().then((s) => [s.badge, s.pulsing]), { timeout: 10_000 })
      .toEqual(["Busy", [true, true]]);
    const busyDot = (await status()).dot;
    await page.locator('[data-testid=kernel-status][data-status="busy"]').waitFor();
    await cell(page, 0).getByTitle("Stop cell").click();
    await expect(cell(page, 0).locator('[data-output="error"]').textContent({ timeout: 30_000 })).resolves.toContain(
      "KeyboardInterrupt",
    );
    await expect
      .poll(() => status().then((s) => [s.badge, s.pulsing]), { timeout: 10_000 })
      .toEqual(["Idle", [false, false]]);
    expect((await status()).dot).not.toBe(busyDot);

    await cell(page, 1).getByTitle("Run cell").click();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });
    await expect(cell(page, 1).getByTestId("gutter").textContent()).resolves.not.toBe("[*]");

    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Clear" }).click();
    await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 30_000 });
    await cell(page, 2).getByTitle("Run cell").click();
    await expect(cell(page, 2).locator('[data-output="stream"]').textContent({ timeout: 30_000 })).resolves.toBe(
      "back\n",
    );
  },
  SCENARIO_MS,
);

test(
  "Control+. in a Markdown cell interrupts the kernel and leaves the selected text as it was",
  async () => {
    const { page, folder } = await openWithKernel("keys.ipynb", () => [
      { cell_type: "code", source: "import time\nprint('sleeping', flush=True)\ntime.sleep(600)" },
      { cell_type: "markdown", source: "Plain words" },
    ]);
    await cell(page, 0).getByTitle("Run cell").click();
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "sleeping" }).waitFor({ timeout: 30_000 });
    const prose = page.getByTestId("markdown-cell").locator("p", { hasText: "Plain words" });
    await prose.click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Control+ArrowLeft");
    expect(await page.evaluate(() => window.getSelection()!.toString())).toBe("words");

    await page.keyboard.press("Control+Period");
    await cell(page, 0).locator('[data-output="error"]', { hasText: "KeyboardInterrupt" }).waitFor({ timeout: 30_000 });
    await expect(page.getByTestId("markdown-cell").locator("sup").count()).resolves.toBe(0);
    await save(page);
    const saved = JSON.parse(readFileSync(join(folder, "keys.ipynb"), "utf8")).cells[1];
    expect([saved.cell_type, [saved.source].flat().join("")]).toEqual(["markdown", "Plain words"]);
  },
  SCENARIO_MS,
);

test(
  "a cell run again while it runs shows running, with its stop button, until the second run ends",
  async () => {
    const { page } = await openWithKernel("again.ipynb", () => [
      {
        cell_type: "code",
        source:
          "import time\nn = globals().get('n', 0) + 1\nfor i in range(4):\n    print('run', n, i, flush=True)\n    time.sleep(0.5)",
      },
    ]);
    await cell(page, 0).getByTitle("Run cell").click();
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "run 1 0" }).waitFor({ timeout: 30_000 });
    await cell(page, 0).locator(".cm-content").click();
    await page.keyboard.press("Control+Enter");
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "run 2 0" }).waitFor({ timeout: 30_000 });
    await expect(cell(page, 0).getByTestId("cell-running").count()).resolves.toBe(1);
    await expect(cell(page, 0).getByTitle("Stop cell").count()).resolves.toBe(1);
    await expect(cell(page, 0).getByTestId("cell-duration").count()).resolves.toBe(0);
    await cell(page, 0).getByTestId("cell-duration").waitFor({ timeout: 30_000 });
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.toBe("[2]");
    await expect(cell(page, 0).locator('[data-output="stream"]').textContent()).resolves.toContain("run 2 3");
  },
  SCENARIO_MS,
);

test(
  "a cell edited and run again while it runs shows and saves only its second run's output",
  async () => {
    const { page, folder } = await openWithKernel("edited.ipynb", (folder) => [
      {
        cell_type: "code",
        source: `tag = 'a'\nimport os, time\nprint(tag, 0, flush=True)\nwhile not os.path.exists(${JSON.stringify(join(folder, "gate"))}): time.sleep(0.05)\nfor i in range(1, 4):\n    print(tag, i, flush=True)`,
      },
    ]);
    const streams = () => cell(page, 0).locator('[data-output="stream"]');
    await cell(page, 0).getByTitle("Run cell").click();
    await streams().filter({ hasText: "a 0" }).waitFor({ timeout: 30_000 });
    await cell(page, 0).locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Shift+End");
    await page.keyboard.insertText("tag = 'b'");
    await page.keyboard.press("Control+Enter");
    // The second run is asked for once the first one's output has gone; only then does the first
    // run go on printing.
    await expect.poll(() => streams().count(), { timeout: 30_000 }).toBe(0);
    writeFileSync(join(folder, "gate"), "");
    await cell(page, 0).getByTestId("cell-duration").waitFor({ timeout: 60_000 });
    const shown = () =>
      streams()
        .allTextContents()
        .then((t) => t.join(""));
    // The stream may come after the reply that ends the run.
    await expect.poll(shown, { timeout: 30_000 }).toMatch(/b 3\n$/);
    await expect(shown()).resolves.toBe("b 0\nb 1\nb 2\nb 3\n");
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.toBe("[2]");

    await save(page);
    const saved = JSON.parse(readFileSync(join(folder, "edited.ipynb"), "utf8")).cells[0];
    expect(saved.execution_count).toBe(2);
    expect(saved.outputs.map((o: { text: string }) => o.text).join("")).toBe("b 0\nb 1\nb 2\nb 3\n");
  },
  SCENARIO_MS,
);

test(
  "cells queued behind an interrupted cell end unrun: no duration, no failure mark",
  async () => {
    const { page } = await openWithKernel("queue.ipynb", () => [
      { cell_type: "code", source: "import time\nprint('sleeping', flush=True)\ntime.sleep(600)" },
      { cell_type: "code", source: "print('second')" },
      { cell_type: "code", source: "print('third')" },
    ]);
    await runAll(page);
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "sleeping" }).waitFor({ timeout: 30_000 });
    await expect(cell(page, 2).getByTestId("cell-queued").count()).resolves.toBe(1);
    // A queued cell's stop button interrupts the kernel, and so the cell it runs.
    await cell(page, 2).getByTitle("Stop cell").click();
    await cell(page, 0).locator('[data-output="error"]', { hasText: "KeyboardInterrupt" }).waitFor({ timeout: 30_000 });
    await expect.poll(() => page.getByTestId("cell-queued").count(), { timeout: 30_000 }).toBe(0);
    await expect(cell(page, 0).getByTestId("cell-duration").getAttribute("title")).resolves.toBe("Execution failed");
    for (const i of [1, 2]) {
      await expect(cell(page, i).getByTestId("cell-duration").count()).resolves.toBe(0);
      await expect(cell(page, i).getByTestId("gutter").textContent()).resolves.toBe("");
      await expect(cell(page, i).locator("[data-output]").count()).resolves.toBe(0);
    }
  },
  SCENARIO_MS,
);

test(
  "Restart & Run All on a dead kernel runs every cell in the new kernel",
  async () => {
    const { page } = await openWithKernel("again.ipynb", (folder) => [
      { cell_type: "code", source: exitOnce(join(folder, "died"), "first") },
      { cell_type: "code", source: "print('second')" },
    ]);
    await cell(page, 0).getByTitle("Run cell").click();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });

    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Run All" }).click();
    for (const [i, text] of ["first\n", "second\n"].entries()) {
      await expect(cell(page, i).locator('[data-output="stream"]').textContent({ timeout: 60_000 })).resolves.toBe(
        text,
      );
    }
  },
  SCENARIO_MS,
);

test(
  "Restart & Clear while a cell prints without pause leaves every cell empty",
  async () => {
    const { page } = await openWithKernel("flood.ipynb", () => [
      {
        cell_type: "code",
        source: "import time\ni = 0\nwhile True:\n    i += 1\n    print(i, flush=True)\n    time.sleep(0.001)",
      },
      { cell_type: "code", source: "print('fresh')" },
    ]);
    await cell(page, 0).getByTitle("Run cell").click();
    // Lines are on their way from the kernel when the restart is asked for.
    await cell(page, 0).locator('[data-output="stream"]', { hasText: "200" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Clear" }).click();
    // A run of the new kernel comes after everything the killed one sent.
    await cell(page, 1).getByTitle("Run cell").click({ timeout: 60_000 });
    await cell(page, 1).locator('[data-output="stream"]', { hasText: "fresh" }).waitFor({ timeout: 60_000 });
    await expect(cell(page, 0).locator("[data-output]").count()).resolves.toBe(0);
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.not.toBe("[*]");
  },
  SCENARIO_MS,
);

test(
  "a notebook closed while its kernel starts leaves no kernel running, and opens again without one",
  async () => {
    const page = await openNotebook(
      folderWith({ "early.ipynb": notebookText([{ cell_type: "code", source: "1" }]) }),
      "early.ipynb",
    );
    await page.getByRole("button", { name: "Select kernel" }).click();
    await page.getByTestId("kernel-offer").filter({ hasText: "/usr/bin/python3" }).first().click({ timeout: 60_000 });
    const status = page.getByTestId("kernel-status");
    await expect(status.getAttribute("data-status")).resolves.toBe("starting");
    const tab = page.getByRole("tab", { name: /early\.ipynb/ });
    await tab.hover();
    await tab.getByLabel("Close tab").click();
    await tab.waitFor({ state: "detached" });

    await page.getByRole("treeitem", { name: "early.ipynb" }).click();
    // The session is let go once it is there: the notebook then shows no kernel.
    await expect.poll(() => status.getAttribute("data-status"), { timeout: 60_000 }).toBe("disconnected");
    expect(descendants(session!.pid, "ipykernel")).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a notebook closed while its kernel never becomes ready ends that kernel at once, with its connection file",
  async () => {
    const folder = folderWith({ "stuck.ipynb": notebookText([{ cell_type: "code", source: "1" }]) });
    const page = await openNotebook(folder, "stuck.ipynb");
    // A kernel that reports itself and never listens: its start would wait for its whole deadline.
    const pidFile = join(folder, "kernel.pid");
    addKernelspec(
      "stuck",
      "Stuck Kernel",
      scripted(`echo $$ > '${pidFile}.part' && mv '${pidFile}.part' '${pidFile}'; exec sleep 1000`),
    );
    await chooseKernel(page, "Stuck Kernel");
    await expect.poll(() => existsSync(pidFile), { timeout: 60_000 }).toBe(true);
    const pid = Number(readFileSync(pidFile, "utf8"));
    const runtimeDir = join(session!.home, ".local/share/jupyter/runtime");
    const connectionFiles = () =>
      existsSync(runtimeDir) ? readdirSync(runtimeDir).filter((f) => f.endsWith(".json")) : [];
    expect(connectionFiles()).toHaveLength(1);

    const tab = page.getByRole("tab", { name: /stuck\.ipynb/ });
    await tab.hover();
    await tab.getByLabel("Close tab").click();
    // Well before the start's 30 s deadline.
    await expect.poll(() => running(pid), { timeout: 15_000 }).toBe(false);
    expect(connectionFiles()).toEqual([]);
  },
  SCENARIO_MS,
);

test(
  "a kernel that failed to start gives way to the next kernel chosen for the notebook",
  async () => {
    const folder = folderWith({ "retry.ipynb": notebookText([{ cell_type: "code", source: "print('ran')" }]) });
    const page = await openNotebook(folder, "retry.ipynb");
    // A kernel registered for a program that is not there (any more).
    const missing = join(folder, "no-such-kernel");
    const specDir = join(session!.home, ".local/share/jupyter/kernels/gone");
    mkdirSync(specDir, { recursive: true });
    writeFileSync(
      join(specDir, "kernel.json"),
      JSON.stringify({ argv: [missing, "-f", "{connection_file}"], display_name: "Gone Kernel", language: "python" }),
    );
    await page.getByRole("button", { name: "Select kernel" }).click();
    await page.getByTestId("kernel-offer").filter({ hasText: "Gone Kernel" }).click({ timeout: 60_000 });
    const label = page.getByTestId("kernel-label");
    await expect.poll(() => label.textContent(), { timeout: 30_000 }).toBe("Kernel failed to start");
    await expect(label.getAttribute("title")).resolves.toContain(missing);
    // A run asked for meanwhile says that there is no kernel to run in, rather than vanishing.
    await cell(page, 0).getByTitle("Run cell").click();
    await page.getByText("No kernel selected").waitFor({ timeout: 10_000 });
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.toBe("");

    await pickKernel(page);
    await cell(page, 0).getByTitle("Run cell").click();
    await expect(cell(page, 0).locator('[data-output="stream"]').textContent({ timeout: 30_000 })).resolves.toBe(
      "ran\n",
    );
    await expect(cell(page, 0).getByTestId("gutter").textContent()).resolves.toBe("[1]");
  },
  SCENARIO_MS,
);

test(
  "a kernel that a restart cannot bring back shows dead, with the reason",
  async () => {
    const folder = folderWith({ "wrapped.ipynb": notebookText([{ cell_type: "code", source: "print('ran')" }]) });
    // A kernel started through a script, which is gone by the time of the restart.
    const script = join(folder, "start-kernel");
    writeFileSync(script, '#!/bin/sh\nexec /usr/bin/python3 -m ipykernel_launcher -f "$1"\n', { mode: 0o755 });
    const page = await openNotebook(folder, "wrapped.ipynb");
    const specDir = join(session!.home, ".local/share/jupyter/kernels/wrapped");
    mkdirSync(specDir, { recursive: true });
    writeFileSync(
      join(specDir, "kernel.json"),
      JSON.stringify({ argv: [script, "{connection_file}"], display_name: "Wrapped Kernel", language: "python" }),
    );
    await page.getByRole("button", { name: "Select kernel" }).click();
    await page.getByTestId("kernel-offer").filter({ hasText: "Wrapped Kernel" }).click({ timeout: 60_000 });
    await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 90_000 });
    rmSync(script);

    await page.getByRole("button", { name: "Kernel Actions" }).click();
    await page.getByRole("menuitem", { name: "Restart & Clear" }).click();
    await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 60_000 });
    await expect.poll(() => page.getByTestId("kernel-badge").textContent(), { timeout: 10_000 }).toBe("Dead");
    for (const id of ["kernel-label", "kernel-badge"])
      await expect(page.getByTestId(id).getAttribute("title")).resolves.toContain(script);
  },
  SCENARIO_MS,
);

/** Registers a kernel under the session's Jupyter data folder, as a user's kernelspec. */
function addKernelspec(folderName: string, displayName: string, argv: string[]) {
  const specDir = join(session!.home, ".local/share/jupyter/kernels", folderName);
  mkdirSync(specDir, { recursive: true });
  writeFileSync(join(specDir, "kernel.json"), JSON.stringify({ argv, display_name: displayName, language: "python" }));
}

/** A kernel that a shell script starts, its connection file given as $0. */
const scripted = (script: string) => ["/bin/sh", "-c", script, "{connection_file}"];

async function chooseKernel(page: Page, offer: string) {
  await page.getByRole("button", { name: "Select kernel" }).click();
  await page.getByTestId("kernel-offer").filter({ hasText: offer }).first().click({ timeout: 60_000 });
}

/** The process id a cell printed first. */
async function printedPid(page: Page, i: number): Promise<number> {
  const stream = cell(page, i).locator('[data-output="stream"]').first();
  await stream.waitFor({ timeout: 60_000 });
  return Number((await stream.textContent())!.trim().split(/\s/)[0]);
}

// Each case brings the first kernel to its state and gives the processes it runs.
const kernelStates: Record<string, [string, string, (page: Page) => Promise<number[]>]> = {
  "is dead": [
    "First Kernel",
    "import os\nprint(os.getpid(), flush=True)\nos._exit(1)",
    async (page) => {
      await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 90_000 });
      await cell(page, 0).getByTitle("Run cell").click();
      await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });
      return [];
    },
  ],
  "still starts": [
    "Slow Kernel",
    "1",
    async (page) => {
      await expect(page.getByTestId("kernel-status").getAttribute("data-status")).resolves.toBe("starting");
      // The shell that runs the kernel's start, and its sleep.
      await expect.poll(() => descendants(session!.pid, "sleep").length, { timeout: 30_000 }).toBe(2);
      return descendants(session!.pid, "sleep");
    },
  ],
  "runs a cell": [
    "First Kernel",
    "import os, time\nprint(os.getpid(), flush=True)\ntime.sleep(600)",
    async (page) => {
      await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 90_000 });
      await cell(page, 0).getByTitle("Run cell").click();
      const pid = await printedPid(page, 0);
      await cell(page, 0).getByTestId("cell-running").waitFor();
      return [pid];
    },
  ],
};

/** The swap notebook opened with the first kernel brought to `state`; the processes it runs. */
async function notebookWhoseKernel(state: string): Promise<{ page: Page; first: string; old: number[] }> {
  const [first, code, bring] = kernelStates[state];
  const folder = folderWith({
    "swap.ipynb": notebookText([
      { cell_type: "code", source: code },
      { cell_type: "code", source: "print('ran')" },
    ]),
  });
  const page = await openNotebook(folder, "swap.ipynb");
  addKernelspec("first", "First Kernel", scripted('exec /usr/bin/python3 -m ipykernel_launcher -f "$0"'));
  addKernelspec("slow", "Slow Kernel", scripted('sleep 30; exec /usr/bin/python3 -m ipykernel_launcher -f "$0"'));
  await chooseKernel(page, first);
  return { page, first, old: await bring(page) };
}

test(
  "another kernel chosen while the notebook's kernel is dead takes its place",
  async () => {
    const { page, first } = await notebookWhoseKernel("is dead");
    await chooseKernel(page, "/usr/bin/python3");
    await page.locator('[data-testid=kernel-status][data-status="idle"]').waitFor({ timeout: 90_000 });
    await expect(page.getByTestId("kernel-label").textContent()).resolves.not.toBe(first);
    await cell(page, 1).getByTitle("Run cell").click();
    await expect(cell(page, 1).locator('[data-output="stream"]').textContent({ timeout: 30_000 })).resolves.toBe(
      "ran\n",
    );
    expect(descendants(session!.pid, "ipykernel_launcher")).toHaveLength(1);
  },
  SCENARIO_MS,
);

test.each(["still starts", "runs a cell"])(
  "another kernel chosen while the notebook's kernel %s changes nothing",
  async (state) => {
    const { page, old } = await notebookWhoseKernel(state);
    const shown = async () => [
      await page.getByTestId("kernel-label").textContent(),
      await page.getByTestId("kernel-status").getAttribute("data-status"),
    ];
    const before = await shown();
    await chooseKernel(page, "/usr/bin/python3");
    // The choice is over once the picker has closed; the notebook keeps the kernel it had.
    await page.getByTestId("kernel-offer").first().waitFor({ state: "detached" });
    await expect(shown()).resolves.toEqual(before);
    expect(old.filter((pid) => existsSync(`/proc/${pid}`))).toEqual(old);
    expect(descendants(session!.pid, "ipykernel_launcher").length).toBeLessThanOrEqual(1);
  },
  SCENARIO_MS,
);

test.each<[string, (page: Page, pid: number) => Promise<void>, string]>([
  [
    "killed from outside",
    async (page, pid) => {
      process.kill(pid, "SIGKILL");
      await page.locator('[data-testid=kernel-status][data-status="dead"]').waitFor({ timeout: 30_000 });
    },
    "Kernel died",
  ],
  // The restart clears the outputs, not the mark of the run it cut short.
  [
    "restarted",
    async (page) => {
      await page.getByRole("button", { name: "Kernel Actions" }).click();
      await page.getByRole("menuitem", { name: "Restart & Clear" }).click();
    },
    "Kernel restarted",
  ],
])(
  "a kernel %s while a cell runs marks that cell failed with why, and the queued ones no longer queued",
  async (_how, end, why) => {
    const { page } = await openWithKernel("killed.ipynb", () => [
      { cell_type: "code", source: "import os, time\nprint(os.getpid(), flush=True)\ntime.sleep(600)" },
      { cell_type: "code", source: "print('never')" },
    ]);
    await runAll(page);
    const pid = await printedPid(page, 0);
    await cell(page, 1).getByTestId("cell-queued").waitFor();
    await end(page, pid);
    const mark = cell(page, 0).getByTestId("cell-duration");
    await expect(mark.textContent({ timeout: 10_000 })).resolves.toContain(why);
    await expect(mark.getAttribute("title")).resolves.toBe(why);
    for (const id of ["cell-running", "cell-queued", "cell-duration"])
      await expect(cell(page, 1).getByTestId(id).count()).resolves.toBe(0);
    await expect(cell(page, 1).getByTitle("Run cell").count()).resolves.toBe(1);
  },
  SCENARIO_MS,
);

test(
  "a kernel that ends as it starts shows what it wrote last on its standard error",
  async () => {
    const page = await openNotebook(
      folderWith({ "broken.ipynb": notebookText([{ cell_type: "code", source: "1" }]) }),
      "broken.ipynb",
    );
    addKernelspec(
      "broken",
      "Broken Kernel",
      scripted("echo \"ModuleNotFoundError: No module named 'ipykernel'\" >&2; exit 1"),
    );
    await chooseKernel(page, "Broken Kernel");
    const label = page.getByTestId("kernel-label");
    await expect.poll(() => label.textContent(), { timeout: 30_000 }).toBe("Kernel failed to start");
    await expect(label.getAttribute("title")).resolves.toContain("No module named 'ipykernel'");
  },
  SCENARIO_MS,
);

test("a link in an output or a Markdown cell that the opener refuses says why nothing opened", async () => {
  const html = '<a href="figures/plot.html">plot</a>';
  const text = JSON.stringify({
    cells: [
      {
        cell_type: "code",
        id: "o",
        source: "",
        metadata: {},
        execution_count: 1,
        outputs: [{ output_type: "display_data", data: { "text/html": html, "text/plain": "plot" }, metadata: {} }],
      },
      { cell_type: "markdown", id: "m", source: "See [the data](data/missing.csv).", metadata: {} },
    ],
    metadata: {},
    nbformat: 4,
    nbformat_minor: 5,
  });
  const page = await openNotebook(folderWith({ "links.ipynb": text }), "links.ipynb");
  await cell(page, 0).locator(".notebook-html-output").getByRole("link", { name: "plot" }).click();
  await page.getByText("Couldn't open figures/plot.html").waitFor();
  await page.getByText("Not allowed to open url figures/plot.html").waitFor();
  await page.getByRole("link", { name: "the data" }).click();
  await page.getByText("Couldn't open data/missing.csv").waitFor();
});

test("a relative link in an output opens the file beside the notebook in a tab, as a Markdown cell's does", async () => {
  // The notebook stands in a folder of the open folder: its links are read from there.
  const folder = folderWith({ "top.md": "Top.\n" });
  const files = {
    "data/report.html": "<p>report</p>\n",
    "other.ipynb": notebookText([{ cell_type: "code", source: "2" }]),
    "notes.md": "Notes here.\n",
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, "nb", name)), { recursive: true });
    writeFileSync(join(folder, "nb", name), text);
  }
  const html = ["data/report.html", "other.ipynb#part", "../top.md", "lost.md", "https://example.com/x"]
    .map((href) => `<a href="${href}">${href}</a>`)
    .join(" ");
  const outputs = [
    { output_type: "display_data", data: { "text/html": html, "text/plain": "links" }, metadata: {} },
    {
      output_type: "display_data",
      data: { "text/markdown": "[the notes](notes.md)", "text/plain": "notes" },
      metadata: {},
    },
  ];
  writeFileSync(join(folder, "nb", "links.ipynb"), notebookText([{ cell_type: "code", source: "", outputs }]));
  session = await startReported({ dialogs: [folder] }, "output-links");
  const { page } = session;
  await openFolder(session);
  await page.getByRole("treeitem", { name: "nb" }).click();
  await page.getByRole("treeitem", { name: "links.ipynb" }).click();
  await page.getByTestId("notebook-view").waitFor();
  const opened = await watchOpener(page);

  const shown = cell(page, 0).locator(".notebook-html-output");
  for (const [link, tab] of [
    [shown.getByRole("link", { name: "data/report.html" }), "report.html"],
    [shown.getByRole("link", { name: "other.ipynb#part" }), "other.ipynb"],
    [shown.getByRole("link", { name: "../top.md" }), "top.md"],
    [cell(page, 0).getByRole("link", { name: "the notes" }), "notes.md"],
  ] as const) {
    await page.getByRole("tab", { name: /links\.ipynb/ }).click();
    await link.click();
    await page.getByRole("tab", { name: new RegExp(tab.replace(".", "\\.")) }).waitFor();
  }
  await page.getByRole("tab", { name: /links\.ipynb/ }).click();
  // A name of no file goes to the opener as a Markdown cell's does, which says why it opened nothing.
  await shown.getByRole("link", { name: "lost.md" }).click();
  await page.getByText("Couldn't open lost.md").waitFor();
  await shown.getByRole("link", { name: "https://example.com/x" }).click();
  await expect.poll(async () => (await opened()).length, { timeout: 30_000 }).toBe(2);
  const sent = await opened();
  expect(sent[0]).toContain(JSON.stringify("lost.md"));
  expect(sent[1]).toContain(JSON.stringify("https://example.com/x"));
});

test("a link to a folder, in an output, a Markdown cell or a Markdown file, shows the folder in the files tree and opens no tab", async () => {
  const folder = folderWith({});
  mkdirSync(join(folder, "nb", "data"), { recursive: true });
  writeFileSync(join(folder, "nb", "data", "report.csv"), "a\n1\n");
  writeFileSync(join(folder, "nb", "notes.md"), "See [the folder](data/).\n");
  const outputs = [
    { output_type: "display_data", data: { "text/html": '<a href="data/">html</a>', "text/plain": "" }, metadata: {} },
    { output_type: "display_data", data: { "text/markdown": "[markdown](data)", "text/plain": "" }, metadata: {} },
  ];
  writeFileSync(
    join(folder, "nb", "links.ipynb"),
    notebookText([
      { cell_type: "code", source: "", outputs },
      { cell_type: "markdown", source: "In [a cell](data/) too." },
    ]),
  );
  session = await startReported({ dialogs: [folder] }, "folder-links");
  const { page } = session;
  await openFolder(session);
  const row = (name: string) => page.getByRole("treeitem", { name, exact: true });
  await row("nb").click();
  await row("notes.md").click();
  await row("links.ipynb").click();
  await page.getByTestId("notebook-view").waitFor();
  const tabs = () => page.getByRole("tab").allTextContents();
  const before = await tabs();
  const state = async (name: string) => ({
    expanded: await row(name).getAttribute("aria-expanded"),
    selected: await row(name).getAttribute("aria-selected"),
  });

  const notebook = page.getByTestId("notebook-view");
  for (const [tab, link] of [
    ["links.ipynb", cell(page, 0).locator(".notebook-html-output").getByRole("link", { name: "html" })],
    ["links.ipynb", cell(page, 0).getByRole("link", { name: "markdown" })],
    ["links.ipynb", notebook.getByRole("link", { name: "a cell" })],
    ["notes.md", page.getByRole("link", { name: "the folder" })],
  ] as const) {
    await page.getByRole("tab", { name: tab }).click();
    // The notebook's folder closed, and selected: the folder the link names is nowhere in view.
    await row("nb").click();
    await expect.poll(() => state("nb")).toEqual({ expanded: "false", selected: "true" });
    await link.click();
    await expect.poll(() => state("data")).toEqual({ expanded: "true", selected: "true" });
    await expect.poll(() => state("nb")).toEqual({ expanded: "true", selected: "false" });
    await row("report.csv").waitFor();
    expect(await tabs()).toEqual(before);
  }
  // With the side bar hidden, the link draws it again to show the folder.
  await page.getByRole("tab", { name: "links.ipynb" }).click();
  await row("nb").click();
  await expect.poll(() => state("nb")).toEqual({ expanded: "false", selected: "true" });
  await page.keyboard.press("Control+Shift+B");
  await page.getByRole("tree").waitFor({ state: "detached" });
  await notebook.getByRole("link", { name: "a cell" }).click();
  await expect.poll(() => state("data")).toEqual({ expanded: "true", selected: "true" });
  expect(await tabs()).toEqual(before);
  expect(session.pageErrors).toEqual([]);
});

test(
  "a hostile notebook runs no script, does not navigate and reads no file",
  async () => {
    const html =
      '<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2"><a id=out href="https://example.com/">away</a>' +
      '<form action="https://example.com/steal"><button id=go>go</button></form>';
    const vega = {
      $schema: "https://vega.github.io/schema/vega-lite/v5.json",
      data: { url: "file:///etc/passwd", format: { type: "csv" } },
      mark: "bar",
    };
    const text = JSON.stringify({
      cells: [
        {
          cell_type: "code",
          id: "h",
          source: "",
          metadata: {},
          execution_count: 1,
          outputs: [{ output_type: "display_data", data: { "text/html": html, "text/plain": "x" }, metadata: {} }],
        },
        {
          cell_type: "code",
          id: "v",
          source: "",
          metadata: {},
          execution_count: 2,
          outputs: [{ output_type: "display_data", data: { "application/vnd.vegalite.v5+json": vega }, metadata: {} }],
        },
        { cell_type: "markdown", id: "m", source: "[link](https://example.com/md)", metadata: {} },
      ],
      metadata: {},
      nbformat: 4,
      nbformat_minor: 5,
    });
    const page = await openNotebook(folderWith({ "hostile.ipynb": text }), "hostile.ipynb");
    const url = page.url();
    const opened = await watchOpener(page);
    const host = cell(page, 0).locator(".notebook-html-output");
    await host.waitFor();
    await host.locator("#go").click();
    await page.getByRole("link", { name: "link" }).click();
    await host.locator("#out").click();
    const vegaOutput = cell(page, 1).locator('[data-output="vega"]');
    await expect.poll(() => vegaOutput.textContent(), { timeout: 30_000 }).toMatch(/^Vega render error: /);
    // The last click's link reached the opener, so every click before it has been handled.
    await expect.poll(async () => (await opened()).join(), { timeout: 30_000 }).toContain('"https://example.com/"');
    await expect(page.evaluate(() => (window as unknown as { __leaving: boolean }).__leaving)).resolves.toBe(false);
    expect(session!.blockedRequests.filter((u) => u.includes("example.com"))).toEqual([]);
    expect(page.url()).toBe(url);
    await expect(page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).resolves.toBeUndefined();
    await expect(host.evaluate((el) => el.shadowRoot!.querySelectorAll("script, [onerror]").length)).resolves.toBe(0);
  },
  SCENARIO_MS,
);

test("a style in an output or a Markdown cell stays in it: the page keeps its look, an HTML output its colours", async () => {
  const restyle = (rule: string) => `<style>${rule}</style>`;
  // What a style that reached the page would change, and to what.
  const takeover =
    "body{background:rgb(255, 0, 0) !important;color:rgb(0, 255, 0) !important} *{font-size:41px !important}";
  const takenOver = ["rgb(255, 0, 0)", "rgb(0, 255, 0)", "41px"];
  const display = (data: Record<string, string>) => ({ output_type: "display_data", data, metadata: {} });
  const text = notebookText([
    {
      cell_type: "code",
      source: "",
      id: "styled",
      // A styled table as a data-frame library writes it: its style element comes first.
      outputs: [
        display({
          "text/html": `${restyle("#T_1 td{color:rgb(0, 0, 255)}")}<table id="T_1"><tr><td>blue</td></tr></table>`,
        }),
      ],
    },
    {
      cell_type: "code",
      source: "",
      id: "md",
      outputs: [
        display({ "text/markdown": `Some text\n\n${restyle(takeover)}\n` }),
        display({
          "text/markdown": `<svg width="9" height="9">${restyle(takeover)}<rect width="9" height="9"/></svg>`,
        }),
      ],
    },
    { cell_type: "markdown", source: `A cell\n\n${restyle(takeover)}\n\nend`, id: "cell" },
  ]);
  const page = await openNotebook(folderWith({ "styles.ipynb": text }), "styles.ipynb");
  const look = () =>
    page.evaluate(() => {
      const body = getComputedStyle(document.body);
      const item = getComputedStyle(document.querySelector('[role="treeitem"]')!);
      return [body.backgroundColor, body.color, item.fontSize];
    });
  const table = cell(page, 0).locator(".notebook-html-output");
  await expect
    .poll(() => table.evaluate((el) => getComputedStyle(el.shadowRoot!.querySelector("td")!).color))
    .toBe("rgb(0, 0, 255)");
  await cell(page, 1).locator(".prose").nth(1).locator("svg rect").waitFor();
  await page.getByTestId("markdown-cell").getByText("end").waitFor();
  const shown = await look();
  shown.forEach((value, i) => expect(value).not.toBe(takenOver[i]));
});

test("keys typed into a field of an HTML output stay in the field: no cell is deleted, cut or added", async () => {
  const form = '<input id="line" type="text"><textarea id="lines"></textarea>';
  const text = notebookText([
    { cell_type: "code", source: "a = 1", id: "first" },
    {
      cell_type: "code",
      source: "b = 2",
      id: "form",
      outputs: [{ output_type: "display_data", data: { "text/html": form }, metadata: {} }],
    },
    { cell_type: "code", source: "c = 3", id: "last" },
  ]);
  const page = await openNotebook(folderWith({ "form.ipynb": text }), "form.ipynb");
  const output = cell(page, 1).locator(".notebook-html-output");
  const sources = () => page.getByTestId("code-cell").locator(".cm-content").allTextContents();
  await expect.poll(sources).toEqual(["a = 1", "b = 2", "c = 3"]);
  // The notebook's own command keys: delete (d d), cut (x), paste (v), add above and below (a, b), undo (z).
  for (const field of ["#line", "#lines"]) {
    await output.locator(field).click();
    await page.keyboard.type("ddxvabz");
    await expect(output.locator(field).inputValue()).resolves.toBe("ddxvabz");
  }
  await expect(sources()).resolves.toEqual(["a = 1", "b = 2", "c = 3"]);
});

test("every kind of link in an HTML or Markdown output goes to the opener, and the page stays", async () => {
  const square = (fill: string) => `<rect width="80" height="30" fill="${fill}"/>`;
  // The link kinds, each in an element of its own that the click aims at.
  const links: Array<{ name: string; html: string; url: string }> = [
    { name: "anchor", html: '<a id="anchor" href="https://example.com/anchor">anchor</a>', url: "anchor" },
    {
      name: "SVG link",
      html: `<svg width="80" height="30"><a id="svg" href="https://example.com/svg">${square("blue")}</a></svg>`,
      url: "svg",
    },
    {
      name: "SVG link with xlink:href",
      html: `<svg width="80" height="30" xmlns:xlink="http://www.w3.org/1999/xlink"><a id="xlink" xlink:href="https://example.com/xlink">${square("green")}</a></svg>`,
      url: "xlink",
    },
    {
      name: "image-map area",
      html:
        '<map name="m"><area id="area" shape="rect" coords="0,0,80,30" href="https://example.com/area" alt="area"></map>' +
        `<img id="mapped" usemap="#m" width="80" height="30" src="data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="80" height="30">${square("red")}</svg>`)}">`,
      url: "area",
    },
  ];
  const output = (mime: string, html: string) => ({
    output_type: "display_data",
    data: { [mime]: html },
    metadata: {},
  });
  const text = notebookText(
    ["text/html", "text/markdown"].map((mime, i) => ({
      cell_type: "code",
      source: "",
      id: `c${i}`,
      outputs: links.map((l) => output(mime, l.html)),
    })),
  );
  const page = await openNotebook(folderWith({ "links.ipynb": text }), "links.ipynb");
  const url = page.url();
  const opened = await watchOpener(page);
  const clicks = [
    ...links.map((l, i) => ({ ...l, at: cell(page, 0).locator(".notebook-html-output").nth(i) })),
    ...links.map((l, i) => ({ ...l, at: cell(page, 1).locator(".prose").nth(i) })),
  ];
  for (const [n, link] of clicks.entries()) {
    const target = link.name === "image-map area" ? link.at.locator("#mapped") : link.at.locator(`#${link.url}`);
    await target.click({ position: { x: 10, y: 10 } });
    await expect
      .poll(async () => (await opened()).length, { message: `${link.name} reached the opener`, timeout: 30_000 })
      .toBe(n + 1);
    expect((await opened())[n]).toContain(`"https://example.com/${link.url}"`);
    await expect(page.evaluate(() => (window as unknown as { __leaving: boolean }).__leaving)).resolves.toBe(false);
  }
  expect(page.url()).toBe(url);
  expect(session!.blockedRequests.filter((u) => u.includes("example.com"))).toEqual([]);
});

test(
  "a notebook of many cells with long outputs opens whole: its first and last cells show their printed text",
  async () => {
    const cells = 150;
    const printed = (c: number) => Array.from({ length: 1000 }, (_, i) => `cell ${c} line ${i} ${"-".repeat(40)}\n`);
    const folder = folderWith({
      "long.ipynb": notebookText(
        Array.from({ length: cells }, (_, c) => ({
          cell_type: "code" as const,
          source: `print(${c})`,
          outputs: [{ output_type: "stream", name: "stdout", text: printed(c) }],
        })),
      ),
    });
    const page = await openNotebook(folder, "long.ipynb");
    await expect.poll(() => page.getByTestId("code-cell").count()).toBe(cells);
    const shown = async (c: number) => {
      // Outputs are drawn once their cell comes near the view.
      await cell(page, c).scrollIntoViewIfNeeded();
      const stream = cell(page, c).locator('[data-output="stream"]');
      await stream.scrollIntoViewIfNeeded({ timeout: 30_000 });
      return stream.evaluate((el) => el.textContent);
    };
    for (const c of [0, cells - 1]) expect(await shown(c)).toBe(printed(c).join(""));
  },
  SCENARIO_MS,
);

test("cells coming into view add no style rules: every cell editor shares one style", async () => {
  const cells = 60;
  const folder = folderWith({
    "many.ipynb": notebookText(
      Array.from({ length: cells }, (_, c) => ({ cell_type: "code" as const, source: `x${c} = ${c}` })),
    ),
  });
  const page = await openNotebook(folder, "many.ipynb");
  const editors = page.locator('[data-testid="code-cell"] .cm-editor');
  await editors.first().waitFor();
  // Every rule the page's style sheets hold, constructed or in elements.
  const rules = () =>
    page.evaluate(() =>
      [...document.styleSheets, ...document.adoptedStyleSheets].reduce((n, sheet) => n + sheet.cssRules.length, 0),
    );
  const before = { editors: await editors.count(), rules: await rules() };
  await cell(page, cells - 1).scrollIntoViewIfNeeded();
  await cell(page, cells - 1)
    .locator(".cm-editor")
    .waitFor();
  expect(await editors.count()).toBeGreaterThan(before.editors);
  expect(await rules()).toBe(before.rules);
});
