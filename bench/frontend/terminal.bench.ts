/**
 * The terminal panel in headless Chromium: `seq 1 2000000` in a real shell through the panel until
 * the last line is drawn, side by side with plain xterm.js fed by a bare WebSocket from `script`
 * running the same command. While the output streams, a probe posts a task every 20 ms and notes
 * how long it waited: the wait an input event would have. Prints medians and every run with the load
 * average; asserts nothing. ZARVO_BENCH_RUNS (or RUNS) sets the number of runs per side.
 */
import { test } from "vitest";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer, type IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Page } from "playwright-core";
import { chromiumPath, isolatedEnvironment, startZarvo } from "../../frontend/e2e/harness";
import { loadAverage, median, p95 } from "./stats";

const RUNS = Number(process.env.ZARVO_BENCH_RUNS ?? process.env.RUNS ?? 3);
const LAST = Number(process.env.LINES ?? 2_000_000);
const here = dirname(fileURLToPath(import.meta.url));
const xtermDir = join(here, "../../frontend/node_modules/@xterm/xterm");

type Figures = { wall: number; waits: number[] };

/**
 * Runs in the page: from the next keystroke (or at once, for the peer) until a row of `rows` reads
 * `last`, notes the time of the frame that draws it and the waits of a task posted every 20 ms.
 */
function watch([rows, last, fromKey]: readonly [string, string, boolean]) {
  const w = window as unknown as { __done?: { wall: number; waits: number[] }; __start?: number };
  delete w.__done;
  const waits: number[] = [];
  const channel = new MessageChannel();
  let posted = 0;
  channel.port1.onmessage = () => waits.push(performance.now() - posted);
  const probe = setInterval(() => {
    posted = performance.now();
    channel.port2.postMessage(0);
  }, 20);
  const begin = () => {
    w.__start = performance.now();
    const frame = () => {
      const drawn = [...document.querySelectorAll(`${rows} > div`)].some((r) => (r.textContent ?? "").trim() === last);
      if (!drawn) return void requestAnimationFrame(frame);
      clearInterval(probe);
      w.__done = { wall: performance.now() - w.__start!, waits };
    };
    requestAnimationFrame(frame);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    document.removeEventListener("keydown", onKey, { capture: true });
    begin();
  };
  if (fromKey) document.addEventListener("keydown", onKey, { capture: true });
  else begin();
}

async function finished(page: Page, rows: string): Promise<Figures> {
  try {
    const handle = await page.waitForFunction(() => (window as unknown as { __done?: Figures }).__done, null, {
      timeout: Number(process.env.WAIT_MS ?? 600_000),
      polling: 200,
    });
    return (await handle.jsonValue()) as Figures;
  } catch (error) {
    const screen = await page
      .evaluate((rows) => [...document.querySelectorAll(`${rows} > div`)].map((r) => r.textContent).join("\n"), rows)
      .catch(() => "");
    throw new Error(`the last line was not drawn: ${error}\nscreen:\n${screen}`);
  }
}

async function ours(): Promise<Figures[]> {
  const session = await startZarvo({});
  try {
    const { page } = session;
    const rows = '[data-testid="terminal-body"]:not([style*="none"]) .xterm-rows';
    await page.keyboard.press("Control+Backquote");
    await page.waitForFunction((rows) => (document.querySelector(rows)?.textContent ?? "").trim() !== "", rows, {
      timeout: 60_000,
    });
    await page.locator('[data-testid="terminal-body"]').first().click();
    const figures: Figures[] = [];
    for (let run = 0; run < RUNS; run++) {
      await page.keyboard.type("clear");
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        ([rows, last]) =>
          ![...document.querySelectorAll(`${rows} > div`)].some((r) => (r.textContent ?? "").trim() === last),
        [rows, String(LAST)] as const,
      );
      await page.evaluate(watch, [rows, String(LAST), true] as const);
      await page.keyboard.type(`seq 1 ${LAST}`);
      await page.keyboard.press("Enter");
      figures.push(await finished(page, rows));
    }
    return figures;
  } finally {
    await session.close();
  }
}

/** A bare WebSocket upgrade: the server only sends, in binary frames. */
function accept(request: IncomingMessage, socket: Duplex): (chunk: Buffer) => void {
  const key = createHash("sha1")
    .update(String(request.headers["sec-websocket-key"]) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
    .digest("base64");
  socket.write(
    `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${key}\r\n\r\n`,
  );
  return (chunk) => {
    const n = chunk.length;
    const head =
      n < 126 ? Buffer.from([0x82, n]) : n < 65536 ? Buffer.from([0x82, 126, n >> 8, n & 255]) : Buffer.alloc(10);
    if (n >= 65536) {
      head[0] = 0x82;
      head[1] = 127;
      head.writeBigUInt64BE(BigInt(n), 2);
    }
    socket.write(Buffer.concat([head, chunk]));
  };
}

const PEER_PAGE = `<!doctype html><html><head><link rel="stylesheet" href="/xterm.css"><script src="/xterm.js"></script></head>
<body style="margin:0"><div id="t" style="width:1000px;height:280px"></div><script>
const term = (window.term = new Terminal({ fontSize: 12, fontFamily: "monospace", cols: 140, rows: 18, scrollback: 1000 }));
term.open(document.getElementById("t"));
window.runPeer = () => {
  const socket = new WebSocket("ws://" + location.host + "/pty");
  socket.binaryType = "arraybuffer";
  socket.onmessage = (e) => term.write(new Uint8Array(e.data));
};
</script></body></html>`;

async function peer(): Promise<Figures[]> {
  const server = createServer((request, response) => {
    const files: Record<string, [string, string]> = {
      "/": ["text/html", PEER_PAGE],
      "/xterm.js": ["text/javascript", readFileSync(join(xtermDir, "lib/xterm.js"), "utf8")],
      "/xterm.css": ["text/css", readFileSync(join(xtermDir, "css/xterm.css"), "utf8")],
    };
    const file = files[request.url ?? ""];
    if (!file) return void response.writeHead(404).end();
    response.writeHead(200, { "content-type": file[0] }).end(file[1]);
  });
  server.on("upgrade", (request, socket) => {
    const send = accept(request, socket);
    const child = spawn("script", ["-qfec", `seq 1 ${LAST}`, "/dev/null"], { stdio: ["ignore", "pipe", "ignore"] });
    child.stdout.on("data", send);
    socket.on("close", () => child.kill());
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const port = (server.address() as { port: number }).port;
  const scratch = mkdtempSync(join(tmpdir(), "zarvo-terminal-bench-"));
  const home = join(scratch, "home");
  mkdirSync(home);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
    env: isolatedEnvironment(scratch, home),
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`http://127.0.0.1:${port}/`);
    const figures: Figures[] = [];
    for (let run = 0; run < RUNS; run++) {
      await page.evaluate(() => (window as unknown as { term: { reset(): void } }).term?.reset());
      await page.evaluate(watch, [".xterm-rows", String(LAST), false] as const);
      await page.evaluate(() => (window as unknown as { runPeer: () => void }).runPeer());
      figures.push(await finished(page, ".xterm-rows"));
    }
    return figures;
  } finally {
    await browser.close();
    server.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

test("terminal: 2,000,000 lines through the panel against plain xterm.js over a WebSocket", async () => {
  const a = await ours();
  const b = await peer();
  const show = (name: string, f: Figures[]) =>
    console.log(
      `${name}, ${f.length} runs: wall median ${median(f.map((x) => x.wall)).toFixed(0)} ms (${f.map((x) => x.wall.toFixed(0)).join(", ")}); ` +
        `task wait p95 median ${median(f.map((x) => p95(x.waits))).toFixed(1)} ms (${f.map((x) => p95(x.waits).toFixed(1)).join(", ")})`,
    );
  show("zarvo terminal panel", a);
  show("xterm.js + WebSocket from script", b);
  console.log(
    `ratio (zarvo / peer wall): ${(median(a.map((x) => x.wall)) / median(b.map((x) => x.wall))).toFixed(2)} (target <= 1.2; input wait p95 target < 50 ms); ${loadAverage()}`,
  );
});
