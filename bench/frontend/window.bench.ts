/**
 * Cold start of the real window (`zarvo` on GTK and WebKitGTK) under Xvfb, from spawning the
 * process to the first paint of the welcome screen, and the size of the page's main script chunk.
 *
 * The figures come from the program's own start-up trace (ZARVO_STARTUP_TRACE=1 on standard
 * error): the host stamps its stages, and the page's timeline (navigation, DOMContentLoaded, the
 * welcome screen's paint mark) is read back over the web view and stamped on the same wall clock.
 * Every figure is measured from the moment this script spawned the process, so it covers the
 * program's loading and linking, GTK's start, the web and network processes' start, the page and
 * its first paint. It leaves out the X server's start (one Xvfb serves every run) and any driver:
 * no WebDriver session is set up, since that is the driver's cost, not the application's.
 *
 * Every run is a fresh process. The first, with an empty HOME, is reported on its own; the others
 * share one HOME that the first has filled the way a machine that has run the program before has
 * it (WebKit's data directories). Prints medians; asserts nothing.
 */
import { test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { isolatedEnvironment, zarvoBinary } from "../../frontend/e2e/harness";

const RUNS = Number(process.env.ZARVO_BENCH_RUNS ?? 9);
const TARGET_MS = 800;
const XVFB = "/usr/bin/Xvfb";
const PAINTED = "page:welcome-painted";
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const now = () => performance.timeOrigin + performance.now();

/** The main script of the built page (the module script index.html loads) and its decoded size. */
function mainChunk(): { name: string; bytes: number } | null {
  const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../../frontend/dist");
  if (!existsSync(join(dist, "index.html"))) return null;
  const src = /<script[^>]*type="module"[^>]*src="\.?\/?([^"]+)"/.exec(
    readFileSync(join(dist, "index.html"), "utf8"),
  )?.[1];
  return src ? { name: src, bytes: statSync(join(dist, src)).size } : null;
}

/** Starts Xvfb on a free display; it names the display on its standard output once it is ready. */
async function startDisplay(): Promise<{ server: ChildProcess; display: string }> {
  const server = spawn(XVFB, ["-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const lines = createInterface({ input: server.stdout! });
  const number = await new Promise<string>((resolveLine, reject) => {
    lines.once("line", resolveLine);
    server.once("exit", () => reject(new Error("Xvfb ended at start")));
  });
  return { server, display: `:${number.trim()}` };
}

type Stages = Map<string, number>;

/** One start: the trace's stages in ms after the spawn, once the page's timeline has come. */
async function coldStart(binary: string, env: NodeJS.ProcessEnv): Promise<Stages> {
  const started = now();
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  const stages: Stages = new Map();
  const other: string[] = [];
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  try {
    await new Promise<void>((done, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no page timeline within a minute:\n${other.slice(-20).join("\n")}`)),
        60_000,
      );
      createInterface({ input: child.stderr! }).on("line", (line) => {
        const traced = /^zarvo-startup (\d+\.\d+) (.*)$/.exec(line);
        if (!traced) return void other.push(line);
        // The first time a stage is reached counts (requests repeat their stage names).
        if (!stages.has(traced[2])) stages.set(traced[2], Number(traced[1]) - started);
        if (traced[2].startsWith("page-timeline-")) {
          clearTimeout(timer);
          done();
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`zarvo ended (${code}) before its page timeline:\n${other.slice(-20).join("\n")}`));
      });
    });
  } finally {
    child.kill("SIGTERM");
    await exited;
  }
  if (!stages.has(PAINTED)) throw new Error(`the welcome screen was not painted: ${[...stages.keys()].join(", ")}`);
  return stages;
}

/** The stages every run reached, by their median time, one line each. */
function stageTable(runs: Stages[]): string {
  const names = [...runs[0].keys()].filter((name) => runs.every((r) => r.has(name)));
  return names
    .map((name) => ({ name, ms: median(runs.map((r) => r.get(name)!)) }))
    .sort((a, b) => a.ms - b.ms)
    .map(({ name, ms }) => `  ${ms.toFixed(0).padStart(6)} ms  ${name}`)
    .join("\n");
}

test("cold start of the window to the welcome screen under Xvfb", async () => {
  const chunk = mainChunk();
  console.log(
    chunk
      ? `main script chunk ${chunk.name}: ${(chunk.bytes / 1e6).toFixed(2)} MB decoded (limit 2 MB)`
      : "main script chunk: frontend/dist is not built (npm run build)",
  );
  if (!existsSync(XVFB)) {
    console.log(`window cold start skipped: ${XVFB} is missing`);
    return;
  }
  const binary = zarvoBinary();
  const scratch = mkdtempSync(join(tmpdir(), "zarvo-window-bench-"));
  const home = join(scratch, "home");
  for (const dir of [".config", ".local/share", ".cache"]) mkdirSync(join(home, dir), { recursive: true });
  const { server, display } = await startDisplay();
  const env: NodeJS.ProcessEnv = {
    ...isolatedEnvironment(scratch, home),
    SHELL: "/bin/sh",
    DISPLAY: display,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    ZARVO_STARTUP_TRACE: "1",
  };
  try {
    const first = await coldStart(binary, env);
    const runs: Stages[] = [];
    for (let i = 0; i < RUNS; i++) runs.push(await coldStart(binary, env));
    const painted = runs.map((r) => r.get(PAINTED)!);
    const ms = median(painted);
    console.log(
      `window cold start to the welcome screen's first paint: ${ms.toFixed(0)} ms (median of ${RUNS}; from spawning the ` +
        `process, without the X server's start or any driver); target ${TARGET_MS} ms, ratio ${(ms / TARGET_MS).toFixed(2)}`,
    );
    console.log(`first start with an empty HOME: ${first.get(PAINTED)!.toFixed(0)} ms`);
    console.log(`all runs (ms): ${painted.map((x) => x.toFixed(0)).join(", ")}`);
    console.log(`stages (median ms after the spawn):\n${stageTable(runs)}`);
  } finally {
    server.kill("SIGTERM");
    rmSync(scratch, { recursive: true, force: true });
  }
});
