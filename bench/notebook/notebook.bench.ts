/**
 * The notebook in headless Chromium. Opening a 500-cell notebook (300 Markdown, 200 code with
 * outputs) until every cell in view is painted, side by side with Debian's jupyter-notebook in the same
 * browser; the input latency of typing in one cell while another prints 20,000 flushed lines; and the
 * main-thread time of each update of a widget slider dragged through 100 values; and the task that
 * draws a change of the kernel status badge.
 * Prints medians and percentiles; asserts nothing.
 */
import { test } from "vitest";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Page } from "playwright-core";
import { chromiumPath, pickKernel, startZarvo, treeItem, type Session } from "../../frontend/e2e/harness";
import { installRenderProbe, takeDrawn, type Drawn } from "../../frontend/e2e/renderProbe";
import { markedTasks, startJsProfile, startSocketCount, startTrace, updateWindows } from "./mainThread";

const RUNS = Number(process.env.RUNS ?? 5);
const CELLS = 500;
const here = dirname(fileURLToPath(import.meta.url));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

/** How often each component was drawn, most first: its element as the render probe names it, "new" when mounted. */
function drawnCounts(drawn: Drawn[]): string {
  const counts = new Map<string, number>();
  for (const d of drawn) {
    const key = `${d.element}${d.mount ? " new" : ""}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts]
    .sort((a, b) => b[1] - a[1])
    .map(([key, n]) => `${key} ${n}`)
    .join(", ");
}

function benchNotebook(dir: string): string {
  const path = join(dir, "bench.ipynb");
  execFileSync("/usr/bin/python3", [join(here, "make_notebook.py"), path, String(CELLS)]);
  return path;
}

/** A Python 3 notebook of code cells, as the host reads it from disk. */
function codeNotebook(cells: { id: string; source: string }[]): string {
  return JSON.stringify({
    cells: cells.map((c) => ({ cell_type: "code", ...c, metadata: {}, outputs: [], execution_count: null })),
    metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" } },
    nbformat: 4,
    nbformat_minor: 5,
  });
}

/** The application on a fresh workspace holding notebook `name`, which is opened with its kernel picked. */
async function openWithKernel(name: string, notebook: string): Promise<Session> {
  const session = await startZarvo({ dialogs: ({ workspace }) => [workspace], files: { [name]: notebook } });
  try {
    await session.page.getByRole("button", { name: "Open folder", exact: true }).click();
    await treeItem(session, name).click();
    await pickKernel(session.page);
    return session;
  } catch (error) {
    await session.close();
    throw error;
  }
}

type PaintWatch = readonly [scroll: string, cells: string, painted: string, count: number];

/**
 * Runs in the page: checks every frame until at least `count` cells exist and every cell element that
 * intersects the scroll area passes `painted`, then keeps the time of the following frame in
 * `window.__painted`.
 */
function watchPaint([scroll, cells, painted, count]: PaintWatch) {
  const w = window as unknown as { __painted?: number };
  delete w.__painted;
  const isPainted = new Function("cell", painted) as (cell: Element) => boolean;
  const done = () => {
    const area = document.querySelector(scroll);
    if (!area || area.querySelectorAll(cells).length < count) return false;
    const view = area.getBoundingClientRect();
    const inView = [...area.querySelectorAll(cells)].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && r.height > 0;
    });
    return (
      inView.length > 0 && inView.every(isPainted) && [...area.querySelectorAll("img")].every((img) => img.complete)
    );
  };
  const frame = () =>
    done() ? requestAnimationFrame(() => (w.__painted = performance.now())) : requestAnimationFrame(frame);
  requestAnimationFrame(frame);
}

async function paintedAt(page: Page, cells: string): Promise<number> {
  try {
    const handle = await page.waitForFunction(() => (window as unknown as { __painted?: number }).__painted, null, {
      timeout: 400_000,
      polling: 50,
    });
    return (await handle.jsonValue()) as number;
  } catch (error) {
    const count = await page.evaluate((cells) => document.querySelectorAll(cells).length, cells).catch(() => -1);
    throw new Error(`no painted view (${count} cells built): ${error}`);
  }
}

// Ours: from the click on the file in the tree to the painted view.
const OUR_CELL_PAINTED = `
  if (cell.querySelector('[data-testid="markdown-cell"]')) return (cell.querySelector(".ProseMirror")?.textContent ?? "").length > 0;
  if (!cell.querySelector(".cm-content")) return false;
  const outputs = cell.querySelector(".notebook-outputs");
  return !outputs || !!outputs.querySelector("[data-output]");
`;

async function openOurs(dir: string): Promise<number[]> {
  const session = await startZarvo({ dialogs: Array.from({ length: RUNS + 2 }, () => dir) });
  try {
    const { page } = session;
    const times: number[] = [];
    for (let run = 0; run <= RUNS; run++) {
      await page.reload();
      const item = treeItem(session, "bench.ipynb");
      const folder = page.getByRole("button", { name: "Open folder", exact: true });
      await item.or(folder).first().waitFor();
      if (await folder.isVisible()) await folder.click();
      await item.waitFor();
      await page.evaluate(watchPaint, [
        '[data-testid="notebook-view"] [data-notebook-scroll]',
        "[data-cell-index]",
        OUR_CELL_PAINTED,
        1,
      ] as const);
      await page.evaluate(() => {
        const w = window as unknown as { __clicked?: number };
        document.addEventListener("click", (e) => (w.__clicked ??= e.timeStamp), { capture: true, once: true });
      });
      await item.click();
      const end = await paintedAt(page, "[data-cell-index]");
      const start = await page.evaluate(() => (window as unknown as { __clicked: number }).__clicked);
      await page.evaluate(() => delete (window as unknown as { __clicked?: number }).__clicked);
      if (run > 0) times.push(end - start);
    }
    return times;
  } finally {
    await session.close();
  }
}

// jupyter-notebook: from the navigation to the notebook's page (how it opens a notebook) to the
// painted view, with every cell of the notebook built.
const THEIR_CELL_PAINTED = `
  if (cell.classList.contains("text_cell")) return (cell.querySelector(".rendered_html")?.textContent ?? "").length > 0;
  return !!cell.querySelector(".CodeMirror-code") && (!cell.querySelector(".output_area") || !!cell.querySelector(".output_subarea"));
`;

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function openTheirs(dir: string): Promise<number[] | string> {
  const jupyter = "/usr/bin/jupyter-notebook";
  const scratch = mkdtempSync(join(tmpdir(), "bench-jupyter-"));
  const home = join(scratch, "home");
  mkdirSync(home);
  const port = await freePort();
  const token = "bench" + process.pid;
  const env = {
    PATH: "/usr/local/bin:/usr/bin:/bin",
    HOME: home,
    JUPYTER_CONFIG_DIR: join(home, "config"),
    JUPYTER_DATA_DIR: join(home, "data"),
    JUPYTER_RUNTIME_DIR: join(home, "runtime"),
    LANG: "C.UTF-8",
  };
  const server = spawn(
    jupyter,
    [
      "--no-browser",
      "--ip=127.0.0.1",
      `--port=${port}`,
      "--port-retries=0",
      "--allow-root",
      `--NotebookApp.token=${token}`,
      `--notebook-dir=${dir}`,
    ],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  server.stderr!.on("data", (b: Buffer) => (log += b.toString()));
  const base = `http://127.0.0.1:${port}`;
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  try {
    for (let tries = 0; ; tries++) {
      const ok = await fetch(`${base}/api/status?token=${token}`).then(
        (r) => r.ok,
        () => false,
      );
      if (ok) break;
      if (tries > 300 || server.exitCode !== null) return `jupyter-notebook did not start: ${log.slice(-500)}`;
      await new Promise((r) => setTimeout(r, 100));
    }
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    await page.goto(`${base}/tree?token=${token}`, { waitUntil: "commit" });
    await page.addInitScript(watchPaint, ["#site", "#notebook-container > .cell", THEIR_CELL_PAINTED, CELLS] as const);
    const times: number[] = [];
    for (let run = 0; run <= RUNS; run++) {
      // Its page keeps loading optional scripts long after the notebook shows; the paint is what counts.
      await page.goto(`${base}/notebooks/bench.ipynb`, { waitUntil: "commit" });
      const end = await paintedAt(page, "#notebook-container > .cell");
      if (run > 0) times.push(end);
    }
    return times;
  } finally {
    await browser.close();
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode !== null ? r(null) : server.once("exit", r)));
    rmSync(scratch, { recursive: true, force: true });
  }
}

test("opening a 500-cell notebook until the cells in view are painted", async () => {
  const dir = mkdtempSync(join(tmpdir(), "bench-notebook-"));
  try {
    benchNotebook(dir);
    // SIDES=ours or SIDES=theirs measures one side alone.
    const sides = process.env.SIDES ?? "ours,theirs";
    const ours = sides.includes("ours") ? await openOurs(dir) : null;
    if (ours)
      console.log(
        `open ${CELLS} cells, zarvo: median ${median(ours).toFixed(0)} ms (${ours.map((t) => t.toFixed(0)).join(", ")})`,
      );
    const theirs = sides.includes("theirs") ? await openTheirs(dir) : null;
    if (typeof theirs === "string") return console.log(`open, jupyter-notebook: not measured: ${theirs}`);
    if (theirs)
      console.log(
        `open ${CELLS} cells, jupyter-notebook: median ${median(theirs).toFixed(0)} ms (${theirs.map((t) => t.toFixed(0)).join(", ")})`,
      );
    if (ours && theirs)
      console.log(
        `open ratio (zarvo / jupyter-notebook): ${(median(ours) / median(theirs)).toFixed(2)} (target <= 0.5)`,
      );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}, 1_800_000);

test("input latency while a cell prints 20,000 flushed lines", async () => {
  const session = await openWithKernel(
    "flood.ipynb",
    codeNotebook([
      { id: "typing", source: "" },
      { id: "flood", source: "for i in range(20000):\n    print(i, flush=True)" },
    ]),
  );
  try {
    const { page } = session;
    const typing = page.getByTestId("code-cell").nth(0);
    const flood = page.getByTestId("code-cell").nth(1);
    await typing.locator(".cm-content").click();
    // Latency of one key: from the input event's time stamp to the frame after it was handled.
    await page.evaluate(() => {
      const w = window as unknown as { __latencies: number[] };
      w.__latencies = [];
      document.addEventListener(
        "keydown",
        (e) => {
          const at = e.timeStamp;
          requestAnimationFrame(() => setTimeout(() => w.__latencies.push(performance.now() - at)));
        },
        { capture: true },
      );
    });
    const started = Date.now();
    await flood.getByTitle("Run cell").click();
    await flood.locator('[data-output="stream"]').first().waitFor({ timeout: 30_000 });
    await typing.locator(".cm-content").click();
    await page.evaluate(() => ((window as unknown as { __latencies: number[] }).__latencies.length = 0));
    let keys = 0;
    while ((await flood.getByTestId("cell-duration").count()) === 0 && keys < 5000) {
      await page.keyboard.type(keys % 40 === 39 ? "\n" : "x", { delay: 0 });
      keys++;
      await new Promise((r) => setTimeout(r, 20));
    }
    await flood.getByTestId("cell-duration").waitFor({ timeout: 180_000 });
    // The last outputs are drawn a little after the run ends.
    const drawnLines = () =>
      flood.locator('[data-output="stream"]').evaluateAll(
        (els) =>
          els
            .map((e) => e.textContent)
            .join("")
            .split("\n").length - 1,
      );
    for (let tries = 0; (await drawnLines()) < 20_000 && tries < 600; tries++)
      await new Promise((r) => setTimeout(r, 100));
    const latencies = await page.evaluate(() => (window as unknown as { __latencies: number[] }).__latencies);
    const lines = await flood.locator('[data-output="stream"]').count();
    console.log(
      `flood: ${lines} stream outputs in ${((Date.now() - started) / 1000).toFixed(1)} s; ${latencies.length} keys typed meanwhile`,
    );
    if (latencies.length)
      console.log(
        `input latency during the flood: median ${median(latencies).toFixed(1)} ms, p95 ${percentile(latencies, 95).toFixed(1)} ms, max ${Math.max(...latencies).toFixed(1)} ms (target p95 < 50)`,
      );
  } finally {
    await session.close();
  }
}, 1_800_000);

test("a widget slider dragged across its range, echoed by the kernel into a label", async () => {
  const widgetModule = join(here, "..", "..", "tests", "widgets");
  const code = (lines: string[]) => lines.join("\n");
  const notebook = codeNotebook([
    {
      id: "setup",
      source: code([
        "import sys",
        "sys.dont_write_bytecode = True",
        `sys.path.insert(0, ${JSON.stringify(widgetModule)})`,
        "import testwidgets as w",
      ]),
    },
    {
      id: "slider",
      source: code([
        's = w.Widget("IntSliderModel", value=0, min=0, max=100, step=1, description="S")',
        'label = w.Widget("LabelModel", value="0")',
        "seen = []",
        "def echo(widget, changed):",
        '    if "value" in changed:',
        '        seen.append(changed["value"])',
        '        label.update(value=str(changed["value"]))',
        "s.observers.append(echo)",
        "display(s, label)",
      ]),
    },
    {
      id: "check",
      source: 'print("in order" if seen == list(range(1, 101)) else f"out of order: {seen}")',
    },
  ]);
  for (let run = 0; run < RUNS; run++) {
    const session = await startZarvo({
      dialogs: ({ workspace }) => [workspace],
      files: { "slider.ipynb": notebook },
    });
    try {
      const { page } = session;
      if (process.env.TRACE_BREAKDOWN) {
        await installRenderProbe(page);
        await page.reload();
      }
      await page.getByRole("button", { name: "Open folder", exact: true }).click();
      await treeItem(session, "slider.ipynb").click();
      await pickKernel(page);
      const cell = (i: number) => page.getByTestId("code-cell").nth(i);
      for (const i of [0, 1]) {
        await cell(i).getByTitle("Run cell").click();
        await cell(i)
          .getByTestId("gutter")
          .filter({ hasText: /^\[\d+\]$/ })
          .waitFor({ timeout: 60_000 });
      }
      const slider = cell(1).locator('[data-widget="IntSliderModel"] input[type="range"]');
      await slider.waitFor();
      // The Label is the cell's second output: it may reach the page a frame after the slider.
      await cell(1).locator('[data-widget="LabelModel"]').waitFor();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      const taskSeconds = async () =>
        (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration")!.value;
      if (process.env.TRACE_BREAKDOWN) await takeDrawn(page);
      const trace = startTrace(cdp);
      await trace.started;
      const keepAs = process.env.TRACE_FILE ? `${process.env.TRACE_FILE}.${run + 1}.cpuprofile` : undefined;
      const stopProfile = process.env.TRACE_BREAKDOWN ? await startJsProfile(cdp, keepAs) : null;
      const stopCount = process.env.TRACE_BREAKDOWN ? await startSocketCount(cdp) : null;
      const before = await taskSeconds();
      const started = Date.now();
      // A drag: one input event a frame, each handled (store, link check, send, render) while it is
      // dispatched and marked in the trace; the drag ends at the frame after the Label shows 100.
      const handling = await slider.evaluate(async (input: HTMLInputElement) => {
        const label = input.closest("[data-cell-index]")!.querySelector('[data-widget="LabelModel"]')!;
        const shows100 = new Promise<void>((resolve) => {
          const check = () => label.textContent?.trim() === "100" && (observer.disconnect(), resolve());
          const observer = new MutationObserver(check);
          observer.observe(label, { subtree: true, childList: true, characterData: true });
        });
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        const times: number[] = [];
        for (let v = 1; v <= 100; v++) {
          performance.mark(`slider-update-${v}`);
          const t0 = performance.now();
          setValue.call(input, String(v));
          input.dispatchEvent(new Event("input", { bubbles: true }));
          times.push(performance.now() - t0);
          await new Promise((r) => requestAnimationFrame(r));
        }
        await shows100;
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
        performance.mark("slider-drawn");
        return times;
      });
      const elapsed = Date.now() - started;
      const perUpdate = (((await taskSeconds()) - before) * 1000) / 100;
      const functions = await stopProfile?.();
      const events = await trace.stop();
      if (process.env.TRACE_FILE) writeFileSync(`${process.env.TRACE_FILE}.${run + 1}.json`, JSON.stringify(events));
      const windows = updateWindows(events, "slider-update-", "slider-drawn");
      const drawn = process.env.TRACE_BREAKDOWN ? drawnCounts(await takeDrawn(page)) : "";
      const socket = await stopCount?.();
      await cell(2).getByTitle("Run cell").click();
      const verdict = await cell(2).locator('[data-output="stream"]').first().textContent({ timeout: 60_000 });
      const load = execFileSync("cat", ["/proc/loadavg"]).toString().split(" ")[0];
      console.log(
        `slider, 100 updates echoed into a label (run ${run + 1}, load ${load}): kernel saw them ${verdict?.trim()}; ` +
          `handling per input event median ${median(handling).toFixed(2)} ms, p95 ${percentile(handling, 95).toFixed(2)} ms; ` +
          `main-thread time per update incl. echoes median ${median(windows.perUpdate).toFixed(2)} ms, ` +
          `p95 ${percentile(windows.perUpdate, 95).toFixed(2)} ms (target < 4), mean ${perUpdate.toFixed(2)} ms; ` +
          `its CPU time median ${median(windows.cpuPerUpdate).toFixed(2)} ms, p95 ${percentile(windows.cpuPerUpdate, 95).toFixed(2)} ms; ` +
          `all drawn after ${elapsed} ms`,
      );
      if (process.env.TRACE_BREAKDOWN)
        console.log(
          `components React drew during the drag (${drawn}); ` +
            `socket messages ${socket!.messages} (${socket!.kinds.map(([kind, n]) => `${kind} ${n}`).join(", ")})\n` +
            "main thread over the drag, ms by event: " +
            windows.breakdown.map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(", ") +
            "\nJavaScript self time, ms: " +
            functions!.map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(", "),
        );
    } finally {
      await session.close();
    }
  }
}, 1_800_000);

test("the kernel's status shown: the page's task that draws a change of the badge", async () => {
  const session = await openWithKernel(
    "nap.ipynb",
    codeNotebook([{ id: "nap", source: "import time\ntime.sleep(0.6)" }]),
  );
  try {
    const { page } = session;
    const badge = page.getByTestId("kernel-toolbar").getByTestId("kernel-badge");
    await badge.filter({ hasText: "Idle" }).waitFor();
    // Each change of the badge is marked in the task that made it.
    await page.evaluate(() => {
      const shown = document.querySelector('[data-testid="kernel-toolbar"] [data-testid="kernel-badge"]')!;
      let n = 0;
      new MutationObserver(() => performance.mark(`badge-${++n}-${shown.textContent}`)).observe(shown, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
    });
    const cdp = await page.context().newCDPSession(page);
    const trace = startTrace(cdp);
    await trace.started;
    for (let run = 0; run < Math.max(RUNS, 8); run++) {
      await page.getByTestId("code-cell").first().getByTitle("Run cell").click();
      await badge.filter({ hasText: "Busy" }).waitFor();
      await badge.filter({ hasText: "Idle" }).waitFor();
    }
    const costs = markedTasks(await trace.stop(), "badge-");
    const busy = costs.filter(([name]) => name.endsWith("-Busy")).map(([, ms]) => ms);
    const load = execFileSync("cat", ["/proc/loadavg"]).toString().split(" ")[0];
    console.log(
      `badge shows Busy (load ${load}): CPU time of the page's task that draws it, median ${median(busy).toFixed(2)} ms ` +
        `of ${busy.length} (${busy.map((ms) => ms.toFixed(2)).join(", ")})`,
    );
  } finally {
    await session.close();
  }
}, 600_000);
