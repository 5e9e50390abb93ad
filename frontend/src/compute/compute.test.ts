import { describe, expect, test } from "vitest";
import type { JupyterKernel, LspError, RuntimeEnvironment } from "../bindings";
import {
  choosePackageManager,
  environmentName,
  groupKernels,
  installEnvironment,
  kernelNames,
  pythonPath,
  reduceEnvironments,
} from "./environments";
import { ipykernelInstallCommand, irkernelInstallCommand, shellQuote } from "./commandLines";
import { addKernelState, computeSection, KERNEL_PACKAGES, LANGUAGE_SERVERS, rowInstalled, stateDot } from "./tables";
import { createServerJobs, installServer, uninstallServer, type ServerCalls } from "./serverInstall";
import { runTypedLine } from "../terminal/typedLine";
import { fakeShell } from "../terminal/testing/fakeShell";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { packageIndex } from "../../e2e/packageIndex";

function env(o: Partial<RuntimeEnvironment> & { prefix: string }): RuntimeEnvironment {
  return {
    kind: "system",
    python_path: `${o.prefix}/bin/python3`,
    version: null,
    name: null,
    package_manager: "unknown",
    metadata: {},
    runtime_paths: { python: `${o.prefix}/bin/python3`, r: null, julia: null },
    ...o,
  };
}

function kernel(display_name: string, language: string, environment: RuntimeEnvironment | null): JupyterKernel {
  return {
    name: display_name.toLowerCase(),
    display_name,
    language,
    argv: [],
    spec_dir: null,
    source: "registered",
    installer: "unknown",
    environment,
  };
}

describe("environments", () => {
  const sys = env({ prefix: "/usr" });
  const conda = env({ prefix: "/usr", kind: "conda", name: "base", package_manager: "conda" });
  const venv = env({ prefix: "/w/.venv", kind: "virtualenv", package_manager: "pip" });
  const named = env({ prefix: "/w/.venv", kind: "virtualenv", name: "proj", package_manager: "pip" });

  test.each([
    ["a named conda environment wins over the system one at its prefix", [sys, conda], [conda]],
    ["in either order", [conda, sys], [conda]],
    ["a name adds one point", [venv, named], [named]],
    ["on equal scores the first seen stays", [venv, { ...venv, python_path: "/other" }], [venv]],
    ["cards keep the order in which each prefix first appears", [venv, sys, conda], [venv, conda]],
    ["no environments", [], []],
  ] as const)("%s", (_name, given, expected) => {
    expect(reduceEnvironments(given)).toEqual(expected);
  });

  test("kernels are listed once per (display name, language) in each environment, under its card or Other kernels", () => {
    const stray = env({ prefix: "/opt/elsewhere" });
    const { cards, other } = groupKernels(
      [venv, sys],
      [
        kernel("Python 3", "python", venv),
        kernel("Python 3", "python", venv),
        kernel("Python 3", "python", sys),
        kernel("R", "r", sys),
        kernel("Old", "python", stray),
        kernel("Bare", "python", null),
        kernel("Bare", "python", null),
      ],
    );
    // The system's "Python 3" is its own kernel, not the virtual environment's listed again.
    expect(cards.map((c) => [c.env.prefix, c.kernels.map((k) => k.display_name)])).toEqual([
      ["/w/.venv", ["Python 3"]],
      ["/usr", ["Python 3", "R"]],
    ]);
    expect(other.map((k) => k.display_name)).toEqual(["Old", "Bare"]);
    expect(groupKernels([venv], [kernel("Python 3", "python", venv)]).other).toEqual([]);
  });

  // Each kernelspec as [directory name, display name]; the names shown, and the directories of the kernels listed.
  test.each([
    ["its directory name stands for an empty display name", [["lab", ""]], ["lab"], ["lab"]],
    [
      "two nameless kernelspecs are two kernels",
      [
        ["lab", ""],
        ["lab-2", ""],
      ],
      ["lab", "lab-2"],
      ["lab", "lab-2"],
    ],
    [
      "a nameless kernelspec and one shown by its directory name are one",
      [
        ["lab", ""],
        ["x", "lab"],
      ],
      ["lab"],
      ["lab"],
    ],
    ["a display name is shown as it is", [["py", "Python 3"]], ["Python 3"], ["py"]],
  ] as const)("kernel names: %s", (_name, specs, shown, listed) => {
    const kernels = specs.map(([name, display_name]) => ({ ...kernel(display_name, "python", null), name }));
    expect(kernelNames(kernels)).toEqual(shown);
    expect(groupKernels([venv], kernels).other.map((k) => k.name)).toEqual(listed);
  });

  test.each([
    [env({ prefix: "/home/u/.venvs/data" }), "data"],
    [env({ prefix: "C:\\envs\\ml" }), "ml"],
    [env({ prefix: "/x", name: "named" }), "named"],
  ])("the card of %o is named %s", (e, name) => expect(environmentName(e)).toBe(name));

  const rOnly = env({
    prefix: "/c/envs/stats",
    kind: "conda",
    name: "stats",
    package_manager: "conda",
    python_path: "/c/envs/stats/bin/R",
    language: "r",
    runtime_paths: { python: null, r: "/c/envs/stats/bin/R", julia: null },
  });
  test.each([
    ["a conda prefix with R alone supplies no Python, however high it scores", [rOnly, sys], "/usr/bin/python3"],
    ["nor when it is the only environment", [rOnly], null],
    [
      "a Python the operating system manages comes after one pip can install into, even listed first",
      [
        env({ prefix: "/usr", externally_managed: true }),
        env({ prefix: "/home/u/venv", python_path: "/home/u/venv/bin/python3" }),
      ],
      "/home/u/venv/bin/python3",
    ],
    [
      "and is still chosen when it is the only Python",
      [env({ prefix: "/usr", externally_managed: true, python_path: "/usr/bin/python3" })],
      "/usr/bin/python3",
    ],
    [
      "an environment of no stated language is a Python one",
      [env({ prefix: "/v", language: undefined })],
      "/v/bin/python3",
    ],
    [
      "a record without runtime paths has its primary interpreter as its Python",
      [env({ prefix: "/v", runtime_paths: undefined, python_path: "/v/bin/python" })],
      "/v/bin/python",
    ],
  ] as const)("install interpreter: %s", (_name, given, python) => {
    const chosen = installEnvironment(given);
    expect(chosen && pythonPath(chosen)).toBe(python);
  });

  test("the install interpreter and the package manager come from the reduced environments", () => {
    expect(installEnvironment([sys, conda])?.name).toBe("base");
    expect(choosePackageManager([sys, conda])).toBe("conda");
    expect(choosePackageManager([sys])).toBeNull();
    expect(choosePackageManager([venv, env({ prefix: "/p", package_manager: "poetry" })])).toBe("poetry");
    expect(
      installEnvironment([
        env({ prefix: "/r", runtime_paths: { python: null, r: "/r/bin/R", julia: null }, python_path: "" }),
      ]),
    ).toBeNull();
    expect(kernelNames([kernel("A", "python", null), kernel("A", "python", null), kernel("A", "r", null)])).toEqual([
      "A",
      "A",
    ]);
  });
});

describe("add a kernel", () => {
  const [python, r] = KERNEL_PACKAGES;
  const withPip = env({ prefix: "/e", kind: "virtualenv", package_manager: "pip" });
  test.each([
    [
      "Python in an environment with pip",
      python,
      [],
      withPip,
      {
        kind: "command",
        text: "Run this to add ipykernel to this environment, then Refresh:",
        command: "'/e/bin/python3' -m pip install ipykernel",
      },
    ],
    [
      "Python in an environment where discovery found no pip",
      python,
      [],
      env({ prefix: "/e", kind: "virtualenv" }),
      {
        kind: "command",
        text: "Run this to add ipykernel to this environment, then Refresh:",
        command: "'/e/bin/python3' -m ensurepip && '/e/bin/python3' -m pip install ipykernel",
      },
    ],
    [
      "Python in a uv environment, made without pip",
      python,
      [],
      env({ prefix: "/e", kind: "uv", package_manager: "uv" }),
      {
        kind: "command",
        text: "Run this to add ipykernel to this environment, then Refresh:",
        command: "'/e/bin/python3' -m ensurepip && '/e/bin/python3' -m pip install ipykernel",
      },
    ],
    [
      "R in a conda environment with R, registered under the name the core gives",
      r,
      ["python"],
      env({
        prefix: "/c",
        kind: "conda",
        package_manager: "conda",
        runtime_paths: { python: "/c/bin/python", r: "/c/bin/R", julia: null },
        // Another environment's kernel holds "zarvo-r-c": the core passed it over.
        kernel_names: { python: "zarvo-python-c", r: "zarvo-r-c-2" },
        kernel_display_names: { python: "Python", r: "R" },
      }),
      {
        kind: "command",
        text: "Run this to add IRkernel to this environment, then Refresh:",
        command:
          `'/c/bin/R' -e 'install.packages("IRkernel", repos = "https://cloud.r-project.org"); ` +
          `IRkernel::installspec(name = "zarvo-r-c-2", displayname = "R", user = TRUE)'`,
      },
    ],
    [
      "Python the operating system manages, which pip refuses",
      python,
      [],
      env({ prefix: "/usr", package_manager: "pip", externally_managed: true }),
      {
        kind: "missing",
        text:
          "This Python is managed by your operating system, so pip won't install ipykernel into it — create " +
          "a virtual environment with '/usr/bin/python3' -m venv .venv and add the kernel there, then Refresh.",
      },
    ],
    [
      "R beside a Python the operating system manages",
      r,
      [],
      env({
        prefix: "/usr",
        externally_managed: true,
        runtime_paths: { python: "/usr/bin/python3", r: "/usr/bin/R", julia: null },
        kernel_names: { python: "zarvo-python-usr", r: "zarvo-r-usr" },
        kernel_display_names: { python: "Python", r: "R" },
      }),
      {
        kind: "command",
        text: "Run this to add IRkernel to this environment, then Refresh:",
        command:
          `'/usr/bin/R' -e 'install.packages("IRkernel", repos = "https://cloud.r-project.org"); ` +
          `IRkernel::installspec(name = "zarvo-r-usr", displayname = "R", user = TRUE)'`,
      },
    ],
    ["a Python kernel present", python, ["python"], withPip, { kind: "installed" }],
    ['an R kernel spec that writes its language "R"', r, ["R"], withPip, { kind: "installed" }],
    [
      "R without an R interpreter",
      r,
      ["python"],
      withPip,
      { kind: "missing", text: "This environment has no R interpreter — install R here first, then Refresh." },
    ],
  ] as const)("%s", (_n, choice, languages, environment, expected) => {
    expect(addKernelState(choice, languages, environment)).toEqual(expected);
  });

  // The shell itself is the oracle: each quoted path comes back as one word, unchanged.
  test.each(["/plain/bin/python", '/a b/$(touch x)/`id`/"q"/it\'s/python', "/env/$HOME;rm -rf ~/python"])(
    "%s is one shell word",
    (path) => {
      const out = execFileSync("sh", ["-c", `printf '%s\\n' ${shellQuote(path)}`]).toString();
      expect(out).toBe(`${path}\n`);
      expect(ipykernelInstallCommand(path, "pip")).toBe(`${shellQuote(path)} -m pip install ipykernel`);
    },
  );

  test("the R line runs one R expression with the environment's own R, installing IRkernel and registering it", () => {
    const rPath = "/opt/my env/bin/R";
    const line = irkernelInstallCommand(rPath, "zarvo-r-my-env", "R (my env)");
    const argv = execFileSync("sh", ["-c", `set -- ${line}; printf '%s\\n' "$@"`])
      .toString()
      .split("\n");
    expect(argv.slice(0, 2)).toEqual([rPath, "-e"]);
    expect(argv[2]).toMatch(
      /^install\.packages\("IRkernel".*IRkernel::installspec\(name = "zarvo-r-my-env", displayname = "R \(my env\)", user = TRUE\)$/,
    );
  });
});

describe("the shown Python line, run in a shell", () => {
  // Debian's Python makes the environments and a package index on the loopback interface serves a
  // stand-in ipykernel, so the line runs as the user would run it, without the network.
  test.each([
    ["made with pip", [], "pip"],
    ["made without pip", ["--without-pip"], "unknown"],
  ] as const)(
    "in a virtual environment %s, it leaves ipykernel importable",
    async (_n, flags, manager) => {
      const dir = mkdtempSync(join(tmpdir(), "zarvo-add-kernel-"));
      const index = await packageIndex("ipykernel");
      try {
        const prefix = join(dir, "my env");
        execFileSync("/usr/bin/python3", ["-m", "venv", ...flags, prefix]);
        const python = join(prefix, "bin", "python");
        const state = addKernelState(
          KERNEL_PACKAGES[0],
          [],
          env({
            prefix,
            kind: "virtualenv",
            package_manager: manager,
            runtime_paths: { python, r: null, julia: null },
          }),
        );
        expect(state.kind).toBe("command");
        if (state.kind !== "command") return;
        execFileSync("sh", ["-c", state.command], {
          env: { ...process.env, ...index.pipEnvironment },
          stdio: "ignore",
        });
        execFileSync(python, ["-c", "import ipykernel"], { stdio: "ignore" });
      } finally {
        index.stop();
        rmSync(dir, { recursive: true, force: true });
      }
    },
    180_000,
  );
});

describe("sections and language rows", () => {
  test("an unknown section shows the first one", () => {
    expect(computeSection("nope").id).toBe("environments");
    expect(computeSection("languages").label).toBe("Languages");
  });

  test.each([
    ["starting", "bg-amber-500"],
    ["idle", "bg-green-500"],
    ["dead", "bg-red-500"],
    ["zombie", "bg-neutral-400"],
  ])("a %s kernel has a %s dot", (state, dot) => expect(stateDot(state)).toBe(dot));

  const [pyright, rRow, latex] = LANGUAGE_SERVERS;
  test("only the basedpyright row reads the status; an error counts as not installed", () => {
    expect(rowInstalled(pyright, { env_exists: true, basedpyright_installed: true })).toBe(true);
    expect(rowInstalled(pyright, undefined)).toBe(false);
    expect(rowInstalled(latex, { env_exists: true, basedpyright_installed: true })).toBe(false);
  });

  function calls(answers: Record<string, LspError | string | Error | null>) {
    const log: string[] = [];
    const answer = async (key: string) => {
      log.push(key);
      const a = answers[key] ?? null;
      if (a instanceof Error) throw a;
      return a ? { status: "error" as const, error: a } : { status: "ok" as const, data: null };
    };
    const c: ServerCalls = {
      installBasedpyright: () => answer("install_basedpyright"),
      installManagedServer: (id) => answer(`install ${id}`),
      uninstallManagedServer: (id) => answer(`uninstall ${id}`),
      runInTerminal: async (command) => void log.push(`terminal ${command}`),
    };
    return { c, log };
  }

  test.each([
    ["the managed Python server installs", pyright, {}, { error: null, ran: true }, ["install_basedpyright"]],
    [
      "an error value shows its details",
      pyright,
      { install_basedpyright: { kind: "Io", details: "no python" } },
      { error: "no python", ran: true },
      ["install_basedpyright"],
    ],
    [
      "an error value without details shows its kind",
      pyright,
      { install_basedpyright: { kind: "Io", details: "" } },
      { error: "Io", ran: true },
      ["install_basedpyright"],
    ],
    [
      "an error the core gave as plain text shows that text",
      pyright,
      { install_basedpyright: "the application is quitting" },
      { error: "the application is quitting", ran: true },
      ["install_basedpyright"],
    ],
    [
      "a failing call shows its message",
      pyright,
      { install_basedpyright: new Error("bridge down") },
      { error: "bridge down", ran: false },
      ["install_basedpyright"],
    ],
    ["managed servers install by id", latex, {}, { error: null, ran: true }, ["install texlab"]],
    [
      "a command-line row goes to the terminal, and the status is asked again once it has run",
      rRow,
      {},
      { error: null, ran: true },
      [`terminal R -e 'install.packages("languageserver", repos = "https://cloud.r-project.org")'`],
    ],
  ] as const)("%s", async (_n, row, answers, result, log) => {
    const t = calls(answers as Record<string, LspError | string | Error | null>);
    expect(await installServer(row, t.c)).toEqual(result);
    expect(t.log).toEqual(log);
  });

  test("uninstall stops at the first error and only managed rows uninstall", async () => {
    const t = calls({ "uninstall texlab": { kind: "NotFound", details: "not installed" } });
    expect(await uninstallServer(latex, t.c)).toBe("not installed");
    expect(await uninstallServer(pyright, t.c)).toBeNull();
    expect(t.log).toEqual(["uninstall texlab"]);
  });
});

describe("server jobs", () => {
  const [pyright, , latex] = LANGUAGE_SERVERS;

  /** Calls that each wait until the test answers them; `started` names the calls made so far. */
  function heldCalls() {
    const started: string[] = [];
    const pending: Array<(a: { status: "error"; error: LspError } | { status: "ok"; data: null }) => void> = [];
    const held = (key: string) => {
      started.push(key);
      return new Promise<{ status: "error"; error: LspError } | { status: "ok"; data: null }>((r) => pending.push(r));
    };
    const c: ServerCalls = {
      installBasedpyright: () => held("install_basedpyright"),
      installManagedServer: (id) => held(`install ${id}`),
      uninstallManagedServer: (id) => held(`uninstall ${id}`),
      runInTerminal: async (command) => void started.push(`terminal ${command}`),
    };
    return { c, started, answer: (a: Parameters<(typeof pending)[number]>[0]) => pending.shift()!(a) };
  }

  test.each([
    ["installing the managed Python server", pyright, "install" as const, "installing", "install_basedpyright"],
    ["installing a managed server", latex, "install" as const, "installing", "install texlab"],
    ["removing a managed server", latex, "uninstall" as const, "removing", "uninstall texlab"],
  ])("while %s runs, no second install or removal of the row starts", async (_n, row, action, busy, call) => {
    const t = heldCalls();
    let rechecks = 0;
    let statusAnswered = () => {};
    const jobs = createServerJobs(t.c, () => {
      rechecks += 1;
      return new Promise<void>((r) => (statusAnswered = r));
    });
    const first = jobs[action](row);
    expect(jobs.rowState(row.id)).toEqual({ busy, error: null });
    // A second press of either button, as a section drawn again would offer them.
    await jobs.install(row);
    await jobs.uninstall(row);
    expect(t.started).toEqual([call]);

    t.answer({ status: "error", error: { kind: "Io", details: "disk full" } });
    // The row stays busy until the status asked again has answered, so no stale Install shows meanwhile.
    await expect.poll(() => rechecks).toBe(1);
    expect(jobs.rowState(row.id).busy).toBe(busy);
    statusAnswered();
    await first;
    expect(jobs.rowState(row.id)).toEqual({ busy: null, error: "disk full" });

    // Ended, the row can run again; its old error is cleared when it starts.
    const again = jobs[action](row);
    expect(jobs.rowState(row.id)).toEqual({ busy, error: null });
    expect(t.started).toEqual([call, call]);
    t.answer({ status: "ok", data: null });
    await expect.poll(() => rechecks).toBe(2);
    statusAnswered();
    await again;
    expect(jobs.rowState(row.id)).toEqual({ busy: null, error: null });
  });

  test("rows run side by side; a command-line row stays busy until the shell has run its line", async () => {
    const t = heldCalls();
    const fake = fakeShell();
    t.c.runInTerminal = (command) => runTypedLine(fake.shell, command);
    let rechecks = 0;
    const jobs = createServerJobs(t.c, async () => void (rechecks += 1));
    const [, rRow] = LANGUAGE_SERVERS;
    void jobs.install(pyright);
    void jobs.install(latex);
    const first = jobs.install(rRow);
    // A double press: the line goes once into the shell.
    await jobs.install(rRow);
    await Promise.resolve();
    expect(t.started).toEqual(["install_basedpyright", "install texlab"]);
    expect(fake.typed).toEqual([
      expect.stringMatching(
        /^R -e 'install\.packages\("languageserver", repos = "https:\/\/cloud\.r-project\.org"\)'; printf /,
      ),
    ]);
    expect([pyright, latex, rRow].map((r) => jobs.rowState(r.id).busy)).toEqual([
      "installing",
      "installing",
      "installing",
    ]);

    fake.finish();
    await first;
    expect([jobs.rowState(rRow.id), rechecks]).toEqual([{ busy: null, error: null }, 1]);
    void jobs.install(rRow);
    await Promise.resolve();
    expect(fake.typed).toHaveLength(2);
  });
});
