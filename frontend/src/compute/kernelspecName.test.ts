import { describe, expect, test } from "vitest";
import type { JupyterKernel, RuntimeEnvironment } from "../bindings";
import { kernelspecName } from "./kernelspecName";
import { addKernelState, KERNEL_PACKAGES } from "./tables";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function env(prefix: string, name: string | null, r: string | null = `${prefix}/bin/R`): RuntimeEnvironment {
  return {
    kind: "conda",
    python_path: `${prefix}/bin/python`,
    version: null,
    name,
    package_manager: "conda",
    metadata: {},
    runtime_paths: { python: `${prefix}/bin/python`, r, julia: null },
    prefix,
  };
}

function registered(name: string, program: string, environment: RuntimeEnvironment | null): JupyterKernel {
  return {
    name,
    display_name: name,
    language: "R",
    argv: [program, "--slave", "-e", "IRkernel::main()", "--args", "{connection_file}"],
    spec_dir: `/k/${name}`,
    source: "registered",
    installer: "unknown",
    environment,
  };
}

const R_PACKAGE = KERNEL_PACKAGES[1];

/** The words of the line the card shows, as a POSIX shell splits them. */
function rLine(environment: RuntimeEnvironment, kernels: JupyterKernel[]): string[] {
  const state = addKernelState(R_PACKAGE, [], environment, kernels);
  if (state.kind !== "command") throw new Error(`no command line: ${JSON.stringify(state)}`);
  return execFileSync("sh", ["-c", `set -- ${state.command}; printf '%s\\0' "$@"`])
    .toString()
    .split("\0")
    .slice(0, -1);
}

describe("the kernelspec name of an environment", () => {
  test.each([
    ["My Env (3.11)", "/x", "python", "zarvo-python-my-env-3-11"],
    [null, "/home/u/miniconda3", "python", "zarvo-python-miniconda3"],
    [null, "/home/u/envs/ml/", "python", "zarvo-python-ml"],
    [null, "/w/.venv", "r", "zarvo-r-venv"],
    ["--", "/x/y", "python", "zarvo-python-default"],
    ["Données", "/x", "r", "zarvo-r-donn-es"],
    ["  __Lead and trail!! ", "/x", "r", "zarvo-r-lead-and-trail"],
    ["", "/x/named-by-prefix", "python", "zarvo-python-default"],
    [null, "/", "python", "zarvo-python-default"],
    [null, "/x/..", "python", "zarvo-python-default"],
    ["日本2", "/x", "python", "zarvo-python-2"],
  ] as const)("%s at %s for %s is %s", (name, prefix, language, expected) => {
    expect(kernelspecName(env(prefix, name), language)).toBe(expected);
  });
});

describe("the R line of Add a kernel", () => {
  const here = env("/p/.venv", null);
  const other = env("/q/.venv", null);
  test.each([
    ["a named environment", env("/c", "stats"), [], "zarvo-r-stats", "R (stats)"],
    ["an unnamed one, named by its folder", here, [], "zarvo-r-venv", "R (.venv)"],
    [
      "the user's own ir kernel is never taken over",
      here,
      [registered("ir", "/usr/lib/R/bin/R", null)],
      "zarvo-r-venv",
      "R (.venv)",
    ],
    [
      "another environment's kernel holds the name",
      here,
      [registered("zarvo-r-venv", "/q/.venv/lib/R/bin/R", other)],
      "zarvo-r-venv-2",
      "R (.venv)",
    ],
    [
      "another's unlinked kernel holds it, and the second name too",
      here,
      [
        registered("zarvo-r-venv", "/q/.venv/lib/R/bin/R", null),
        registered("zarvo-r-venv-2", "/usr/lib/R/bin/R", null),
      ],
      "zarvo-r-venv-3",
      "R (.venv)",
    ],
    [
      "its own kernel, registered from R's home inside the environment",
      here,
      [registered("zarvo-r-venv", "/p/.venv/lib/R/bin/R", null)],
      "zarvo-r-venv",
      "R (.venv)",
    ],
    ["quotes in the environment's name", env("/e", `it's "x" \\ y`), [], "zarvo-r-it-s-x-y", `R (it's "x" \\ y)`],
  ] as const)("%s", (_n, environment, kernels, name, displayName) => {
    const words = rLine(environment, [...kernels]);
    expect(words.slice(0, 2)).toEqual([environment.runtime_paths?.r, "-e"]);
    const quote = (t: string) => `"${t.replaceAll("\\", "\\\\").replaceAll('"', '\\"')}"`;
    expect(words[2]).toMatch(/^install\.packages\("IRkernel", repos = "https:\/\/cloud\.r-project\.org"\); /);
    const registration = words[2].slice(words[2].indexOf("IRkernel::installspec"));
    expect(registration).toBe(
      `IRkernel::installspec(name = ${quote(name)}, displayname = ${quote(displayName)}, user = TRUE)`,
    );
  });
});

const hasIRkernel = spawnSync("Rscript", ["-e", "library(IRkernel)"], { stdio: "ignore" }).status === 0;

describe.skipIf(!hasIRkernel)("the R line, run with the real R and IRkernel", () => {
  // Only the package download is left out: install.packages is masked, the registration is real.
  test("registers the environment's kernel beside the user's ir kernel and another environment's", () => {
    const dir = mkdtempSync(join(tmpdir(), "zarvo-r-kernel-"));
    try {
      const data = join(dir, "jupyter");
      const spec = (name: string, json: string) => {
        mkdirSync(join(data, "kernels", name), { recursive: true });
        writeFileSync(join(data, "kernels", name, "kernel.json"), json);
      };
      const irJson = JSON.stringify({
        argv: ["R", "--slave", "-e", "IRkernel::main()"],
        display_name: "My R",
        language: "R",
      });
      const otherJson = JSON.stringify({
        argv: [join(dir, "b/.venv/lib/R/bin/R")],
        display_name: "R (.venv)",
        language: "R",
      });
      spec("ir", irJson);
      spec("zarvo-r-venv", otherJson);
      const other = env(join(dir, "b/.venv"), null);
      const here = env(join(dir, "a/.venv"), null, "/usr/bin/R");

      const [r, flag, expression] = rLine(here, [
        registered("ir", "R", null),
        registered("zarvo-r-venv", join(dir, "b/.venv/lib/R/bin/R"), other),
      ]);
      execFileSync(r, ["-e", "install.packages <- function(...) invisible(NULL)", flag, expression], {
        env: { ...process.env, HOME: dir, JUPYTER_DATA_DIR: data, XDG_DATA_HOME: join(dir, "xdg") },
        stdio: "ignore",
      });

      expect(readFileSync(join(data, "kernels/ir/kernel.json"), "utf8")).toBe(irJson);
      expect(readFileSync(join(data, "kernels/zarvo-r-venv/kernel.json"), "utf8")).toBe(otherJson);
      const added = JSON.parse(readFileSync(join(data, "kernels/zarvo-r-venv-2/kernel.json"), "utf8"));
      expect(added.display_name).toBe("R (.venv)");
      expect(added.language).toBe("R");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 120_000);
});
