/**
 * Cold start of the real window (`zarvo` on GTK and WebKitGTK) under Xvfb up to the welcome screen,
 * driven by WebKitWebDriver, and the size of the page's main script chunk. Every run starts a fresh
 * process with its own HOME and XDG directories, so nothing is warm but the system's file cache.
 * Prints medians; asserts nothing.
 */
import { test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { isolatedEnvironment, zarvoBinary } from "../../frontend/e2e/harness";

const RUNS = 7;
const WELCOME = "Get started with zarvo";
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The main script of the built page (the module script index.html loads) and its decoded size. */
function mainChunk(): { name: string; bytes: number } | null {
  const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../../frontend/dist");
  if (!existsSync(join(dist, "index.html"))) return null;
  const src = /<script[^>]*type="module"[^>]*src="\.?\/?([^"]+)"/.exec(readFileSync(join(dist, "index.html"), "utf8"))?.[1];
  return src ? { name: src, bytes: statSync(join(dist, src)).size } : null;
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolvePort(address.port) : reject(new Error("no port"))));
    });
  });
}

type Answer = { value: unknown };

async function webdriver(port: number, method: string, path: string, body?: unknown): Promise<Answer & { status: number }> {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, ...((await response.json()) as Answer) };
}

/** Waits until the driver answers its status request. */
async function driverReady(port: number, driver: ChildProcess) {
  for (let i = 0; i < 400; i++) {
    if (driver.exitCode !== null) throw new Error("WebKitWebDriver ended at start");
    try {
      if ((await webdriver(port, "GET", "/status")).status === 200) return;
    } catch {
      // not listening yet
    }
    await sleep(25);
  }
  throw new Error("WebKitWebDriver did not answer");
}

/** One cold start: the wall time from asking for the session (which starts zarvo) to the welcome screen, and the page's own figures. */
async function coldStart(port: number, binary: string) {
  const started = performance.now();
  const session = await webdriver(port, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  const sessionAt = performance.now() - started;
  const id = (session.value as { sessionId?: string }).sessionId;
  if (!id) throw new Error(`no session: ${JSON.stringify(session.value)}`);
  try {
    const xpath = `//*[contains(normalize-space(.), '${WELCOME}') and not(*[contains(normalize-space(.), '${WELCOME}')])]`;
    for (;;) {
      const found = await webdriver(port, "POST", `/session/${id}/element`, { using: "xpath", value: xpath });
      if (found.status === 200) break;
      if (performance.now() - started > 60_000) throw new Error("the welcome screen did not appear within a minute");
      await sleep(5);
    }
    const welcomeAt = performance.now() - started;
    // The page's own clock starts at its navigation; paint entries say when it first drew anything.
    const page = await webdriver(port, "POST", `/session/${id}/execute/sync`, {
      script: `const nav = performance.getEntriesByType("navigation")[0];
        const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
        return { domContentLoaded: nav ? nav.domContentLoadedEventEnd : null, firstContentfulPaint: paint ? paint.startTime : null, welcome: performance.now() };`,
      args: [],
    });
    // `welcome` is the page's clock just after the welcome screen was found: an upper bound by one poll.
    return { sessionAt, welcomeAt, ...(page.value as { domContentLoaded: number | null; firstContentfulPaint: number | null; welcome: number }) };
  } finally {
    await webdriver(port, "DELETE", `/session/${id}`).catch(() => undefined);
  }
}

test("cold start of the window to the welcome screen under Xvfb", async () => {
  const chunk = mainChunk();
  console.log(
    chunk
      ? `main script chunk ${chunk.name}: ${(chunk.bytes / 1e6).toFixed(2)} MB decoded (limit 2 MB)`
      : "main script chunk: frontend/dist is not built (npm run build)",
  );
  for (const tool of ["/usr/bin/xvfb-run", "/usr/bin/WebKitWebDriver"]) {
    if (!existsSync(tool)) {
      console.log(`window cold start skipped: ${tool} is missing`);
      return;
    }
  }
  const binary = zarvoBinary();
  const scratch = mkdtempSync(join(tmpdir(), "zarvo-window-bench-"));
  const home = join(scratch, "home");
  for (const dir of [".config", ".local/share", ".cache"]) mkdirSync(join(home, dir), { recursive: true });
  const port = await freePort();
  // The driver starts zarvo with its own environment: a fresh HOME, no session bus, the Xvfb display.
  const driver = spawn("/usr/bin/xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", "/usr/bin/WebKitWebDriver", `--port=${port}`], {
    env: { ...isolatedEnvironment(scratch, home), NO_AT_BRIDGE: "1" },
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  let stderr = "";
  driver.stderr?.on("data", (d) => (stderr += String(d)));
  try {
    await driverReady(port, driver);
    // One start outside the figures: it fills the file cache and WebKit's caches of this HOME the
    // way a machine that has run the program before has them.
    await coldStart(port, binary);
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await coldStart(port, binary));
    const ms = (xs: Array<number | null>) => {
      const known = xs.filter((x): x is number => x !== null);
      return known.length ? `${median(known).toFixed(0)} ms` : "n/a";
    };
    console.log(
      [
        `window cold start to the welcome screen: ${ms(runs.map((r) => r.welcomeAt))} (median of ${RUNS}, target under 800 ms;`,
        `process start and WebDriver session ${ms(runs.map((r) => r.sessionAt))};`,
        `in the page: DOMContentLoaded ${ms(runs.map((r) => r.domContentLoaded))}, first contentful paint ${ms(runs.map((r) => r.firstContentfulPaint))},`,
        `welcome screen found ${ms(runs.map((r) => r.welcome))} after navigation start)`,
      ].join(" "),
    );
    console.log(`all runs (ms to the welcome screen): ${runs.map((r) => r.welcomeAt.toFixed(0)).join(", ")}`);
  } catch (error) {
    throw new Error(`${(error as Error).message}\n${stderr.slice(-4000)}`);
  } finally {
    // xvfb-run leads its own process group: ending the group ends Xvfb and the driver with it.
    if (driver.pid) {
      try {
        process.kill(-driver.pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await sleep(200);
    rmSync(scratch, { recursive: true, force: true });
  }
});
