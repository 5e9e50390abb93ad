import { afterEach, expect, test } from "vitest";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { descendants, sessionPerTest } from "./harness";
import { packageIndex } from "./packageIndex";

const SCENARIO_MS = 120_000;
const INSTALL_MS = 360_000;
const start = sessionPerTest("setup", INSTALL_MS);
const cleanups: Array<() => void> = [];
afterEach(() => cleanups.splice(0).forEach((c) => c()));

/**
 * A machine without kernels, made of this one: the program runs in a mount namespace of its own in
 * which the kernelspec folders show an empty folder and the system Python's kernel package refuses
 * to import. The command runs the program given after it.
 */
function withoutKernels(dir: string): string[] {
  const empty = join(dir, "empty");
  mkdirSync(empty);
  const refusal = join(dir, "no-ipykernel.py");
  writeFileSync(refusal, 'raise ImportError("no kernel package on this machine")\n');
  const binds = ["/usr/share/jupyter/kernels", "/usr/local/share/jupyter/kernels"]
    .filter(existsSync)
    .flatMap((d) => [empty, d]);
  const probe = spawnSync("/usr/bin/python3", ["-c", "import ipykernel; print(ipykernel.__file__)"], {
    encoding: "utf8",
  });
  if (probe.status === 0) binds.push(refusal, probe.stdout.trim());
  const script = 'while [ "$1" != -- ]; do /bin/mount --bind "$1" "$2" || exit 97; shift 2; done; shift; exec "$@"';
  return [
    "/usr/bin/unshare",
    "--user",
    "--map-root-user",
    "--mount",
    "/bin/sh",
    "-c",
    script,
    "without-kernels",
    ...binds,
    "--",
  ];
}

/**
 * A scratch folder, removed after the test, holding a virtual environment "venv" (Python with pip,
 * unless `flags` says otherwise).
 */
function scratchVenv(flags: string[] = []): { dir: string; venv: string } {
  const dir = mkdtempSync(join(tmpdir(), "zarvo-setup-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  const venv = join(dir, "venv");
  execFileSync("/usr/bin/python3", ["-m", "venv", ...flags, venv]);
  return { dir, venv };
}

test(
  "the first-run dialog completes its three checks and, dismissed, stays dismissed",
  async () => {
    const session = await start({ firstRun: true });
    const { page } = session;
    const dialog = page.getByRole("dialog", { name: "Set up Zarvo" });
    await dialog.waitFor();
    const checks = dialog.getByTestId("setup-check");
    // The checks are revealed in turn; each ends found or not found.
    await expect
      .poll(() => checks.evaluateAll((rows) => rows.slice(0, 3).map((r) => r.getAttribute("data-status"))), {
        timeout: 60_000,
      })
      .toEqual(["found", expect.stringMatching(/^(found|not_found)$/), "found"]);
    await dialog.getByText("Python is installed and ready").waitFor();
    await expect(checks.nth(2).getByTestId("setup-summary").textContent()).resolves.toMatch(/^\d+ kernels? available$/);
    await expect(
      page.getByRole("switch", { name: "Send anonymous usage and reliability data" }).getAttribute("aria-checked"),
    ).resolves.toBe("true");

    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect(page.evaluate(() => localStorage.getItem("zarvo:onboarding:done"))).resolves.toBe("1");
    await page.reload();
    await page.getByText("Get started with zarvo").waitFor();
    await expect(page.getByRole("dialog", { name: "Set up Zarvo" }).count()).resolves.toBe(0);

    // The welcome screen opens it again, with its checks anew.
    await page.getByRole("button", { name: "Get started" }).click();
    await page.getByRole("dialog", { name: "Set up Zarvo" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Set up Zarvo" }).waitFor({ state: "detached" });
  },
  SCENARIO_MS,
);

test(
  "the install command's Copy reads Copied only when the command reached a clipboard",
  async () => {
    // The scratch environment is the one Python: a login shell's PATH would bring back the system's,
    // which the operating system manages and pip refuses, so the dialog would offer it no command.
    const { dir, venv } = scratchVenv();
    const { page } = await start({
      firstRun: true,
      env: { PATH: join(venv, "bin"), ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1" },
      wrapper: withoutKernels(dir),
    });
    const install = page.getByRole("dialog", { name: "Set up Zarvo" }).getByTestId("setup-check").nth(3);
    const copy = install.getByRole("button", { name: /^Cop(y|ied)$/ });
    await copy.waitFor({ timeout: 120_000 });
    // Both clipboards refuse: the host's (its command renamed on the way out) and the page's own.
    await page.evaluate(() => {
      const w = window as unknown as { __refusing: boolean; __fallbacks: number };
      w.__refusing = true;
      w.__fallbacks = 0;
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (this: WebSocket, data) {
        const refused = w.__refusing && typeof data === "string";
        return send.call(
          this,
          refused ? data.replace("clipboard-manager|write_text", "clipboard-manager|refused") : data,
        );
      };
      const writeText = () => {
        w.__fallbacks += 1;
        return w.__refusing ? Promise.reject(new Error("clipboard refused")) : Promise.resolve();
      };
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    });
    await copy.click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __fallbacks: number }).__fallbacks)).toBe(1);
    // The failed copy has been answered; two frames later the button has drawn whatever it made of it.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await expect(copy.textContent()).resolves.toBe("Copy");

    await page.evaluate(() => ((window as unknown as { __refusing: boolean }).__refusing = false));
    await copy.click();
    await install.getByRole("button", { name: "Copied" }).waitFor();
  },
  SCENARIO_MS,
);

test(
  "with no kernel anywhere and only a Python the operating system manages, the dialog says to make a virtual environment instead of offering pip",
  async () => {
    // A system Python of the test's making: its standard library holds the PEP 668 marker with
    // which pip refuses to install ("externally-managed-environment").
    const dir = mkdtempSync(join(tmpdir(), "zarvo-setup-"));
    cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
    const prefix = join(dir, "system");
    mkdirSync(join(prefix, "bin"), { recursive: true });
    const python = join(prefix, "bin", "python3");
    writeFileSync(python, '#!/bin/sh\n[ "$1" = --version ] && echo "Python 3.11.2" && exit 0\nexit 1\n', {
      mode: 0o755,
    });
    mkdirSync(join(prefix, "lib", "python3.11"), { recursive: true });
    writeFileSync(join(prefix, "lib", "python3.11", "EXTERNALLY-MANAGED"), "[externally-managed]\n");
    const { page } = await start({
      firstRun: true,
      env: { PATH: join(prefix, "bin"), ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1" },
      wrapper: withoutKernels(dir),
    });
    const checks = page.getByRole("dialog", { name: "Set up Zarvo" }).getByTestId("setup-check");
    const install = checks.nth(3);
    await install.getByTestId("setup-managed-python").waitFor({ timeout: 120_000 });
    await expect(install.getByTestId("setup-managed-python").textContent()).resolves.toBe(
      "This Python is managed by your operating system, so pip won't install ipykernel into it — create a " +
        `virtual environment with '${python}' -m venv .venv and add the kernel there.`,
    );
    await expect(install.getByRole("button", { name: "Install for me" }).count()).resolves.toBe(0);
    await expect(install.getByTestId("setup-install-command").count()).resolves.toBe(0);
  },
  SCENARIO_MS,
);

test.each([
  ["with pip", [], ""],
  ["without pip", ["--without-pip"], "ensurepip"],
])(
  "with no kernel anywhere and a virtual environment %s, Install for me installs ipykernel from the package index and, once it has run, finds it",
  async (_n, flags, bootstrap) => {
    // Python is found twice, in a virtual environment the test makes, and without a kernel.
    const { dir, venv } = scratchVenv(flags);
    const index = await packageIndex("ipykernel");
    cleanups.push(index.stop);
    const { page } = await start({
      firstRun: true,
      env: { PATH: join(venv, "bin"), ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1", ...index.pipEnvironment },
      wrapper: withoutKernels(dir),
    });
    const dialog = page.getByRole("dialog", { name: "Set up Zarvo" });
    const checks = dialog.getByTestId("setup-check");
    const statuses = () => checks.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-status")));
    await expect.poll(statuses, { timeout: 120_000 }).toEqual(["found", "found", "not_found", "not_found"]);
    await expect(checks.nth(1).getByTestId("setup-summary").textContent()).resolves.toBe("pip detected");
    await expect(checks.nth(2).getByTestId("setup-summary").textContent()).resolves.toBe("No compute kernels found");
    const install = checks.nth(3);
    await expect(install.getByTestId("setup-summary").textContent()).resolves.toBe("Required to run Python code");
    const command = await install.getByTestId("setup-install-command").textContent();
    const quoted = venv.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const python = `'${quoted}/bin/python[0-9.]*'`;
    const first = bootstrap ? `${python} -m ${bootstrap} && ` : "";
    expect(command).toMatch(new RegExp(`^${first}${python} -m pip install ipykernel$`));

    await install.getByRole("button", { name: "Install for me" }).click();
    await install.getByText("Running in the integrated terminal…").waitFor();
    // The line typed into the terminal installs the package from the test's index.
    const lib = join(venv, "lib");
    const installed = () =>
      readdirSync(lib).some((python) => existsSync(join(lib, python, "site-packages", "ipykernel", "__init__.py")));
    await expect.poll(installed, { timeout: 180_000, interval: 500 }).toBe(true);

    // The shell says when the line has run; the kernels are asked again then, without a press.
    await expect.poll(statuses, { timeout: 120_000 }).toEqual(["found", "found", "found"]);
    await expect(checks.nth(2).getByTestId("setup-summary").textContent()).resolves.toBe("1 kernel available");
    // Found rows fold up; opened, this one names the kernel.
    await checks.nth(2).getByRole("button", { expanded: false }).click();
    await expect(checks.nth(2).getByRole("listitem").allTextContents()).resolves.toEqual([
      expect.stringMatching(/^Python 3\.\d+/),
    ]);
  },
  INSTALL_MS,
);

/**
 * A first run on a machine without kernels whose one Python is a scratch virtual environment, with a
 * package index whose downloads wait for the test, so a typed install is still running until then.
 */
async function startWithHeldIndex() {
  const { dir, venv } = scratchVenv();
  const index = await packageIndex("ipykernel", { hold: true });
  cleanups.push(index.stop);
  const session = await start({
    firstRun: true,
    env: { PATH: join(venv, "bin"), ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1", ...index.pipEnvironment },
    wrapper: withoutKernels(dir),
  });
  return { ...session, venv, index };
}

test(
  "Install for me stays busy while its install runs, whatever is checked again, also in the dialog reopened",
  async () => {
    const { page, pid, index } = await startWithHeldIndex();
    const dialog = page.getByRole("dialog", { name: "Set up Zarvo" });
    const checks = dialog.getByTestId("setup-check");
    const kernels = () => checks.nth(2).getAttribute("data-status");
    const install = checks.nth(3);
    // pip's command line as /proc gives it, its words apart.
    const pips = () => descendants(pid, "pip\0install\0ipykernel").length;
    const press = install.getByRole("button", { name: "Install for me" });
    await press.click({ timeout: 120_000 });
    await install.getByText("Running in the integrated terminal…").waitFor();
    await expect(press.isDisabled()).resolves.toBe(true);
    await index.held;

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Get started" }).click();
    await install.getByText("Running in the integrated terminal…").waitFor({ timeout: 60_000 });
    await expect(press.isDisabled()).resolves.toBe(true);

    // Asked to check again while pip still runs, the kernels are still missing: the install is not
    // offered again into the shell that is busy with it.
    await install.getByRole("button", { name: "Re-check kernels" }).click();
    await expect.poll(kernels).toBe("checking");
    await expect.poll(kernels, { timeout: 60_000 }).toBe("not_found");
    await expect(press.isDisabled()).resolves.toBe(true);
    await expect(install.getByText("Running in the integrated terminal…").count()).resolves.toBe(1);
    expect(pips()).toBe(1);

    // When pip has finished, the kernels are asked again and the one it installed is found.
    index.release();
    await expect
      .poll(() => checks.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-status"))), { timeout: 120_000 })
      .toEqual(["found", "found", "found"]);
    await expect.poll(pips, { timeout: 120_000, interval: 200 }).toBe(0);
  },
  SCENARIO_MS,
);

test(
  "an install that ends after the dialog was closed shows its kernel in the Compute view already shown",
  async () => {
    const { page, pid, venv, index } = await startWithHeldIndex();
    const dialog = page.getByRole("dialog", { name: "Set up Zarvo" });
    await dialog.getByTestId("setup-check").nth(3).getByRole("button", { name: "Install for me" }).click({
      timeout: 120_000,
    });
    await index.held;
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Compute" }).first().click();
    const card = page.getByTestId("environment-card").filter({ hasText: venv }).locator("xpath=..");
    await card.getByTestId("add-kernel-command").waitFor({ timeout: 60_000 });

    index.release();
    await expect.poll(() => descendants(pid, "pip\0install\0ipykernel").length, { timeout: 120_000 }).toBe(0);
    // No Refresh is pressed: the view learns of the kernel the shell's line has just installed.
    await card.getByText("Installed", { exact: true }).waitFor({ timeout: 60_000 });
    await expect(card.getByTestId("add-kernel-command").count()).resolves.toBe(0);
  },
  SCENARIO_MS,
);

/**
 * A scripted stand-in for pip, found before the environment's own through PYTHONPATH: its install
 * says it has begun and then waits, and an interrupt ends it as it ends most programs, with the
 * process dying of the signal (real pip catches it and exits with a status, which the shell's line
 * survives).
 */
function pipDyingOfInterrupts(dir: string): string {
  const fake = join(dir, "fake-pip");
  mkdirSync(join(fake, "pip"), { recursive: true });
  writeFileSync(join(fake, "pip", "__init__.py"), "");
  writeFileSync(
    join(fake, "pip", "__main__.py"),
    'import signal\nprint("Collecting ipykernel", flush=True)\nsignal.pause()\n',
  );
  return fake;
}

/** The parent of process `pid`, from /proc. */
function parentOf(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

test.each<[string, (pip: number, page: Page) => unknown]>([
  ["its program dies of an interrupt sent from outside", (pip) => process.kill(pip, "SIGINT")],
  ["its shell is killed", (pip) => process.kill(parentOf(pip), "SIGKILL")],
  [
    "its terminal tab is closed",
    async (_, page) => {
      // The dialog keeps the page behind it out of reach; it is opened again afterwards.
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: "Set up Zarvo" }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Close Terminal 1" }).click();
      await page.getByRole("button", { name: "Get started" }).click();
    },
  ],
])(
  "Install for me is offered again once the shell is done with its line because %s",
  async (_, end) => {
    const { dir, venv } = scratchVenv();
    const { page, pid } = await start({
      firstRun: true,
      env: { PATH: join(venv, "bin"), PYTHONPATH: pipDyingOfInterrupts(dir), ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1" },
      wrapper: withoutKernels(dir),
    });
    const checks = page.getByRole("dialog", { name: "Set up Zarvo" }).getByTestId("setup-check");
    const install = checks.nth(3);
    const press = install.getByRole("button", { name: "Install for me" });
    await press.click({ timeout: 120_000 });
    await install.getByText("Running in the integrated terminal…").waitFor();
    const pips = () => descendants(pid, "pip\0install\0ipykernel");
    await expect.poll(() => pips().length, { timeout: 60_000 }).toBe(1);
    // The stand-in has begun, in the terminal's shell.
    await page
      .locator('[data-testid="terminal-body"]:visible .xterm-rows > div', { hasText: "Collecting ipykernel" })
      .waitFor({ timeout: 60_000 });
    await expect(press.isDisabled()).resolves.toBe(true);

    await end(pips()[0], page);
    await install.getByText("Running in the integrated terminal…").waitFor({ state: "detached", timeout: 60_000 });
    await expect.poll(() => press.isDisabled(), { timeout: 60_000 }).toBe(false);
    await expect.poll(() => pips().length, { timeout: 60_000 }).toBe(0);
  },
  SCENARIO_MS,
);
