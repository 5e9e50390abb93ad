import { afterEach, expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  closeSync,
  constants,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openFolder, pickKernel, sessionPerTest, type Session } from "./harness";
import { notebookText } from "./fixtures";
import { packageIndex } from "./packageIndex";

const SCENARIO_MS = 180_000;
const INSTALL_MS = 420_000;
const start = sessionPerTest("compute", INSTALL_MS);
const cleanups: Array<() => void> = [];
afterEach(() => cleanups.splice(0).forEach((c) => c()));

/** A folder of this test's own, removed after it. */
function scratchDir(): string {
  const dir = mkdtempSync(join(tmpdir(), "zarvo-compute-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function showCompute(s: Session) {
  await s.page.getByRole("button", { name: "Compute" }).first().click();
  await s.page.getByRole("heading", { name: "Environments" }).waitFor();
}

test(
  "the Compute view lists this machine's Python with its kernel, and its other sections",
  async () => {
    const s = await start();
    const { page } = s;
    await showCompute(s);
    const card = page.getByTestId("environment-card").filter({ hasText: "/usr" }).first();
    await card.waitFor({ timeout: 60_000 });
    const box = card.locator("xpath=..");
    await box.getByRole("button", { name: /Installed kernels/ }).click();
    await box.getByTestId("kernel-row").filter({ hasText: "python" }).first().waitFor({ timeout: 60_000 });
    // The system Python has its kernel, so nothing needs adding.
    await box.getByText("Installed", { exact: true }).waitFor();
    // Debian's R kernel names no environment.
    await page.getByText("Other kernels").waitFor();

    await page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Kernels" }).click();
    await page.getByText("No running kernels").waitFor();
    await page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Languages" }).click();
    await page.getByText("Language servers that power completions, hover, and diagnostics.").waitFor();
    await expect(page.getByTestId("language-row").count()).resolves.toBe(3);
    await expect(page.getByText("Coming soon").count()).resolves.toBe(2);
  },
  SCENARIO_MS,
);

test(
  "a virtual environment without pip or ipykernel shows a single-quoted line that, run and refreshed, adds its kernel",
  async () => {
    const index = await packageIndex("ipykernel");
    cleanups.push(index.stop);
    const s = await start({ dialogs: ({ workspace }) => [workspace] });
    const venv = `${s.workspace}/.venv`;
    execFileSync("/usr/bin/python3", ["-m", "venv", "--without-pip", venv]);
    await openFolder(s);
    await showCompute(s);
    const card = s.page.getByTestId("environment-card").filter({ hasText: venv }).locator("xpath=..");
    await card.waitFor({ timeout: 60_000 });
    const command = card.getByTestId("add-kernel-command");
    await expect(command.textContent()).resolves.toBe(
      `'${venv}/bin/python' -m ensurepip && '${venv}/bin/python' -m pip install ipykernel`,
    );
    await card.getByText("Run this to add ipykernel to this environment, then Refresh:").waitFor();

    // The user runs the line in a shell of their own and presses Refresh.
    execFileSync("sh", ["-c", (await command.textContent())!], {
      env: { ...process.env, ...index.pipEnvironment },
      stdio: "ignore",
    });
    await s.page.getByRole("button", { name: "Refresh" }).click();
    await card.getByText("Installed", { exact: true }).waitFor({ timeout: 120_000 });
    await expect(card.getByTestId("add-kernel-command").count()).resolves.toBe(0);
  },
  SCENARIO_MS,
);

test(
  "an R kernel registered from a conda environment's R of R's home shows in that environment's card, with nothing to add",
  async () => {
    // A scripted stand-in for conda lists one R-only environment; its R is two copies of one
    // launcher, as R installs itself, and IRkernel registered the copy in R's home.
    const scratch = scratchDir();
    const prefix = join(scratch, "envs", "stats");
    for (const r of ["bin", "lib/R/bin"]) {
      mkdirSync(join(prefix, r), { recursive: true });
      writeFileSync(join(prefix, r, "R"), '#!/bin/sh\nexec /usr/lib/R/bin/R "$@"\n', { mode: 0o755 });
    }
    mkdirSync(join(prefix, "conda-meta"));
    writeFileSync(join(prefix, "conda-meta", "r-irkernel-1.3.2-r43hc72bb7e_0.json"), "{}");
    const bin = join(scratch, "bin");
    mkdirSync(bin);
    writeFileSync(join(bin, "conda"), `#!/bin/sh\necho '${JSON.stringify({ envs: [prefix] })}'\n`, { mode: 0o755 });
    const data = join(scratch, "jupyter");
    mkdirSync(join(data, "kernels", "zarvo-r-stats"), { recursive: true });
    writeFileSync(
      join(data, "kernels", "zarvo-r-stats", "kernel.json"),
      JSON.stringify({
        argv: [join(prefix, "lib/R/bin/R"), "--slave", "-e", "IRkernel::main()", "--args", "{connection_file}"],
        display_name: "R (stats)",
        language: "R",
      }),
    );
    const s = await start({
      env: {
        PATH: `${bin}:/usr/local/bin:/usr/bin:/bin`,
        JUPYTER_DATA_DIR: data,
        ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1",
      },
    });
    await showCompute(s);
    const card = s.page.getByTestId("environment-card").filter({ hasText: prefix }).locator("xpath=..");
    await card.getByRole("button", { name: /Installed kernels/ }).click({ timeout: 60_000 });
    await card.getByTestId("kernel-row").filter({ hasText: "R (stats)" }).waitFor({ timeout: 60_000 });
    await card.getByRole("combobox", { name: "Kernel package" }).selectOption("r");
    await card.getByText("Installed", { exact: true }).waitFor();
    await expect(card.getByTestId("add-kernel-command").count()).resolves.toBe(0);
    // Listed in its card only, not again under "Other kernels".
    await expect(s.page.getByTestId("kernel-row").filter({ hasText: "R (stats)" }).count()).resolves.toBe(1);
  },
  SCENARIO_MS,
);

/**
 * A scripted stand-in for jupyter in the folder `bin`: asked for its paths, it creates `asked` and
 * answers only when `release` is called, so kernel discovery stays under way until then.
 */
function heldJupyter(bin: string): { asked: string; release: () => void } {
  mkdirSync(bin, { recursive: true });
  const gate = join(bin, "gate");
  const released = join(bin, "released");
  const asked = join(bin, "asked");
  execFileSync("mkfifo", [gate]);
  const jupyter = join(bin, "jupyter");
  writeFileSync(
    jupyter,
    `#!/bin/sh\n[ -e '${released}' ] || { : > '${asked}'; read _ < '${gate}'; }\necho '{"data": []}'\n`,
  );
  chmodSync(jupyter, 0o755);
  return {
    asked,
    release: () => {
      writeFileSync(released, "");
      // Every question waiting at the gate reads its end; with none waiting there is no reader.
      try {
        closeSync(openSync(gate, constants.O_WRONLY | constants.O_NONBLOCK));
      } catch {
        // Nothing waits.
      }
    },
  };
}

/**
 * A session on the open-folder dialog's workspace whose kernel discovery asks a held jupyter
 * (released after the test at the latest); the PATH is taken as given, so the stand-in is the
 * jupyter that discovery finds.
 */
async function startWithHeldJupyter(files: Record<string, string> = {}) {
  const scratch = scratchDir();
  const held = heldJupyter(join(scratch, "bin"));
  cleanups.unshift(held.release);
  const s = await start({
    dialogs: ({ workspace }) => [workspace],
    files,
    env: { PATH: `${join(scratch, "bin")}:/usr/local/bin:/usr/bin:/bin`, ZARVO_SIMULATE_SHELL_ENV_TIMEOUT: "1" },
  });
  return { s, held };
}

test(
  "while the kernels are still being discovered, no card says it has none or offers to install one",
  async () => {
    const { s, held } = await startWithHeldJupyter();
    execFileSync("/usr/bin/python3", ["-m", "venv", "--without-pip", `${s.workspace}/.venv`]);
    await openFolder(s);
    await showCompute(s);
    const card = s.page
      .getByTestId("environment-card")
      .filter({ hasText: `${s.workspace}/.venv` })
      .locator("xpath=..");
    await card.waitFor({ timeout: 60_000 });
    await expect.poll(() => existsSync(held.asked), { timeout: 60_000 }).toBe(true);
    await card.getByRole("button", { name: /Installed kernels/ }).click();
    await card.getByText("Discovering kernels…").waitFor();
    await expect(card.getByTestId("add-kernel-command").count()).resolves.toBe(0);
    await expect(card.getByText("No kernels installed in this environment yet.").count()).resolves.toBe(0);

    // Once the kernels are known, the environment is seen to have none.
    held.release();
    await card.getByText("No kernels installed in this environment yet.").waitFor({ timeout: 60_000 });
    await expect(card.getByTestId("add-kernel-command").textContent()).resolves.toBe(
      `'${s.workspace}/.venv/bin/python' -m ensurepip && '${s.workspace}/.venv/bin/python' -m pip install ipykernel`,
    );
  },
  SCENARIO_MS,
);

test(
  "the kernel picker opened while the first discovery runs lists an environment made before it was opened",
  async () => {
    const { s, held } = await startWithHeldJupyter({ "a.ipynb": notebookText([{ cell_type: "code", source: "1" }]) });
    const { page } = s;
    await openFolder(s);
    await page.getByRole("treeitem", { name: "a.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    // The notebook's first look for kernels has found the environments and waits on jupyter.
    await expect.poll(() => existsSync(held.asked), { timeout: 60_000 }).toBe(true);
    execFileSync("/usr/bin/python3", ["-m", "venv", "--system-site-packages", "--without-pip", `${s.workspace}/.venv`]);
    await page.getByRole("button", { name: "Select kernel" }).click();
    held.release();
    await page
      .getByTestId("kernel-offer")
      .filter({ hasText: `${s.workspace}/.venv/bin/python` })
      .waitFor({ timeout: 60_000 });
  },
  SCENARIO_MS,
);

/**
 * A virtual environment at `venv` whose kernel is the system's ipykernel, whose own files say nothing
 * of who installed it; answers its package directory.
 */
function systemKernelVenv(venv: string): string {
  execFileSync("/usr/bin/python3", ["-m", "venv", "--system-site-packages", "--without-pip", venv]);
  return execFileSync(`${venv}/bin/python`, [
    "-c",
    "import sysconfig; print(sysconfig.get_paths()['purelib'], end='')",
  ]).toString();
}

/**
 * In the Compute view, the environment `venv`'s kernel row, not said to be pip's, says so once
 * "pip install ipykernel" has gone into `sitePackages`, without Refresh.
 */
async function pipInstallShows(s: Session, venv: string, sitePackages: string) {
  await showCompute(s);
  const card = s.page.getByTestId("environment-card").filter({ hasText: venv }).locator("xpath=..");
  await card.getByRole("button", { name: /Installed kernels/ }).click({ timeout: 60_000 });
  const row = card.getByTestId("kernel-row").filter({ hasText: "synthesized" });
  await row.waitFor({ timeout: 60_000 });
  await expect(row.textContent()).resolves.not.toContain("pip");

  // What "pip install ipykernel" leaves in the environment: the package's record, marked by pip.
  const record = join(scratchDir(), "ipykernel-99.0.dist-info");
  mkdirSync(record);
  writeFileSync(join(record, "METADATA"), "Metadata-Version: 2.1\nName: ipykernel\nVersion: 99.0\n");
  writeFileSync(join(record, "INSTALLER"), "pip\n");
  renameSync(record, join(sitePackages, "ipykernel-99.0.dist-info"));
  // Every further file the install writes is a change the watch reports.
  let written = 0;
  await expect
    .poll(
      async () => {
        writeFileSync(join(sitePackages, `installing-${written++}.txt`), "");
        return row.textContent();
      },
      { timeout: 60_000, interval: 500 },
    )
    .toContain("pip");
}

test(
  "a package installed into the notebook's environment shows in the open Compute view without Refresh",
  async () => {
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: { "a.ipynb": notebookText([{ cell_type: "code", source: "1" }]) },
    });
    const { page } = s;
    const venv = `${s.workspace}/.venv`;
    const sitePackages = systemKernelVenv(venv);
    await openFolder(s);
    await page.getByRole("treeitem", { name: "a.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    // The environment is watched once the notebook's kernel has told the language side where it runs.
    await pickKernel(page, `${venv}/bin/python`);
    await pipInstallShows(s, venv, sitePackages);
  },
  SCENARIO_MS,
);

test(
  "a package installed into the environment of the notebook brought back to front shows in the Compute view",
  async () => {
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: {
        "a.ipynb": notebookText([{ cell_type: "code", source: "1" }]),
        "b.ipynb": notebookText([{ cell_type: "code", source: "2" }]),
      },
    });
    const { page } = s;
    const venvA = `${s.workspace}/.venv`;
    const venvB = `${s.workspace}/venv`;
    const sitePackagesA = systemKernelVenv(venvA);
    systemKernelVenv(venvB);
    await openFolder(s);
    await page.getByRole("treeitem", { name: "a.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    await pickKernel(page, `${venvA}/bin/python`);
    await page.getByRole("treeitem", { name: "b.ipynb" }).click();
    await page.getByRole("tab", { name: /b\.ipynb/, selected: true }).waitFor();
    await pickKernel(page, `${venvB}/bin/python`);
    // The first notebook in front again: its environment is the one whose packages matter now.
    await page.getByRole("tab", { name: /a\.ipynb/ }).click();
    await page.getByRole("tab", { name: /a\.ipynb/, selected: true }).waitFor();
    await pipInstallShows(s, venvA, sitePackagesA);
  },
  SCENARIO_MS,
);

test(
  "Refresh lists a kernelspec registered in the user's data folder since the view was drawn",
  async () => {
    const s = await start();
    const { page } = s;
    await showCompute(s);
    await page.getByText("Other kernels").waitFor({ timeout: 60_000 });
    await expect(page.getByTestId("kernel-row").filter({ hasText: "Lab Kernel" }).count()).resolves.toBe(0);

    const spec = join(s.home, ".local/share/jupyter/kernels/lab-kernel");
    mkdirSync(spec, { recursive: true });
    writeFileSync(
      join(spec, "kernel.json"),
      JSON.stringify({
        argv: ["/opt/lab/bin/lab-kernel", "{connection_file}"],
        display_name: "Lab Kernel",
        language: "lab",
      }),
    );
    await page.getByRole("button", { name: "Refresh" }).click();
    // Its program is in no discovered environment, so it is one of the other kernels.
    const other = page.getByText("Other kernels").locator("xpath=ancestor::*[.//*[@data-testid='kernel-row']][1]");
    await other.getByTestId("kernel-row").filter({ hasText: "Lab Kernel" }).waitFor({ timeout: 60_000 });
    await expect(other.getByTestId("kernel-row").filter({ hasText: "Lab Kernel" }).textContent()).resolves.toContain(
      "registered",
    );

    // One whose display name is empty is shown by its folder's name.
    const nameless = join(s.home, ".local/share/jupyter/kernels/nameless-kernel");
    mkdirSync(nameless, { recursive: true });
    writeFileSync(
      join(nameless, "kernel.json"),
      JSON.stringify({ argv: ["/opt/lab/bin/lab-kernel", "{connection_file}"], display_name: "", language: "lab" }),
    );
    await page.getByRole("button", { name: "Refresh" }).click();
    await expect
      .poll(() => other.getByTestId("kernel-row").allTextContents(), { timeout: 60_000 })
      .toContainEqual(expect.stringMatching(/^nameless-kernellab/));
  },
  SCENARIO_MS,
);

test(
  "the Kernels section follows a running cell and drops a kernel whose process died",
  async () => {
    // The cell runs until the test lets it go by creating this file beside the notebook.
    const cell = 'import os, time\nwhile not os.path.exists("go"): time.sleep(0.02)';
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: { "wait.ipynb": notebookText([{ cell_type: "code", source: cell }]) },
    });
    const { page } = s;
    await openFolder(s);
    await page.getByRole("treeitem", { name: "wait.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    await pickKernel(page);
    await showCompute(s);
    await page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Kernels" }).click();
    const row = page.getByTestId("running-kernel").filter({ hasText: "wait.ipynb" }).locator("xpath=..");
    await row.getByText("idle", { exact: true }).waitFor();

    await page.getByRole("tab", { name: /wait\.ipynb/ }).click();
    await page.keyboard.press("Control+Shift+Enter");
    await page.locator('[data-testid=kernel-status][data-status="busy"]').waitFor();
    await page.getByRole("tab", { name: /Compute/ }).click();
    await row.getByText("busy", { exact: true }).waitFor();
    writeFileSync(join(s.workspace, "go"), "");
    await row.getByText("idle", { exact: true }).waitFor({ timeout: 30_000 });

    const kernelPid = execFileSync("pgrep", ["-f", `ipykernel_launcher.*${s.home}`])
      .toString()
      .trim();
    execFileSync("kill", ["-KILL", kernelPid]);
    await page.getByText("No running kernels").waitFor({ timeout: 30_000 });
  },
  SCENARIO_MS,
);

/** The Languages section's row of a server, with its note and error lines. */
async function languageRow(s: Session, server: string) {
  await showCompute(s);
  await s.page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Languages" }).click();
  return s.page
    .getByTestId("language-row")
    .filter({ hasText: `(${server})` })
    .locator("xpath=../..");
}

test(
  "Install puts the Python language server into the managed environment from the package index",
  async () => {
    const index = await packageIndex("with-server");
    cleanups.push(index.stop);
    const s = await start({ env: index.pipEnvironment });
    const row = await languageRow(s, "basedpyright");
    const managed = join(
      s.home,
      ".local/share/com.zarvo.desktop/language-servers/python-venv/bin/basedpyright-langserver",
    );
    await row.getByText("Missing", { exact: true }).waitFor({ timeout: 60_000 });
    await row.getByRole("button", { name: "Install" }).click();
    await row.getByRole("button", { name: "Installing…" }).waitFor();
    await row.getByText("Installed", { exact: true }).waitFor({ timeout: 300_000 });
    expect(existsSync(managed)).toBe(true);
    await expect(row.textContent()).resolves.not.toMatch(/failed|not found/);
    // The managed Python server is no managed-server row: it offers no Uninstall.
    await expect(row.getByRole("button", { name: "Uninstall" }).count()).resolves.toBe(0);
  },
  INSTALL_MS,
);

test(
  "an install whose package brings no server shows the core's error under the row and stays Missing",
  async () => {
    const index = await packageIndex("without-server");
    cleanups.push(index.stop);
    const s = await start({ env: index.pipEnvironment });
    const row = await languageRow(s, "basedpyright");
    await row.getByRole("button", { name: "Install" }).click({ timeout: 60_000 });
    await row
      .getByText("basedpyright-langserver not found after install", { exact: true })
      .waitFor({ timeout: 300_000 });
    await row.getByText("Missing", { exact: true }).waitFor();
    await expect(row.getByRole("button", { name: "Install" }).isEnabled()).resolves.toBe(true);
  },
  INSTALL_MS,
);

test(
  "an install still running shows Installing… again, disabled, when its section is left and shown again",
  async () => {
    const index = await packageIndex("with-server", { hold: true });
    cleanups.push(index.stop);
    const s = await start({ env: index.pipEnvironment });
    const row = await languageRow(s, "basedpyright");
    const nav = s.page.getByRole("navigation", { name: "Compute" });
    await row.getByRole("button", { name: "Install" }).click({ timeout: 60_000 });
    await row.getByRole("button", { name: "Installing…" }).waitFor();
    // pip is fetching the server's package, which the index holds back until the test lets it go.
    await index.held;

    await nav.getByRole("button", { name: "Environments" }).click();
    await s.page.getByRole("heading", { name: "Environments" }).waitFor();
    await expect(row.count()).resolves.toBe(0);
    await nav.getByRole("button", { name: "Languages" }).click();
    const installing = row.getByRole("button", { name: "Installing…" });
    await installing.waitFor();
    await expect(installing.isDisabled()).resolves.toBe(true);
    await expect(row.getByRole("button", { name: "Install", exact: true }).count()).resolves.toBe(0);

    index.release();
    await row.getByText("Installed", { exact: true }).waitFor({ timeout: 300_000 });
    await expect(row.textContent()).resolves.not.toMatch(/failed|not found|Installing…/);
  },
  INSTALL_MS,
);
