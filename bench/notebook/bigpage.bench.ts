/**
 * The page under big inputs, in headless Chromium against `zarvo --serve`: a cell printing 200,000
 * lines as fast as Python can, a CSV of 200,000 rows in the table preview, and a 50 MB notebook of
 * cells with big outputs. Each is timed from the user's action to the visible result, with the
 * longest stretch the page's main thread went without drawing a frame meanwhile (what a click or a
 * key waits for at worst). With BASE_BINARY_DIR naming another build, both builds run in turns and
 * the ratio of this build's medians to the base's is printed. PROFILE=1 prints the functions that
 * took the most of the page's JavaScript time in each run. Asserts nothing.
 */
import { test } from "vitest";
import type { Page } from "playwright-core";
import { pickKernel, startZarvo, treeItem, type Session } from "../../frontend/e2e/harness";
import { notebookText } from "../../frontend/e2e/fixtures";
import { startJsProfile } from "./mainThread";

const RUNS = Number(process.env.RUNS ?? 3);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

type Build = { name: string; dir: string };
const builds = (): Build[] => {
  const ours = { name: "this build", dir: process.env.ZARVO_BINARY_DIR ?? "" };
  const base = process.env.BASE_BINARY_DIR;
  return base ? [{ name: "base", dir: base }, ours] : [ours];
};
const binaryOf = (b: Build) => (b.dir ? `${b.dir}/src/zarvo` : undefined);

type Figure = { took: number; blocked: number };

/** Runs in the page: notes the longest gap between animation frames until `stopFrames` is called. */
function watchFrames() {
  const w = window as unknown as { __longest: number; __framesOn: boolean };
  w.__longest = 0;
  w.__framesOn = true;
  let last = performance.now();
  const frame = (now: number) => {
    w.__longest = Math.max(w.__longest, now - last);
    last = now;
    if (w.__framesOn) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function stopFrames(page: Page): Promise<number> {
  return page.evaluate(() => {
    const w = window as unknown as { __longest: number; __framesOn: boolean };
    w.__framesOn = false;
    return w.__longest;
  });
}

/** Times `act` until `done` (polled in the page) is true, with the longest frame gap meanwhile. */
async function timed(page: Page, act: () => Promise<void>, done: () => boolean): Promise<Figure> {
  const profile = process.env.PROFILE ? await startJsProfile(await page.context().newCDPSession(page)) : null;
  await page.evaluate(watchFrames);
  const started = Date.now();
  await act();
  await page.waitForFunction(done, null, { timeout: 600_000, polling: 200 });
  const took = Date.now() - started;
  if (profile)
    console.log((await profile()).map(([name, ms]) => `  ${ms.toFixed(0).padStart(6)} ms  ${name}`).join("\n"));
  return { took, blocked: await stopFrames(page) };
}

function report(what: string, results: Map<string, Figure[]>) {
  const line = (name: string, figures: Figure[]) => {
    const took = median(figures.map((f) => f.took));
    const blocked = median(figures.map((f) => f.blocked));
    return { name, took, blocked, text: `${name}: shown in ${took} ms, longest frame gap ${blocked.toFixed(0)} ms` };
  };
  const lines = [...results].map(([name, figures]) => line(name, figures));
  console.log(`${what} (median of ${RUNS}):\n  ${lines.map((l) => l.text).join("\n  ")}`);
  if (lines.length === 2) {
    const [base, ours] = lines;
    console.log(
      `  ratio this build / base: shown ${(ours.took / base.took).toFixed(2)}, frame gap ${(ours.blocked / base.blocked).toFixed(2)}`,
    );
  }
}

async function eachBuild(what: string, run: (build: Build) => Promise<Figure>) {
  const results = new Map<string, Figure[]>();
  for (let i = 0; i < RUNS; i++)
    for (const build of builds()) {
      const figure = await run(build);
      console.log(`${what}, ${build.name}: ${figure.took} ms, frame gap ${figure.blocked.toFixed(0)} ms`);
      results.set(build.name, [...(results.get(build.name) ?? []), figure]);
    }
  report(what, results);
}

async function openIn(build: Build, files: Record<string, string>, name: string): Promise<Session> {
  const session = await startZarvo({ binary: binaryOf(build), dialogs: ({ workspace }) => [workspace], files });
  await session.page.getByRole("button", { name: "Open folder", exact: true }).click();
  await treeItem(session, name).waitFor();
  return session;
}

const LINES = 200_000;

test("a cell printing 200,000 lines", async () => {
  const notebook = notebookText([
    { cell_type: "code", id: "flood", source: `for i in range(${LINES}):\n    print(i)` },
  ]);
  await eachBuild("flood", async (build) => {
    const session = await openIn(build, { "flood.ipynb": notebook }, "flood.ipynb");
    try {
      const { page } = session;
      await treeItem(session, "flood.ipynb").click();
      await pickKernel(page);
      const run = page.getByTestId("code-cell").nth(0).getByTitle("Run cell");
      return await timed(
        page,
        () => run.click(),
        () => {
          const streams = document.querySelectorAll('[data-testid="code-cell"] [data-output="stream"]');
          return (streams[streams.length - 1]?.textContent ?? "").endsWith("\n199999\n");
        },
      );
    } finally {
      await session.close();
    }
  });
});

test("a CSV of 200,000 rows in the table preview", async () => {
  const rows = Array.from({ length: LINES }, (_, i) => `r${i + 1},${i * 3},${(i * 0.5).toFixed(1)},name ${i % 97},x`);
  const csv = ["label,a,b,name,kind", ...rows, ""].join("\n");
  await eachBuild("table", async (build) => {
    const session = await openIn(build, { "big.csv": csv }, "big.csv");
    try {
      const { page } = session;
      return await timed(
        page,
        () => treeItem(session, "big.csv").click(),
        () => {
          const grid = document.querySelector('[role="grid"]');
          return grid?.getAttribute("aria-rowcount") === "200001" && !!grid.querySelector('[aria-rowindex="2"]');
        },
      );
    } finally {
      await session.close();
    }
  });
});

/** About 50 MB: 400 code cells, each with 1,000 printed lines and a 60 kB picture. */
function bigNotebook(): string {
  const picture = "iVBORw0KGgo" + "A".repeat(60_000);
  const cells = Array.from({ length: 400 }, (_, c) => ({
    cell_type: "code",
    id: `c${c}`,
    source: `for i in range(1000):\n    print(${c}, i, "-" * 40)`,
    metadata: {},
    execution_count: c + 1,
    outputs: [
      {
        output_type: "stream",
        name: "stdout",
        text: Array.from({ length: 1000 }, (_, i) => `${c} ${i} ${"-".repeat(40)}\n`),
      },
      { output_type: "display_data", data: { "image/png": picture, "text/plain": ["<Figure>"] }, metadata: {} },
    ],
  }));
  return JSON.stringify(
    {
      cells,
      metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" } },
      nbformat: 4,
      nbformat_minor: 5,
    },
    null,
    1,
  );
}

test("a 50 MB notebook", async () => {
  const notebook = bigNotebook();
  console.log(`notebook: ${(notebook.length / 1e6).toFixed(1)} MB`);
  await eachBuild("big notebook", async (build) => {
    const session = await openIn(build, { "big.ipynb": notebook }, "big.ipynb");
    try {
      const { page } = session;
      return await timed(
        page,
        () => treeItem(session, "big.ipynb").click(),
        () => {
          const cells = document.querySelectorAll('[data-testid="code-cell"]');
          return cells.length === 400 && !!cells[0].querySelector('[data-output="stream"]');
        },
      );
    } finally {
      await session.close();
    }
  });
});
