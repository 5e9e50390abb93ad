/**
 * The terminal panel with real shells on the core's pseudo-terminals: a user opens it with Ctrl+`,
 * runs commands and sees their output, and closing a tab (not hiding the panel) ends its shell.
 */
import { afterEach, expect, test } from "vitest";
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { focusRightAfter, folderAnswer, openFolder, startReported, treeItem, type Session } from "./harness";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

/** The shown tab's screen, one line per row, trailing blanks dropped. */
function screen(page: Page): Promise<string> {
  return page
    .locator('[data-testid="terminal-body"]:visible .xterm-rows > div')
    .allTextContents()
    .then((rows) => rows.map((r) => r.replace(/\u00a0/g, " ").trimEnd()).join("\n"));
}

/** Types a command line into the shown terminal and presses Enter. */
async function run(page: Page, line: string): Promise<void> {
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
}

/** The core's running terminal sessions, asked over a connection of the test's own. */
function listTerminals(page: Page): Promise<Array<{ session_id: string }>> {
  return page.evaluate(
    () =>
      new Promise<Array<{ session_id: string }>>((resolve, reject) => {
        const token = new URLSearchParams(location.search).get("token") ?? "";
        const socket = new WebSocket(`ws://${location.host}/ipc?token=${encodeURIComponent(token)}`);
        socket.onopen = () => socket.send(JSON.stringify({ id: 1, cmd: "list_terminals", args: {} }));
        socket.onerror = () => reject(new Error("no connection to the core"));
        socket.onmessage = (e) => {
          for (const m of [JSON.parse(String(e.data))].flat()) {
            if (m.id !== 1) continue;
            socket.close();
            if ("ok" in m) resolve(m.ok);
            else reject(new Error(JSON.stringify(m.err)));
          }
        };
      }),
  );
}

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function startInFolder(name: string): Promise<Session> {
  session = await startReported(
    { dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "marker.txt": "here\n" } },
    `terminal-${name}`,
  );
  await openFolder(session);
  await treeItem(session, "marker.txt").waitFor();
  return session;
}

/** Starts with a Markdown document open in the folder; its paragraph is where the user was typing. */
async function startWithNotes(name: string) {
  session = await startReported(
    { dialogs: ({ workspace }) => [folderAnswer(workspace)], files: { "notes.md": "kiwi and mango\n" } },
    name,
  );
  await openFolder(session);
  await treeItem(session, "notes.md").click();
  return { page: session.page, paragraph: session.page.locator(".ProseMirror p", { hasText: "kiwi" }) };
}

/**
 * Holds the terminal widget's code back, as on a slow first load, until the returned function is
 * called; the panel's first opening asks for it.
 */
async function holdWidgetCode(page: Page): Promise<() => void> {
  let load = () => {};
  const held = new Promise<void>((go) => (load = go));
  await page.route(/\/assets\/TerminalBody-[^/]*\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  return load;
}

/** Opens the panel with Ctrl+` and waits for the shell's first prompt in the shown tab. */
async function openTerminal(page: Page): Promise<void> {
  await page.keyboard.press("Control+Backquote");
  await page.getByRole("tab", { name: "Terminal 1", selected: true }).waitFor();
  await expect.poll(() => screen(page), { timeout: 20_000 }).not.toBe("");
  await page.locator('[data-testid="terminal-body"]:visible').click();
}

test("Ctrl+` opens Terminal 1 in the folder; output, a character split across two reads and the exit line show", async () => {
  const { page } = await startInFolder("run");
  await openTerminal(page);
  await run(page, "echo $((6*7)); ls");
  await expect.poll(() => screen(page)).toMatch(/^42$/m);
  await expect.poll(() => screen(page)).toMatch(/^marker\.txt$/m);

  // "€" is three bytes; the shell writes two, waits for a line that is not echoed, then writes the last.
  await run(
    page,
    "stty -echo; printf '\\123\\120\\114\\111\\124\\342\\202'; read x; printf '\\254\\105\\116\\104\\n'; stty echo",
  );
  await expect.poll(() => screen(page)).toMatch(/^SPLIT/m);
  await page.keyboard.press("Enter");
  await expect.poll(() => screen(page)).toMatch(/^SPLIT€END$/m);

  await run(page, "exit 3");
  await expect.poll(() => screen(page)).toMatch(/^\[process exited \(3\)\]$/m);
  // The exit line is drawn in the widget's grey (its bright black).
  const exitSpan = page.locator('[data-testid="terminal-body"]:visible .xterm-rows span', {
    hasText: "[process exited (3)]",
  });
  await expect(exitSpan.evaluate((el) => getComputedStyle(el).color)).resolves.toBe("rgb(85, 87, 83)");
  // The tab stays with its screen.
  await page.getByRole("tab", { name: "Terminal 1" }).waitFor();

  // The widget's colours follow the app's appearance.
  const rows = page.locator('[data-testid="terminal-body"]:visible .xterm-rows');
  const colours = () => rows.evaluate((el) => getComputedStyle(el).color);
  const light = await page.evaluate(() => !document.documentElement.classList.contains("dark"));
  await expect(colours()).resolves.toBe(light ? "rgb(31, 31, 31)" : "rgb(212, 212, 212)");
  await page.keyboard.press("Control+Shift+l");
  await expect.poll(colours).toBe(light ? "rgb(212, 212, 212)" : "rgb(31, 31, 31)");
});

test("hiding the panel keeps the shell and its screen; closing the tab ends the shell", async () => {
  const { page } = await startInFolder("lifetime");
  await openTerminal(page);
  await run(page, "echo pid=$$");
  await expect.poll(() => screen(page)).toMatch(/^pid=\d+$/m);
  const pid = Number(/^pid=(\d+)$/m.exec(await screen(page))![1]);
  expect(alive(pid)).toBe(true);
  await expect(listTerminals(page)).resolves.toHaveLength(1);

  await page.keyboard.press("Control+Backquote");
  await page.getByRole("tab", { name: "Terminal 1" }).waitFor({ state: "hidden" });
  expect(alive(pid)).toBe(true);
  await page.getByTitle("Toggle terminal").click();
  await page.getByRole("tab", { name: "Terminal 1", selected: true }).waitFor();
  await expect(page.getByTitle("Toggle terminal").getAttribute("aria-pressed")).resolves.toBe("true");
  expect(await screen(page)).toMatch(/^pid=\d+$/m);
  await page.locator('[data-testid="terminal-body"]:visible').click();
  await run(page, "echo again=$$");
  await expect.poll(() => screen(page)).toMatch(new RegExp(`^again=${pid}$`, "m"));
  await expect(listTerminals(page)).resolves.toHaveLength(1);

  // A second tab gets the next title; closing the first leaves the second's shell running.
  await page.getByRole("button", { name: "New terminal" }).click();
  await page.getByRole("tab", { name: "Terminal 2", selected: true }).waitFor();
  await expect.poll(() => listTerminals(page).then((l) => l.length)).toBe(2);
  await page.getByRole("button", { name: "Close Terminal 1" }).click();
  await page.getByRole("tab", { name: "Terminal 1" }).waitFor({ state: "detached" });
  await expect.poll(() => alive(pid), { timeout: 10_000 }).toBe(false);
  await expect.poll(() => listTerminals(page).then((l) => l.length)).toBe(1);
  await page.getByRole("button", { name: "Close Terminal 2" }).click();
  await expect.poll(() => listTerminals(page).then((l) => l.length)).toBe(0);
  // Closing the last tab hid the panel; the next opening makes Terminal 3.
  await page.keyboard.press("Control+Backquote");
  await page.getByRole("tab", { name: "Terminal 3", selected: true }).waitFor();
});

test("keys typed right after Ctrl+` go to the terminal, never into the document, when it shows a hidden tab or makes one", async () => {
  const { page, paragraph } = await startWithNotes("terminal-keys-after");
  await openTerminal(page);
  const terminal = '[data-testid="terminal-body"]';
  const ctrlBackquote = { key: "`", code: "Backquote", ctrlKey: true };

  await page.keyboard.press("Control+Backquote");
  await page.getByRole("tab", { name: "Terminal 1" }).waitFor({ state: "hidden" });
  await paragraph.click();
  expect(await focusRightAfter(page, ctrlBackquote, terminal)).toBe(terminal);
  await run(page, "echo typed=$((6*7))");
  await expect.poll(() => screen(page)).toMatch(/^typed=42$/m);

  // With the last tab closed, Ctrl+` makes a new one.
  await page.getByRole("button", { name: "Close Terminal 1" }).click();
  await page.getByRole("tab", { name: "Terminal 1" }).waitFor({ state: "detached" });
  await paragraph.click();
  expect(await focusRightAfter(page, ctrlBackquote, terminal)).toBe(terminal);
  await page.keyboard.type("x");
  await page.getByRole("tab", { name: "Terminal 2", selected: true }).waitFor();
  expect(await paragraph.textContent()).toBe("kiwi and mango");
});

test("keys typed while the first Ctrl+` still loads the terminal reach its shell, and the document stays unchanged", async () => {
  const { page, paragraph } = await startWithNotes("terminal-keys-while-loading");
  await paragraph.click();
  const loadWidget = await holdWidgetCode(page);
  await page.keyboard.press("Control+Backquote");
  await run(page, "echo early=$((6*7))");
  loadWidget();
  await expect.poll(() => screen(page), { timeout: 20_000 }).toMatch(/^early=42$/m);
  expect(await paragraph.textContent()).toBe("kiwi and mango");
});

test("keys typed while the first Ctrl+` loads, then hidden again by Ctrl+`, reach no shell", async () => {
  const { page } = await startWithNotes("terminal-keys-hidden-while-loading");
  const loadWidget = await holdWidgetCode(page);
  await page.keyboard.press("Control+Backquote");
  await run(page, "touch typed-then-hidden");
  await page.keyboard.press("Control+Backquote");
  loadWidget();
  await page.locator('[data-testid="terminal-body"]').waitFor({ state: "attached" });
  // A new tab's shell, the first one shown since, must not get the keys either.
  await page.getByTitle("Toggle terminal").click();
  await page.getByRole("button", { name: "New terminal" }).click();
  await page.getByRole("tab", { name: "Terminal 2", selected: true }).waitFor();
  await expect.poll(() => screen(page), { timeout: 20_000 }).not.toBe("");
  await page.locator('[data-testid="terminal-body"]:visible').click();
  await run(page, "ls; echo listed=$((6*7))");
  await expect.poll(() => screen(page)).toMatch(/^listed=42$/m);
  expect(await screen(page)).not.toContain("typed-then-hidden");
  expect(existsSync(join(session!.workspace, "typed-then-hidden"))).toBe(false);
});

test("the divider stays under the pointer: a click keeps the panel's height, a drag changes it by as much", async () => {
  const { page } = await startInFolder("divider");
  await openTerminal(page);
  const panel = page.getByRole("region", { name: "Terminal" });
  const divider = page.getByRole("separator", { name: "Resize terminal" });
  const height = () => panel.evaluate((el) => el.getBoundingClientRect().height);
  const before = await height();
  const box = (await divider.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  await expect.poll(height).toBe(before);

  await page.mouse.down();
  await page.mouse.move(x, y - 30);
  await page.mouse.move(x, y - 60);
  await page.mouse.up();
  await expect.poll(height).toBe(before + 60);
  const after = (await divider.boundingBox())!;
  expect(Math.abs(after.y + after.height / 2 - (y - 60))).toBeLessThanOrEqual(1);
});

test("a flood of output reaches the screen in order, and a line typed during it runs after it", async () => {
  const { page } = await startInFolder("flood");
  await openTerminal(page);
  await run(page, "seq 1 300000");
  await run(page, "echo after-$((2+3))");
  await expect.poll(() => screen(page), { timeout: 120_000 }).toMatch(/^after-5$/m);
  // The rows above the prompt are the last numbers, each once and in order.
  const rows = (await screen(page)).split("\n");
  const last = rows.indexOf("300000");
  expect(last).toBeGreaterThan(2);
  expect(rows.slice(last - 3, last + 1)).toEqual(["299997", "299998", "299999", "300000"]);
});
