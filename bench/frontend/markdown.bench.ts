/**
 * Reading and writing a 1 MB Markdown file inside headless Chromium: our reader and writer against
 * marked's own Markdown-to-HTML conversion of the same text (the library our reader builds on).
 * Also the cold start of `zarvo --serve` up to the welcome screen. Prints medians; asserts nothing.
 */
import { test } from "vitest";
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { chromiumPath, startZarvo } from "../../frontend/e2e/harness";
import { megabyteOfMarkdown } from "./megabyte";

const RUNS = 7;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test("Markdown read and write of 1 MB in Chromium", async () => {
  const entry = fileURLToPath(new URL("./page.ts", import.meta.url));
  const bundle = await build({ entryPoints: [entry], bundle: true, format: "iife", write: false, platform: "browser" });
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    await page.addScriptTag({ content: bundle.outputFiles[0].text });
    const text = megabyteOfMarkdown();
    const ours: number[] = [];
    const peer: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const t = await page.evaluate(
        (md) => (window as unknown as { zarvoBench: (m: string) => { ours: number; peer: number } }).zarvoBench(md),
        text,
      );
      ours.push(t.ours);
      peer.push(t.peer);
    }
    console.log(
      `1 MB Markdown: read+write ${median(ours).toFixed(1)} ms (median of ${RUNS}); marked to HTML ${median(peer).toFixed(1)} ms; ratio ${(median(ours) / median(peer)).toFixed(2)}`,
    );
  } finally {
    await browser.close();
  }
});

test("cold start of zarvo --serve to the welcome screen", async () => {
  const times: number[] = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    const session = await startZarvo();
    await session.page.getByText("Get started with zarvo").waitFor();
    times.push(performance.now() - started);
    await session.close();
  }
  console.log(`cold start to the welcome screen: ${median(times).toFixed(0)} ms (median of ${times.length})`);
});
