/**
 * Language features against Debian's pylsp (with pyflakes, pycodestyle, rope and autopep8), configured
 * as the Python server of the session's own settings: in a `.py` tab and in notebook cells, the
 * status menu, and a server killed under the application.
 */
import { afterEach, expect, test } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { descendants, startReported, treeItem, type Session } from "./harness";
import { notebookText } from "./fixtures";
import { hoverWord, openFile, openWithServer, SCENARIO_MS, SERVER_MS, type ServerCommand } from "./lspServer";

let session: Session | undefined;
const cleanups: Array<() => void> = [];

afterEach(async () => {
  await session?.close();
  session = undefined;
  cleanups.splice(0).forEach((c) => c());
}, SCENARIO_MS);

/**
 * Starts the application with `server` (a command line) as the Python language server, with `env`
 * set for the program.
 */
async function start(
  name: string,
  files: Record<string, string>,
  server?: ServerCommand,
  env?: Record<string, string>,
): Promise<Page> {
  session = await startReported({ dialogs: ({ workspace }) => [workspace], files, env }, name);
  return openWithServer(session, server);
}

const A_PY =
  [
    "import os",
    "from b import helper",
    "",
    "x = undefined_name",
    "value = helper(1)",
    "print(value, value)",
    "os",
  ].join("\n") + "\n";
const B_PY = ["def helper(n):", "    return n + 1", ""].join("\n");

test(
  "a .py tab: completion, hover, diagnostics, definition in another file, references, rename and formatting",
  async () => {
    const page = await start("lsp-py-tab", { "a.py": A_PY, "b.py": B_PY, "ugly.py": "x=1\ny = [1,2]\n" });
    const editor = await openFile(session!, "a.py");

    // pyflakes' message under the undefined name.
    const underline = editor
      .locator(".cm-line", { hasText: "undefined_name" })
      .locator(".cm-lintRange-error, .cm-lintRange-warning")
      .first();
    await underline.waitFor({ timeout: SERVER_MS });
    await underline.hover();
    await expect
      .poll(() => page.locator(".cm-tooltip-lint").textContent(), { timeout: SERVER_MS })
      .toContain("undefined name 'undefined_name'");
    await page.mouse.move(1, 1);

    // Completion after ".".
    await editor.locator(".cm-line", { hasText: /^os$/ }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(".pa");
    const option = page.locator(".cm-tooltip-autocomplete li", { hasText: /^path/ }).first();
    await option.waitFor({ timeout: SERVER_MS });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+z");

    // Hover over "os" shows its documentation.
    await hoverWord(page, "import os", "os");
    await expect
      .poll(() => page.locator(".cm-lsp-hover").first().textContent(), { timeout: SERVER_MS })
      .toMatch(/OS routines|operating system/i);
    await page.mouse.move(1, 1);
    await page.locator(".cm-lsp-hover").waitFor({ state: "detached" });

    // Shift-F12 lists the definition and both uses of value; Escape closes the list.
    await editor.locator(".cm-line", { hasText: "value = helper" }).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+F12");
    const list = page.getByRole("listbox", { name: "Reference list" });
    await list.waitFor({ timeout: SERVER_MS });
    await expect.poll(() => list.getByRole("option").count()).toBe(3);
    await expect(list.getByRole("option").first().textContent()).resolves.toContain("5: value = helper(1)");
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });

    // F2 renames value everywhere in the file.
    await editor.locator(".cm-line", { hasText: "value = helper" }).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("F2");
    const input = page.getByLabel("New name");
    await input.waitFor();
    await input.fill("result");
    await input.press("Enter");
    await expect
      .poll(() => editor.locator(".cm-content").textContent(), { timeout: SERVER_MS })
      .toContain("result = helper(1)print(result, result)");

    // F12 on helper opens b.py with the cursor at its definition.
    await editor.locator(".cm-line", { hasText: "result = helper" }).click();
    await page.keyboard.press("End");
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("F12");
    await page.getByRole("tab", { name: /b\.py/, selected: true }).waitFor({ timeout: SERVER_MS });
    await page.locator(".cm-activeLine", { hasText: "def helper(n):" }).waitFor();

    // Shift-Alt-F formats with autopep8; the text changes in the editor.
    await treeItem(session!, "ugly.py").click();
    await page.getByRole("tab", { name: /ugly\.py/, selected: true }).waitFor();
    const ugly = page.locator(".cm-editor", { hasText: "y = [1" });
    // pycodestyle's warnings show that the server has the file.
    await ugly.locator(".cm-lintRange-warning, .cm-lintRange-error").first().waitFor({ timeout: SERVER_MS });
    await ugly.locator(".cm-content").click();
    await page.keyboard.press("Shift+Alt+f");
    await expect.poll(() => ugly.locator(".cm-content").textContent(), { timeout: SERVER_MS }).toBe("x = 1y = [1, 2]");
  },
  SCENARIO_MS,
);

const NOTEBOOK = notebookText([
  { cell_type: "code", source: "import os\nos" },
  { cell_type: "code", source: "%matplotlib inline\nx = undefined_name" },
  { cell_type: "markdown", source: "Between the code." },
  { cell_type: "code", source: "x0 = 1\ndef helper(n):\n    return n" },
  { cell_type: "code", source: "helper(2)" },
]);

test(
  "notebook cells: completion, diagnostics beside magics, definition in another cell, no formatting; the status menu; a killed server comes back",
  async () => {
    const page = await start("lsp-notebook", { "n.ipynb": NOTEBOOK });
    await treeItem(session!, "n.ipynb").click();
    const cells = page.getByTestId("code-cell");
    await cells.nth(3).locator(".cm-content").waitFor();

    // pyflakes' undefined name is shown on its own line; nothing on the magic line above it.
    const magicCell = cells.nth(1);
    await magicCell.hover();
    const underline = magicCell.locator(".cm-lintRange-error, .cm-lintRange-warning");
    await underline.first().waitFor({ timeout: SERVER_MS });
    await expect(underline.count()).resolves.toBe(1);
    await expect(
      magicCell.locator(".cm-line").nth(1).locator(".cm-lintRange-error, .cm-lintRange-warning").count(),
    ).resolves.toBe(1);
    await underline.first().hover();
    await expect
      .poll(() => page.locator(".cm-tooltip-lint").textContent(), { timeout: SERVER_MS })
      .toContain("undefined name 'undefined_name'");
    await page.mouse.move(1, 1);

    // Completion after "." in the first cell, once the server has answered.
    await cells.nth(0).locator(".cm-line", { hasText: /^os$/ }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(".pa");
    await page.locator(".cm-tooltip-autocomplete li", { hasText: /^path/ }).first().waitFor({ timeout: SERVER_MS });
    await page.keyboard.press("Escape");

    // F12 on helper goes to its definition in the cell above, which has not been touched yet.
    await cells.nth(3).scrollIntoViewIfNeeded();
    await cells.nth(2).locator(".cm-content").waitFor();
    await cells.nth(3).locator(".cm-content").click();
    await page.keyboard.press("Home");
    await page.keyboard.press("F12");
    await cells
      .nth(2)
      .locator(".cm-editor.cm-focused .cm-activeLine", { hasText: "def helper(n):" })
      .waitFor({ timeout: SERVER_MS });

    // Formatting is refused in a cell and changes nothing.
    await page.keyboard.press("Shift+Alt+f");
    await expect
      .poll(() => cells.nth(2).locator(".cm-lsp-message").textContent())
      .toContain("Formatting unavailable: virtual notebook formatting is not applied automatically");
    await expect(cells.nth(2).locator(".cm-content").textContent()).resolves.toBe("x0 = 1def helper(n):    return n");

    // The status menu shows the running session of this folder.
    await page.getByRole("button", { name: "Language servers" }).click();
    const menu = page.getByRole("menu");
    await menu.getByText(session!.workspace.split("/").pop()!, { exact: true }).waitFor();
    await menu.getByTestId("lsp-session").filter({ hasText: "python-override" }).hover();
    await expect.poll(() => page.getByTestId("lsp-session-status").textContent()).toBe("running");
    await page.getByRole("menuitem", { name: "Stop", exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");

    // Killing the server: a new one starts and diagnostics come back for new text.
    const [first] = descendants(session!.pid, "pylsp");
    expect(first).toBeGreaterThan(0);
    process.kill(first, "SIGKILL");
    await expect
      .poll(() => descendants(session!.pid, "pylsp").filter((p) => p !== first).length, { timeout: SERVER_MS })
      .toBe(1);
    await cells.nth(3).locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.type("\ny = another_missing");
    await cells.nth(3).locator(".cm-lintRange-error, .cm-lintRange-warning").first().waitFor({ timeout: SERVER_MS });
  },
  SCENARIO_MS,
);

/**
 * A scripted fake server, only to provoke what a real one does not do: "silent" never answers;
 * "deaf-to-shutdown" records like "record" but never answers "shutdown" (it still ends on "exit");
 * "scripted" asks the client to apply an edit once initialised, writes the answer to a file, and
 * answers hovers with Markdown holding an image with an event handler; "record" writes every
 * message it receives to the file, one JSON line each. In every mode, the n-th references or
 * definition request is answered (with the asked place) only once the file's path followed by ".n"
 * exists.
 */
const FAKE_SERVER = String.raw`
import json, os, sys, time
mode, out = sys.argv[1], sys.argv[2]
late = 0
def read():
    length = None
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            sys.exit(0)
        if line in (b"\r\n", b"\n"):
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(sys.stdin.buffer.read(length))
def send(message):
    body = json.dumps(message).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    sys.stdout.buffer.flush()
while True:
    m = read()
    if mode == "silent":
        continue
    if mode in ("record", "deaf-to-shutdown"):
        with open(out, "a") as f:
            f.write(json.dumps(m) + "\n")
    if m.get("method") == "initialize":
        capabilities = {"hoverProvider": True, "referencesProvider": True, "definitionProvider": True}
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": capabilities}})
    elif m.get("method") == "initialized" and mode == "scripted":
        send({"jsonrpc": "2.0", "id": "edit-1", "method": "workspace/applyEdit", "params": {"edit": {"changes": {}}}})
    elif m.get("id") == "edit-1":
        with open(out, "w") as f:
            json.dump(m, f)
    elif m.get("method") == "textDocument/hover":
        value = "**bold words** <img src=\"missing.png\" onerror=\"window.__hovered = 1\"> [a link](https://example.com/)"
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"contents": {"kind": "markdown", "value": value}}})
    elif m.get("method") in ("textDocument/references", "textDocument/definition"):
        late += 1
        while not os.path.exists("%s.%d" % (out, late)):
            time.sleep(0.05)
        at = m["params"]["position"]
        place = {"start": at, "end": {"line": at["line"], "character": at["character"] + 2}}
        send({"jsonrpc": "2.0", "id": m["id"], "result": [{"uri": m["params"]["textDocument"]["uri"], "range": place}]})
    elif m.get("method") == "shutdown" and mode != "deaf-to-shutdown":
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
    elif m.get("method") == "exit":
        sys.exit(0)
`;

async function startWithFake(
  name: string,
  mode: "silent" | "scripted" | "record" | "deaf-to-shutdown",
  files: Record<string, string> = {},
  env?: Record<string, string>,
): Promise<{ page: Page; answerFile: string }> {
  const page = await start(
    name,
    { "a.py": "import os\n", "fake_server.py": FAKE_SERVER, ...files },
    { command: "/usr/bin/python3", args: [] },
    env,
  );
  const answerFile = join(session!.workspace, "answer.json");
  const config = join(session!.home, ".config", "com.zarvo.desktop", "lsp.json");
  writeFileSync(
    config,
    JSON.stringify({
      languages: {
        python: { command: "/usr/bin/python3", args: [join(session!.workspace, "fake_server.py"), mode, answerFile] },
      },
    }),
  );
  await openFile(session!, "a.py");
  return { page, answerFile };
}

/** The messages the fake server in "record" mode received so far. */
function recorded<P = Record<string, unknown>>(answerFile: string): Array<{ method?: string; params?: P }> {
  if (!existsSync(answerFile)) return [];
  return readFileSync(answerFile, "utf8")
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line));
}

/**
 * Waits until the first file's server was told the default environment's interpreter: the session
 * is then keyed to it, and a file opened later of the folder joins it.
 */
async function settledOnDefault(answerFile: string): Promise<void> {
  await expect
    .poll(() => configuredPythons(answerFile).filter((p) => p !== null), { timeout: SERVER_MS })
    .toEqual(["/usr/bin/python3"]);
}

/** The interpreters the client named to the server, one per "workspace/didChangeConfiguration". */
function configuredPythons(answerFile: string): Array<string | null> {
  return recorded<{ settings: { python?: { pythonPath?: string } } }>(answerFile)
    .filter((m) => m.method === "workspace/didChangeConfiguration")
    .map((m) => m.params!.settings.python?.pythonPath ?? null);
}

test(
  "a conda environment with R and no Python is passed over as the default for the Python server and the Compute view",
  async () => {
    const scratch = mkdtempSync(join(tmpdir(), "zarvo-conda-"));
    cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
    // A scripted stand-in for conda, named as such by the design: it lists one prefix holding R alone.
    const prefix = join(scratch, "envs", "stats");
    mkdirSync(join(prefix, "bin"), { recursive: true });
    mkdirSync(join(scratch, "bin"));
    writeFileSync(join(prefix, "bin", "R"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
    writeFileSync(join(scratch, "bin", "conda"), `#!/bin/sh\necho '{"envs": ["${prefix}"]}'\n`, { mode: 0o755 });
    const { page, answerFile } = await startWithFake(
      "lsp-r-only-conda",
      "record",
      {},
      {
        PATH: `${join(scratch, "bin")}:/usr/local/bin:/usr/bin:/bin`,
        ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1",
      },
    );
    // The server is told the default's interpreter: the system Python, not the conda prefix without one.
    await settledOnDefault(answerFile);

    await page.getByRole("button", { name: "Compute" }).first().click();
    const cards = page.getByTestId("environment-card");
    await cards.filter({ hasText: prefix }).waitFor({ timeout: SERVER_MS });
    await expect(cards.filter({ hasText: "Active" }).allTextContents()).resolves.toEqual([
      expect.stringContaining("/usr"),
    ]);
  },
  SCENARIO_MS,
);

test(
  "a file opened after the server's arguments were edited gets a server started with them, which takes the open files along",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-edited-args", "record", {
      "b.py": "b = 1\n",
      "c.py": "c = 1\n",
    });
    const openTab = async (name: string, text: string) => {
      await treeItem(session!, name).click();
      await page.locator(".cm-line", { hasText: text }).waitFor();
    };
    const opened = (file: string) =>
      recorded<{ textDocument: { uri: string } }>(file)
        .filter((m) => m.method === "textDocument/didOpen")
        .map((m) => m.params!.textDocument.uri.split("/").pop());
    await settledOnDefault(answerFile);
    await expect.poll(() => opened(answerFile), { timeout: SERVER_MS }).toEqual(["a.py"]);

    // The user edits the server's arguments: started with them, the fake records into another file.
    const edited = join(session!.workspace, "edited.json");
    const server = {
      command: "/usr/bin/python3",
      args: [join(session!.workspace, "fake_server.py"), "record", edited],
    };
    writeFileSync(
      join(session!.home, ".config", "com.zarvo.desktop", "lsp.json"),
      JSON.stringify({ languages: { python: server } }),
    );
    await openTab("b.py", "b = 1");
    await expect.poll(() => opened(edited), { timeout: SERVER_MS }).toEqual(["a.py", "b.py"]);
    // The server it replaced was never told of the new file.
    expect(opened(answerFile)).toEqual(["a.py"]);

    // Nothing changed since: the next file joins that server, and the first one has ended.
    await openTab("c.py", "c = 1");
    await expect.poll(() => opened(edited), { timeout: SERVER_MS }).toEqual(["a.py", "b.py", "c.py"]);
    await expect.poll(() => descendants(session!.pid, "fake_server.py").length, { timeout: SERVER_MS }).toBe(1);
  },
  SCENARIO_MS,
);

async function sessionStatus(page: Page): Promise<string> {
  await page.getByRole("button", { name: "Language servers" }).click();
  await page.getByTestId("lsp-session").first().hover();
  const text = (await page.getByTestId("lsp-session-status").textContent()) ?? "";
  const error = await page.getByRole("menu").last().textContent();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.getByRole("menu").first().waitFor({ state: "detached" });
  return `${text} ${error}`;
}

/** Records each colour the status bar's language-server dot takes from now on, the current one first. */
async function watchDot(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __dots: string[] }).__dots = seen;
    const button = document.querySelector('[aria-label="Language servers"]')!;
    const note = () => {
      const color = button.querySelector("[data-testid=lsp-dot]")?.getAttribute("data-color") ?? "none";
      if (seen.at(-1) !== color) seen.push(color);
    };
    note();
    new MutationObserver(note).observe(button, { subtree: true, childList: true, attributes: true });
  });
  return () => page.evaluate(() => (window as unknown as { __dots: string[] }).__dots);
}

/** Chooses `action` ("Retry", "Restart", ...) in the status menu's entry of the first session. */
async function sessionAction(page: Page, action: string): Promise<void> {
  await page.getByRole("button", { name: "Language servers" }).click();
  await page.getByTestId("lsp-session").first().hover();
  await page.getByRole("menuitem", { name: action, exact: true }).click();
}

test(
  "Retry tells a server that never answers shutdown to exit: it ends, and only the new server runs",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-deaf-to-shutdown", "deaf-to-shutdown");
    await expect.poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 }).toMatch(/^running /);
    const [first] = descendants(session!.pid, "fake_server.py");
    expect(first).toBeGreaterThan(0);

    await sessionAction(page, "Retry");
    const initialized = () => recorded(answerFile).filter((m) => m.method === "initialized").length;
    await expect.poll(initialized, { timeout: SERVER_MS }).toBe(2);
    // The first server heard "exit" after the "shutdown" it never answered, before the second started.
    const ending = recorded(answerFile)
      .map((m) => m.method)
      .filter((m) => m === "shutdown" || m === "exit" || m === "initialized");
    expect(ending).toEqual(["initialized", "shutdown", "exit", "initialized"]);
    await expect
      .poll(() => descendants(session!.pid, "fake_server.py").includes(first), { timeout: SERVER_MS })
      .toBe(false);
    expect(descendants(session!.pid, "fake_server.py")).toHaveLength(1);
    await expect(sessionStatus(page)).resolves.toMatch(/^running /);
  },
  SCENARIO_MS,
);

test(
  "a file opened after the settings were broken shows why in the status menu; Retry after the mend brings the server back",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-broken-settings", "record", { "b.py": "b = 1\n" });
    await settledOnDefault(answerFile);
    await expect.poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 }).toMatch(/^running /);
    const config = join(session!.home, ".config", "com.zarvo.desktop", "lsp.json");
    const working = readFileSync(config, "utf8");
    const retry = () => sessionAction(page, "Retry");

    // The user names a program that is not there, then opens another file.
    writeFileSync(config, JSON.stringify({ languages: { python: { command: "/nonexistent/lsp-server" } } }));
    await treeItem(session!, "b.py").click();
    await page.locator(".cm-line", { hasText: "b = 1" }).waitFor();
    await expect
      .poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 })
      .toMatch(/^unavailable .*override executable not found: \/nonexistent\/lsp-server/);
    // The server that was running serves on, the new file too.
    const opened = () =>
      recorded<{ textDocument: { uri: string } }>(answerFile)
        .filter((m) => m.method === "textDocument/didOpen")
        .map((m) => m.params!.textDocument.uri.split("/").pop());
    await expect.poll(opened, { timeout: SERVER_MS }).toEqual(["a.py", "b.py"]);

    // Restart while the program is still missing: the status bar's dot is amber while it runs and
    // red again at its end, with nothing between.
    const dots = await watchDot(page);
    await sessionAction(page, "Restart");
    await expect
      .poll(async () => (await dots()).length > 2 && (await dots()).at(-1) === "red", { timeout: SERVER_MS })
      .toBe(true);
    await expect(dots()).resolves.toEqual(["red", "amber", "red"]);
    await expect(sessionStatus(page)).resolves.toMatch(
      /^unavailable .*override executable not found: \/nonexistent\/lsp-server/,
    );

    // The same server again, with a setting of its own that names one key twice: Retry reads the file.
    const server = JSON.parse(working).languages.python;
    writeFileSync(
      config,
      `{"languages": {"python": {"command": ${JSON.stringify(server.command)}, "args": ${JSON.stringify(server.args)},\n` +
        `  "env": {"PYTHONPATH": "a", "PYTHONPATH": "b"}}}}`,
    );
    await retry();
    await expect
      .poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 })
      .toContain(`parse ${config}: duplicate key \`PYTHONPATH\` at line 2 column 41`);
    await expect(sessionStatus(page)).resolves.toMatch(/^unavailable /);
    // The user's file is kept as they wrote it.
    expect(readFileSync(config, "utf8")).toContain('"PYTHONPATH": "a", "PYTHONPATH": "b"');

    writeFileSync(config, working);
    await retry();
    await expect.poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 }).toMatch(/^running /);
  },
  SCENARIO_MS,
);

test(
  "a server that never answers leaves the session crashed once initialize times out after a minute",
  async () => {
    const { page } = await startWithFake("lsp-silent", "silent");
    await expect
      .poll(() => sessionStatus(page), { timeout: SERVER_MS, interval: 1000 })
      .toMatch(/^crashed .*Request timed out/);
  },
  SCENARIO_MS,
);

test(
  "a server asking for workspace/applyEdit is told the edit was not applied; hover HTML loses its event handlers",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-scripted", "scripted");
    await expect
      .poll(() => (existsSync(answerFile) ? JSON.parse(readFileSync(answerFile, "utf8")) : null), {
        timeout: SERVER_MS,
      })
      .toEqual({
        jsonrpc: "2.0",
        id: "edit-1",
        result: { applied: false, failureReason: "Zarvo does not apply server-initiated workspace edits yet." },
      });
    await hoverWord(page, "import os", "import");
    const hover = page.locator(".cm-lsp-hover");
    await hover.waitFor({ timeout: SERVER_MS });
    await expect(hover.locator("strong").textContent()).resolves.toBe("bold words");
    await expect(hover.locator("img").count()).resolves.toBe(1);
    await expect(hover.locator("img").getAttribute("onerror")).resolves.toBeNull();
    await expect(page.evaluate(() => (window as unknown as { __hovered?: number }).__hovered)).resolves.toBeUndefined();
  },
  SCENARIO_MS,
);

test(
  "a cell whose metadata names another language stays out of the notebook's Python document",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-foreign-cell", "record", {
      "n.ipynb": notebookText([
        { cell_type: "code", source: "import os" },
        { cell_type: "code", source: "y <- c(1, 2)", metadata: { language: "r" } },
      ]),
    });
    await treeItem(session!, "n.ipynb").click();
    const cells = page.getByTestId("code-cell");
    await cells.nth(1).locator(".cm-content").waitFor();
    // The pointer binds each cell's editor; the hover that follows reaches the server after
    // whatever the R cell's binding sent.
    await cells.nth(1).hover();
    await hoverWord(page, "import os", "os");
    await page.locator(".cm-lsp-hover").waitFor({ timeout: SERVER_MS });
    const received = recorded<{
      textDocument?: { uri: string; text?: string };
      contentChanges?: Array<{ text: string }>;
    }>(answerFile);
    const notebookTexts = received
      .filter((m) => m.params?.textDocument?.uri.endsWith("n.ipynb.zarvo.py"))
      .flatMap((m) =>
        [m.params!.textDocument!.text ?? [], ...(m.params!.contentChanges ?? []).map((c) => c.text)].flat(),
      );
    expect(notebookTexts).toEqual(["import os"]);
  },
  SCENARIO_MS,
);

/**
 * The user asks the fake (started in "scripted" mode) with `key` on "import os", opens the terminal
 * and types there while the server holds its answer; the answer is let out, and once `answered`
 * shows the client has it, the user finishes the line. The line must have run in the shell.
 */
async function typeInTerminalWhileAsking(
  page: Page,
  answerFile: string,
  key: string,
  answered: () => Promise<void>,
): Promise<void> {
  await page.locator(".cm-line", { hasText: "import os" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press(key);
  await page.keyboard.press("Control+Backquote");
  const prompt = page.locator('[data-testid="terminal-body"]:visible .xterm-rows');
  await expect.poll(() => prompt.textContent().catch(() => ""), { timeout: SERVER_MS }).toMatch(/[^\s\u00a0]/);
  await page.keyboard.type("echo typed-on");
  writeFileSync(`${answerFile}.1`, "");
  await answered();
  await page.keyboard.type(" > typed.txt");
  await page.keyboard.press("Enter");
  const typed = join(session!.workspace, "typed.txt");
  await expect.poll(() => existsSync(typed) && readFileSync(typed, "utf8"), { timeout: SERVER_MS }).toBe("typed-on\n");
}

test(
  "a references list that comes after the user moved on opens without taking the focus from where they type",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-late-references", "scripted");
    const editor = page.locator(".cm-editor", { hasText: "import os" });
    const list = page.getByRole("listbox", { name: "Reference list" });

    await typeInTerminalWhileAsking(page, answerFile, "Shift+F12", () => list.waitFor({ timeout: SERVER_MS }));
    await page.keyboard.press("Control+Backquote");
    await page.locator(".cm-lsp-references").getByTitle("Close").click();
    await list.waitFor({ state: "detached" });

    // The user asks, then goes on typing in the same editor: the list opens below, the keys stay in the text.
    await editor.locator(".cm-line", { hasText: "import os" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+F12");
    await page.keyboard.type(", sys");
    writeFileSync(`${answerFile}.2`, "");
    await list.waitFor({ timeout: SERVER_MS });
    await page.keyboard.type(", re");
    await expect.poll(() => editor.locator(".cm-line").first().textContent()).toBe("import os, sys, re");
  },
  SCENARIO_MS,
);

test(
  "a definition that comes after the user moved on to the terminal does not take the focus back",
  async () => {
    const { page, answerFile } = await startWithFake("lsp-late-definition", "scripted");
    // The server answers in order: once a later hover shows, the client has had the definition.
    await typeInTerminalWhileAsking(page, answerFile, "F12", async () => {
      await hoverWord(page, "import os", "import");
      await page.locator(".cm-lsp-hover").waitFor({ timeout: SERVER_MS });
    });
    await expect(page.locator(".cm-line").first().textContent()).resolves.toBe("import os");
  },
  SCENARIO_MS,
);
