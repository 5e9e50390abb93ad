/**
 * Search in files in headless Chromium against `zarvo --serve`: the time from the last keystroke of
 * a query to the first group of matches drawn, in a 50,000-file tree where 10,000 files match.
 * The figure includes the 150 ms quiet time the panel waits before it searches. Prints the median
 * and every counted run with the load average; asserts nothing. ZARVO_BENCH_RUNS (or RUNS) sets the
 * number of counted runs.
 */
import { test } from "vitest";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startZarvo, treeItem } from "../../frontend/e2e/harness";
import { loadAverage, median } from "./stats";

const RUNS = Number(process.env.ZARVO_BENCH_RUNS ?? process.env.RUNS ?? 7);
const DIRS = 500;
const FILES_PER_DIR = 100;
const MATCH_EVERY = 5;
const DEBOUNCE_MS = 150;

function buildTree(root: string): void {
  for (let d = 0; d < DIRS; d++) {
    const dir = join(root, `dir${String(d).padStart(3, "0")}`);
    mkdirSync(dir);
    for (let f = 0; f < FILES_PER_DIR; f++) {
      const n = d * FILES_PER_DIR + f;
      writeFileSync(
        join(dir, `file${f}.txt`),
        n % MATCH_EVERY === 0 ? `line one\nthe needle ${n}\nline three\n` : "line one\nplain hay\nline three\n",
      );
    }
  }
}

/**
 * Runs in the page: from now on, notes the time of every keystroke and of the frame after the
 * first group of matches appears in the focused panel, in `window.__keyAt` and `window.__drawnAt`.
 */
function watchFirstGroup() {
  const w = window as unknown as { __keyAt?: number; __drawnAt?: number };
  delete w.__keyAt;
  delete w.__drawnAt;
  const panel = document.activeElement?.closest('[data-testid="search-panel"]');
  document.addEventListener("keydown", () => (w.__keyAt = performance.now()), { capture: true });
  const frame = () =>
    panel?.querySelector('[data-testid="search-group"]')
      ? requestAnimationFrame(() => (w.__drawnAt = performance.now()))
      : requestAnimationFrame(frame);
  requestAnimationFrame(frame);
}

test("search in files: keystroke to the first group drawn", async () => {
  const scratch = mkdtempSync(join(tmpdir(), "zarvo-search-bench-"));
  const tree = join(scratch, "tree");
  mkdirSync(tree);
  buildTree(tree);
  const session = await startZarvo({ dialogs: [tree] });
  try {
    const { page } = session;
    await page.getByRole("button", { name: "Open folder", exact: true }).click();
    await treeItem(session, "dir000").waitFor();
    await page.keyboard.press("Control+Shift+f");
    const input = page.getByPlaceholder("Search in files…").and(page.locator(":focus"));
    await input.waitFor();
    const times: number[] = [];
    for (let run = 0; run <= RUNS; run++) {
      await input.fill("");
      await page.waitForFunction(
        () =>
          !document.activeElement
            ?.closest('[data-testid="search-panel"]')
            ?.querySelector('[data-testid="search-group"]'),
      );
      await page.evaluate(watchFirstGroup);
      await page.keyboard.type("needle");
      const handle = await page.waitForFunction(
        () => {
          const w = window as unknown as { __keyAt?: number; __drawnAt?: number };
          return w.__drawnAt !== undefined && w.__keyAt !== undefined ? w.__drawnAt - w.__keyAt : undefined;
        },
        null,
        { timeout: 120_000, polling: 50 },
      );
      const ms = (await handle.jsonValue()) as number;
      // The first run warms the file cache and the page's chunks; it is not counted.
      if (run > 0) times.push(ms);
      await page.waitForFunction(
        () => /results in/.test(document.activeElement?.closest('[data-testid="search-panel"]')?.textContent ?? ""),
        null,
        { timeout: 120_000 },
      );
    }
    const beyond = times.map((t) => t - DEBOUNCE_MS);
    console.log(
      `search in files, ${DIRS * FILES_PER_DIR} files, ${(DIRS * FILES_PER_DIR) / MATCH_EVERY} matching, ${times.length} runs: ` +
        `keystroke to first group drawn median ${median(times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(", ")}); ` +
        `beyond the ${DEBOUNCE_MS} ms quiet time ${median(beyond).toFixed(0)} ms (target < 150 ms); ${loadAverage()}`,
    );
  } finally {
    await session.close();
    rmSync(scratch, { recursive: true, force: true });
  }
});
