/**
 * The floating format toolbar in a short Markdown document and in one of about 1 MB, in `zarvo --serve` under
 * headless Chromium: the time from a keyboard selection (Shift+Ctrl+ArrowRight over the next word)
 * to the paint of the first frame that shows the toolbar over it, against the target of one frame
 * (16.7 ms), and to the frame in which it is fully opaque. Prints the median and p95 over many
 * selections with the load average; asserts nothing. With ZARVO_BENCH_BASELINE naming another build
 * directory, each document is measured with that build's program first and then with this one, in
 * the same sitting.
 */
import { test } from "vitest";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { folderAnswer, openFolder, startZarvo, treeItem, zarvoBinary } from "../../frontend/e2e/harness";
import { megabyteOfMarkdown } from "./megabyte";
import { loadAverage, median, p95 } from "./stats";

/** Counted selections per document unless SELECTIONS says otherwise: each takes seconds in the long one. */
const SELECTIONS = process.env.SELECTIONS ? Number(process.env.SELECTIONS) : undefined;
/** Selections made first and not counted: the page's code is compiled and its caches filled. */
const WARM_UP = 20;
const FRAME_MS = 1000 / 60;
/**
 * With ZARVO_BENCH_TRACE naming a folder, a few more selections after the counted ones are traced
 * with Chromium's timeline categories into `toolbar-<document>-<build>.json` there (open it in the
 * browser's performance panel): what the engine does per selection, outside the counted figures.
 */
const TRACE_DIR = process.env.ZARVO_BENCH_TRACE;
const TRACED_SELECTIONS = 5;
/** ArrowDown presses after the selections (the first two not counted): the caret crosses into the next paragraph. */
const CARET_MOVES = 12;
const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "blink",
  "blink.user_timing",
  "cc",
  "input",
  "latencyInfo",
];

/**
 * One selection: milliseconds from its key press, and the frames drawn until the toolbar was opaque;
 * `task`, the milliseconds the key's own handling took in the page (the editor reading the selection
 * and the toolbar following it, with the renders it queued), from the first listener to the last;
 * `late`, the frames the browser made after the key's task without the toolbar before the one with
 * it (0: the toolbar is in the first frame after the key); `begun`, milliseconds from the key press
 * to the start of the toolbar's frame (its animation frame callbacks), the rest being that frame's
 * own work until it is painted.
 */
type Appearance = { painted: number; opaque: number; frames: number; task: number; late: number; begun: number };

/** Sixty paragraphs of words for the selections to walk. */
function prose(): string {
  const words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split(" ");
  return Array.from({ length: 60 }, (_, p) => words.map((w, i) => `${w}${p}${i}`).join(" ") + ".").join("\n\n");
}

/** The prose alone, and the prose followed by the 1 MB of the Markdown benchmark. */
const DOCUMENTS = [
  { name: "prose alone", text: () => prose() + "\n", selections: 200 },
  { name: "prose + 1 MB", text: () => `${prose()}\n\n${megabyteOfMarkdown()}`, selections: 40 },
];

/** The programs measured: a baseline build's first when one is named, then this build's. */
const BUILDS = [
  ...(process.env.ZARVO_BENCH_BASELINE
    ? [{ build: "baseline", binary: resolve(process.env.ZARVO_BENCH_BASELINE, "src/zarvo") }]
    : []),
  { build: "this build", binary: zarvoBinary() },
];
const RUNS = DOCUMENTS.flatMap((document) => BUILDS.map((build) => ({ ...document, ...build })));

/** The page's side of the bench, set up by `watchToolbar`. */
type Probe = { toolbarTimes: Appearance[]; toolbarShown: () => boolean };

/**
 * Runs in the page: after every Shift+ArrowRight, watches each frame until the toolbar is shown
 * (attached, visible and placed) and fully opaque, and notes the times in `toolbarTimes`.
 */
function watchToolbar() {
  const w = window as unknown as Probe;
  w.toolbarTimes = [];
  // A hidden toolbar is detached or left in place with its visibility hidden; a shown one has been placed.
  w.toolbarShown = () => {
    const toolbar = document.querySelector<HTMLElement>('[data-testid="format-toolbar"]');
    return Boolean(toolbar?.isConnected && toolbar.style.visibility === "visible" && toolbar.style.left !== "");
  };
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "ArrowRight" || !event.shiftKey) return;
      const start = event.timeStamp;
      const times: Appearance = { painted: NaN, opaque: NaN, frames: 0, task: NaN, late: NaN, begun: NaN };
      const handling = performance.now();
      // Last of the key's listeners; the renders queued as microtasks have run before it.
      window.addEventListener("keydown", () => (times.task = performance.now() - handling), { once: true });
      const frame = () => {
        times.frames++;
        const toolbar = document.querySelector<HTMLElement>('[data-testid="format-toolbar"]');
        const shown = w.toolbarShown();
        if (shown && Number.isNaN(times.late)) {
          times.late = times.frames - 1;
          times.begun = performance.now() - start;
          // A message posted from the frame's callbacks is handled once that frame is painted.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => (times.painted = performance.now() - start);
          channel.port2.postMessage(null);
        }
        const opacity = (el: Element | null | undefined) => (el ? Number(getComputedStyle(el).opacity) : 0);
        if (shown && opacity(toolbar) * opacity(toolbar!.firstElementChild) >= 0.99) {
          times.opaque = performance.now() - start;
          const done = () => (Number.isNaN(times.painted) ? requestAnimationFrame(done) : w.toolbarTimes.push(times));
          return done();
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    },
    true,
  );
}

/** The page's side of `watchKeyFrames`: milliseconds from each watched key to its frame's paint. */
type KeyFrameProbe = { keyFrameTimes: number[] };

/** Characters typed after the caret moves (the first two not counted). */
const TYPED = 16;

/**
 * Runs in the page: after each key of the kind watched, notes the time from the key to the paint of
 * the next frame. An ArrowDown ("caret") is timed from the browser's notice of the moved selection
 * (the editor answers it in its own listener, added before this one), so its frame holds whatever
 * the editor changed for it; a printable key ("typing") from the key's task, in which the editor
 * takes the character.
 */
function watchKeyFrames(kind: "caret" | "typing") {
  const w = window as unknown as KeyFrameProbe;
  w.keyFrameTimes = [];
  document.addEventListener(
    "keydown",
    (event) => {
      const watched = kind === "caret" ? event.key === "ArrowDown" && !event.shiftKey : event.key.length === 1;
      if (!watched) return;
      const start = event.timeStamp;
      const paint = () =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => w.keyFrameTimes.push(performance.now() - start);
          channel.port2.postMessage(null);
        });
      if (kind === "caret") document.addEventListener("selectionchange", paint, { once: true });
      else paint();
    },
    true,
  );
}

/** Presses `key` `times` times, each once the frame of the one before is painted; the times after the first two. */
async function timeKeys(page: Page, kind: "caret" | "typing", key: string, times: number): Promise<number[]> {
  await page.evaluate(watchKeyFrames, kind);
  for (let n = 0; n < times; n++) {
    await page.keyboard.press(key);
    await page.waitForFunction((count) => (window as unknown as KeyFrameProbe).keyFrameTimes.length > count, n);
  }
  return (await page.evaluate(() => (window as unknown as KeyFrameProbe).keyFrameTimes.slice())).slice(2);
}

/** Points in the frame the keys come at, 2 ms apart. */
const KEY_OFFSETS = 8;

async function selectNextWord(page: Page, n: number) {
  await page.keyboard.press("Shift+Control+ArrowRight");
  await page.waitForFunction((count) => (window as unknown as Probe).toolbarTimes.length > count, n);
  // Collapsed to its end, the selection is empty again and the toolbar goes away (hidden or detached).
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => !(window as unknown as Probe).toolbarShown());
  // The next selection starts on a quiet page: once the frame that draws the collapsed selection
  // is painted, so that its time is the selection's own and not the wait for the frame before it.
  // A person's key comes at any point between two frames, and whether its toolbar makes the next
  // frame depends on that point: the keys are spread over the frame in steps of 2 ms instead of
  // all coming at the same point after a paint.
  await page.evaluate(
    (offset) =>
      new Promise<void>((ready) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => setTimeout(ready, offset);
          channel.port2.postMessage(null);
        }),
      ),
    (n % KEY_OFFSETS) * 2,
  );
}

test.each(RUNS)(
  "format toolbar after a selection: $name, $build",
  async ({ name, text: make, selections, build, binary }) => {
    const text = make();
    const session = await startZarvo({
      binary,
      dialogs: ({ workspace }) => [folderAnswer(workspace)],
      files: { "long.md": text },
    });
    try {
      const { page } = session;
      await openFolder(session);
      const opening = performance.now();
      await treeItem(session, "long.md").click();
      await page.locator(".ProseMirror p").first().waitFor({ timeout: 300_000 });
      const opened = performance.now() - opening;
      await page.locator(".ProseMirror p").first().click();
      await page.keyboard.press("Control+Home");
      await page.evaluate(watchToolbar);
      for (let n = 0; n < WARM_UP + (SELECTIONS ?? selections); n++) await selectNextWord(page, n);
      const all = await page.evaluate(() => (window as unknown as Probe).toolbarTimes.slice());
      const counted = all.slice(WARM_UP);
      if (TRACE_DIR) {
        await session.browser.startTracing(page, { categories: TRACE_CATEGORIES });
        for (let n = all.length; n < all.length + TRACED_SELECTIONS; n++) await selectNextWord(page, n);
        const file = resolve(TRACE_DIR, `toolbar-${name.replace(/\W+/g, "-")}-${build.replace(/\W+/g, "-")}.json`);
        writeFileSync(file, await session.browser.stopTracing());
        console.log(`trace of ${TRACED_SELECTIONS} selections: ${file}`);
      }
      const moves = await timeKeys(page, "caret", "ArrowDown", CARET_MOVES);
      const typed = await timeKeys(page, "typing", "x", TYPED);
      const painted = counted.map((t) => t.painted);
      const opaque = counted.map((t) => t.opaque);
      const tasks = counted.map((t) => t.task);
      const begun = counted.map((t) => t.begun);
      const firstFrame = counted.filter((t) => t.painted <= FRAME_MS).length;
      const late = (frames: number, more = false) =>
        counted.filter((t) => t.late === frames || (more && t.late > frames)).length;
      console.log(
        `format toolbar in ${(text.length / 1024).toFixed(0)} KB of Markdown (${build}), ${counted.length} selections: ` +
          `selection → first frame painted with the toolbar ${median(painted).toFixed(1)} ms median, p95 ${p95(painted).toFixed(1)} ms ` +
          `(target ${FRAME_MS.toFixed(1)} ms; ${firstFrame} of ${counted.length} within it); ` +
          `→ fully opaque ${median(opaque).toFixed(1)} ms median, p95 ${p95(opaque).toFixed(1)} ms; ` +
          `the key's task in the page ${median(tasks).toFixed(1)} ms median, p95 ${p95(tasks).toFixed(1)} ms; ` +
          `frames after the key's task before the toolbar's: 0 in ${late(0)}, 1 in ${late(1)}, 2+ in ${late(2, true)}; ` +
          `the toolbar's frame begun ${median(begun).toFixed(1)} ms after the key (median), painted ` +
          `${median(counted.map((t) => t.painted - t.begun)).toFixed(1)} ms after its start; ` +
          `the document opened in ${(opened / 1000).toFixed(1)} s; ` +
          `caret moved down into the next paragraph (ArrowDown, ${moves.length} keys) → frame painted after the editor ` +
          `read it ${median(moves).toFixed(1)} ms median, max ${Math.max(...moves).toFixed(1)} ms; ` +
          `a character typed (${typed.length} keys) → frame painted ${median(typed).toFixed(1)} ms median, ` +
          `max ${Math.max(...typed).toFixed(1)} ms; ${loadAverage()}`,
      );
    } finally {
      await session.close();
    }
  },
);
