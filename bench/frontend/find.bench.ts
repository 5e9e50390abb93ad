/**
 * Find in a 1 MB Markdown document inside headless Chromium: the time to recompute the matches of a
 * literal query per keystroke (target under 16 ms), against CodeMirror's search cursor over the
 * same text. Prints medians with the load average; asserts nothing.
 */
import { test } from "vitest";
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { chromiumPath } from "../../frontend/e2e/harness";
import { megabyteOfMarkdown } from "./megabyte";
import { loadAverage, median } from "./stats";

test("find per keystroke in 1 MB of Markdown", async () => {
  const entry = fileURLToPath(new URL("./findPage.ts", import.meta.url));
  const bundle = await build({
    entryPoints: [entry],
    bundle: true,
    format: "iife",
    write: false,
    platform: "browser",
    jsx: "automatic",
    loader: { ".css": "empty", ".woff2": "empty", ".woff": "empty", ".ttf": "empty" },
  });
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    await page.addScriptTag({ content: bundle.outputFiles[0].text });
    const ours: number[] = [];
    const peer: number[] = [];
    let matches = 0;
    for (let run = 0; run < 5; run++) {
      const t = await page.evaluate(
        (md) =>
          (
            window as unknown as {
              zarvoFindBench: (m: string, q: string) => { ours: number[]; peer: number[]; matches: number };
            }
          ).zarvoFindBench(md, "section 12"),
        megabyteOfMarkdown(),
      );
      ours.push(...t.ours);
      peer.push(...t.peer);
      matches = t.matches;
    }
    console.log(
      `find in 1 MB Markdown, per keystroke of "section 12": ${median(ours).toFixed(2)} ms median (max ${Math.max(...ours).toFixed(2)}; target 16 ms); ` +
        `CodeMirror search cursor ${median(peer).toFixed(2)} ms; ratio ${(median(ours) / median(peer)).toFixed(2)}; ${matches} matches at the end; ${loadAverage()}`,
    );
  } finally {
    await browser.close();
  }
});
