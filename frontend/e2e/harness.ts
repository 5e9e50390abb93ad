/**
 * End-to-end harness: starts the real `zarvo --serve` on a temporary workspace with its own HOME and
 * XDG directories, opens its page in Debian's headless Chromium through playwright-core, and tears
 * both down again. Dialogs in that host answer from a list fixed at start-up, first to last.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, onTestFailed } from "vitest";

/** One running application with its page and scratch directories. */
export interface Session {
  page: Page;
  browser: Browser;
  /** The page URL with its token, as the host printed it. */
  url: string;
  /** An empty folder (unless `files` filled it) that the scripted open-folder dialog can answer. */
  workspace: string;
  home: string;
  /** Everything the host wrote to standard error so far, for failure messages. */
  stderr: () => string;
  /** The page's console errors and uncaught exceptions so far. */
  pageErrors: string[];
  /** Requests the page made off the host's own origin (refused: the app loads nothing from the network). */
  blockedRequests: string[];
  /** The host's process id, to find the processes it started. */
  pid: number;
  close: () => Promise<void>;
}

export interface StartOptions {
  /**
   * Answers for the host's dialogs in the order they will be asked (open: a path or null; confirm: a
   * boolean), or a function giving them from the session's temporary directories.
   */
  dialogs?: unknown[] | ((paths: { workspace: string; home: string }) => unknown[]);
  /** Files to create in the workspace before start: relative path → content. */
  files?: Record<string, string | Buffer>;
  /**
   * Start as on a first run, with the setup dialog shown. Otherwise the page starts as after the
   * dialog was dismissed once, so that other suites see the window itself.
   */
  firstRun?: boolean;
  /** Another copy of the program to run, and options to add to its command line. */
  binary?: string;
  args?: string[];
  /** Variables set for the program (not for the browser) over the isolated environment. */
  env?: Record<string, string>;
  /** A command that runs the program: it is started as `...wrapper, program, ...arguments`. */
  wrapper?: string[];
  /** Runs on the page before it loads the app, e.g. to route its connection to the host. */
  beforeLoad?: (page: Page) => Promise<void>;
}

const frontendDir = resolve(dirname(new URL(import.meta.url).pathname), "..");

/** The zarvo binary under test: $ZARVO_BINARY_DIR/src/zarvo, else the repository's build/src/zarvo. */
export function zarvoBinary(): string {
  const dir = process.env.ZARVO_BINARY_DIR ?? resolve(frontendDir, "..", "build");
  const path = join(dir, "src", "zarvo");
  if (!existsSync(path)) throw new Error(`zarvo binary not found at ${path}; build the 'zarvo' target first`);
  return path;
}

/** A screenshot of a failed test's page, in a fresh folder of its own; the path is printed. */
export async function failureScreenshot(page: Page, name: string): Promise<void> {
  const path = join(mkdtempSync(join(tmpdir(), "zarvo-failure-")), `${name}.png`);
  await page.screenshot({ path }).then(
    () => console.error(`screenshot of the failed page: ${path}`),
    () => {},
  );
}

/** Debian's Chromium unless $CHROMIUM names another. */
export function chromiumPath(): string {
  return process.env.CHROMIUM ?? "/usr/bin/chromium";
}

/** The scripted answer that makes the open-folder dialog choose `path`. */
export function folderAnswer(path: string): string {
  return path;
}

/** The environment of an application under test: a system PATH and its own HOME and XDG directories. */
export function isolatedEnvironment(scratch: string, home: string): NodeJS.ProcessEnv {
  return {
    PATH: "/usr/local/bin:/usr/bin:/bin",
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: scratch,
    LANG: "C.UTF-8",
  };
}

/**
 * The browser every session of a test file opens its page in, each in a context of its own (its own
 * storage, cookies and routes). A context costs a fraction of a browser's start, which on a busy
 * machine took seconds per case; the file's last hook closes it.
 */
let browserOfFile: Promise<{ browser: Browser; home: string }> | undefined;

function sharedBrowser(): Promise<Browser> {
  const launched = browserOfFile;
  if (launched)
    return launched.then(({ browser }) => {
      if (browser.isConnected()) return browser;
      // A browser that died with a case must not fail every case after it.
      if (browserOfFile === launched) browserOfFile = undefined;
      return sharedBrowser();
    });
  const home = mkdtempSync(join(tmpdir(), "zarvo-e2e-browser-"));
  const launching = chromium
    .launch({
      executablePath: chromiumPath(),
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
      env: isolatedEnvironment(home, home),
    })
    .then((browser) => ({ browser, home }));
  browserOfFile = launching;
  launching.catch(() => {
    if (browserOfFile === launching) browserOfFile = undefined;
    rmSync(home, { recursive: true, force: true });
  });
  return launching.then(({ browser }) => browser);
}

afterAll(async () => {
  const launched = browserOfFile;
  browserOfFile = undefined;
  const { browser, home } = (await launched?.catch(() => undefined)) ?? {};
  await browser?.close().catch(() => {});
  if (home) rmSync(home, { recursive: true, force: true });
});

export async function startZarvo(options: StartOptions = {}): Promise<Session> {
  const scratch = mkdtempSync(join(tmpdir(), "zarvo-e2e-"));
  const home = join(scratch, "home");
  const workspace = join(scratch, "workspace");
  for (const dir of [home, workspace, join(home, ".config"), join(home, ".local/share"), join(home, ".cache")]) {
    mkdirSync(dir, { recursive: true });
  }
  for (const [relative, content] of Object.entries(options.files ?? {})) {
    const path = join(workspace, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, content);
  }
  const env = isolatedEnvironment(scratch, home);
  const answers =
    typeof options.dialogs === "function" ? options.dialogs({ workspace, home }) : (options.dialogs ?? []);
  const argv = [
    options.binary ?? zarvoBinary(),
    "--serve",
    "--dialog-answers",
    JSON.stringify(answers),
    ...(options.args ?? []),
  ];
  const [program, ...rest] = [...(options.wrapper ?? []), ...argv];
  const child = spawn(program, rest, {
    env: { ...env, ...options.env },
    cwd: workspace,
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  let context: BrowserContext | undefined;
  const cleanup = async () => {
    await context?.close().catch(() => {});
    await stopProcess(child);
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const url = await firstLine(child, () => stderr);
    const browser = await sharedBrowser();
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // The app must load nothing from the network: requests off the host's own origin are refused and recorded.
    const origin = new URL(url).origin;
    const blockedRequests: string[] = [];
    await context.route(
      (u) => u.origin !== origin && u.protocol !== "data:" && u.protocol !== "blob:",
      (route) => (blockedRequests.push(route.request().url()), route.abort()),
    );
    if (!options.firstRun) await context.addInitScript(() => localStorage.setItem("zarvo:onboarding:done", "1"));
    const page = await context.newPage();
    // $ZARVO_E2E_CPU_SLOWDOWN slows the page's CPU by that factor, to run the cases as on a busy machine.
    const slowdown = Number(process.env.ZARVO_E2E_CPU_SLOWDOWN ?? 1);
    if (slowdown > 1)
      await (await context.newCDPSession(page)).send("Emulation.setCPUThrottlingRate", { rate: slowdown });
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    page.on("console", (message) => message.type() === "error" && pageErrors.push(message.text()));
    await options.beforeLoad?.(page);
    await page.goto(url);
    return {
      page,
      browser,
      url,
      workspace,
      home,
      stderr: () => stderr,
      pageErrors,
      blockedRequests,
      pid: child.pid!,
      close: cleanup,
    };
  } catch (error) {
    await cleanup();
    throw error;
  }
}

/**
 * Starts a session for the calling test; when the test fails, its page is photographed as
 * `name` and the page's errors and the host's last output are printed.
 */
export async function startReported(options: StartOptions, name: string): Promise<Session> {
  const session = await startZarvo(options);
  onTestFailed(async () => {
    await failureScreenshot(session.page, name);
    console.error(`page errors: ${session.pageErrors.join("\n")}\nhost: ${session.stderr().slice(-3000)}`);
  });
  return session;
}

/** Clicks "Open folder" in the empty side bar; the host answers with the next scripted answer. */
export async function openFolder(session: Session): Promise<void> {
  await session.page.getByRole("button", { name: "Open folder", exact: true }).click();
}

function firstLine(child: ChildProcess, stderr: () => string): Promise<string> {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => reject(new Error(`zarvo printed no URL; stderr:\n${stderr()}`)), 20_000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveLine(line.trim());
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`zarvo exited (${code}) before printing its URL; stderr:\n${stderr()}`));
    });
  });
}

/** Ends the host by closing its standard input, then SIGTERM, then SIGKILL; waits until it is reaped. */
async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  child.stdin?.end();
  const escalate = [setTimeout(() => child.kill("SIGTERM"), 3_000), setTimeout(() => child.kill("SIGKILL"), 8_000)];
  await exited;
  escalate.forEach(clearTimeout);
}

/** A key as `KeyboardEvent` takes it: its value, its physical key and the modifiers held. */
export type KeyPress = { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean };

/**
 * Presses `press` as the page receives it, on the element holding the focus, and tells where the
 * focus is the moment the key's handlers have returned: `selector` when the focused element is
 * inside one matching it, else the focused element's tag and classes. The key typed next is
 * handled right then, so that is where it goes.
 */
export function focusRightAfter(page: Page, press: KeyPress, selector: string): Promise<string> {
  return page.evaluate(
    ({ press, selector }) => {
      document.activeElement!.dispatchEvent(
        new KeyboardEvent("keydown", { ...press, bubbles: true, cancelable: true }),
      );
      const focused = document.activeElement;
      return focused?.closest(selector) ? selector : `${focused?.tagName.toLowerCase()}.${focused?.className}`;
    },
    { press, selector },
  );
}

/** The file tree's row for an entry name. */
export function treeItem(session: Session, name: string) {
  return session.page.getByRole("treeitem", { name, exact: true });
}

/** Opens the context menu of `target` (a locator) and chooses the item labelled `label`. */
export async function contextAction(
  session: Session,
  target: ReturnType<Page["locator"]>,
  label: string,
): Promise<void> {
  await target.click({ button: "right" });
  await session.page.getByRole("menu").getByText(label, { exact: true }).click();
}

/** The header row of the workspace folder in the file tree. */
export function treeRoot(session: Session) {
  return session.page.getByRole("tree").getByText(session.workspace.split("/").pop()!, { exact: true });
}

/**
 * Starts the application on `folder`, opens the notebook `name` from the file tree and waits for
 * its view; a failing test leaves a screenshot and prints the page's errors and the host's output.
 */
export async function startWithNotebook(folder: string, name: string): Promise<Session> {
  const session = await startZarvo({ dialogs: [folder] });
  const { page } = session;
  onTestFailed(async () => {
    await failureScreenshot(page, name);
    console.error(`page errors: ${session.pageErrors.join("\n")}\nhost: ${session.stderr().slice(-3000)}`);
  });
  await openFolder(session);
  await page.getByRole("treeitem", { name }).click();
  await page.getByTestId("notebook-view").waitFor();
  return session;
}

/** Picks the Debian Python kernel for the open notebook and waits until it is idle. */
export async function pickKernel(page: Page, interpreter = "/usr/bin/python3"): Promise<void> {
  // Other notebooks' toolbars stay in the page, hidden behind the one in front.
  await page.getByRole("button", { name: "Select kernel" }).filter({ visible: true }).click();
  try {
    await page.getByTestId("kernel-offer").filter({ hasText: interpreter }).first().click({ timeout: 60_000 });
  } catch (error) {
    // What the toolbar and the picker showed instead: the run's log keeps only the failure's own text.
    const toolbar = await page
      .getByTestId("kernel-toolbar")
      .innerText({ timeout: 1_000 })
      .catch(() => "(none)");
    throw new Error(`${String(error)}\nthe kernel toolbar showed: ${JSON.stringify(toolbar)}`, { cause: error });
  }
  await page
    .locator('[data-testid=kernel-status][data-status="idle"]')
    .filter({ visible: true })
    .waitFor({ timeout: 90_000 });
}

/**
 * One reported session per test of the calling file, closed after each test (within `closeMs`):
 * the returned function starts it.
 */
export function sessionPerTest(name: string, closeMs: number): (options?: StartOptions) => Promise<Session> {
  let session: Session | undefined;
  afterEach(async () => {
    await session?.close();
    session = undefined;
  }, closeMs);
  return async (options = {}) => (session = await startReported(options, name));
}

/** The ids of the processes descending from `pid` whose command line contains `name`. */
export function descendants(pid: number, name: string): number[] {
  const parent = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const under = (p: number): boolean => p === pid || (parent.has(p) && p > 1 && under(parent.get(p)!));
  return [...parent.keys()].filter((p) => {
    if (!under(parent.get(p)!)) return false;
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8").includes(name);
    } catch {
      return false;
    }
  });
}

/**
 * Records what the page asks the host from here on, and whether it ever began to leave: a
 * navigation starts in the page's own thread before the next click is handled. Gives the opener
 * calls made so far.
 */
export async function watchOpener(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const w = window as unknown as { __sent: string[]; __leaving: boolean };
    w.__sent = [];
    w.__leaving = false;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (this: WebSocket, data) {
      if (typeof data === "string") w.__sent.push(data);
      return send.call(this, data);
    };
    window.addEventListener("beforeunload", () => (w.__leaving = true));
    window.addEventListener("pagehide", () => (w.__leaving = true));
  });
  return () =>
    page.evaluate(() =>
      (window as unknown as { __sent: string[] }).__sent.filter((f) => f.includes("plugin:opener|open_url")),
    );
}
