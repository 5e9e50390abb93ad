import { describe, expect, test } from "vitest";
import type { RuntimeEnvironment } from "../bindings";
import { addKernelState, KERNEL_PACKAGES } from "./tables";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * An environment with R, as the core lists it: with the name its R kernel is registered under and
 * the display name the core's own install gives it ("R", with the environment's name when it has one).
 */
function env(
  prefix: string,
  name: string | null,
  kernelName: string | null,
  r = `${prefix}/bin/R`,
): RuntimeEnvironment {
  return {
    kind: "conda",
    python_path: `${prefix}/bin/python`,
    version: null,
    name,
    package_manager: "conda",
    metadata: {},
    runtime_paths: { python: `${prefix}/bin/python`, r, julia: null },
    prefix,
    kernel_names: { python: null, r: kernelName },
    kernel_display_names: { python: null, r: name ? `R (${name})` : "R" },
  };
}

const R_PACKAGE = KERNEL_PACKAGES[1];

/** The words of the line the card shows, as a POSIX shell splits them. */
function rLine(environment: RuntimeEnvironment): string[] {
  const state = addKernelState(R_PACKAGE, [], environment);
  if (state.kind !== "command") throw new Error(`no command line: ${JSON.stringify(state)}`);
  return execFileSync("sh", ["-c", `set -- ${state.command}; printf '%s\\0' "$@"`])
    .toString()
    .split("\0")
    .slice(0, -1);
}

describe("the R line of Add a kernel", () => {
  test.each([
    ["a named environment", env("/c", "stats", "zarvo-r-stats"), "zarvo-r-stats", "R (stats)"],
    ["an unnamed one, as the core names it", env("/p/.venv", null, "zarvo-r-venv"), "zarvo-r-venv", "R"],
    [
      "a name the core passed over for another environment's kernel",
      env("/p/.venv", null, "zarvo-r-venv-3"),
      "zarvo-r-venv-3",
      "R",
    ],
    [
      "quotes in the environment's name",
      env("/e", `it's "x" \\ y`, "zarvo-r-it-s-x-y"),
      "zarvo-r-it-s-x-y",
      `R (it's "x" \\ y)`,
    ],
  ] as const)("%s", (_n, environment, name, displayName) => {
    const words = rLine(environment);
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
  test("registers the environment's kernel under the core's name, beside the kernels already there", () => {
    const dir = mkdtempSync(join(tmpdir(), "zarvo-r-kernel-"));
    try {
      const data = join(dir, "jupyter");
      const spec = (name: string, json: string) => {
        mkdirSync(join(data, "kernels", name), { recursive: true });
        writeFileSync(join(data, "kernels", name, "kernel.json"), json);
      };
      const irJson = JSON.stringify({ argv: ["R", "--slave", "-e", "IRkernel::main()"], display_name: "My R" });
      const otherJson = JSON.stringify({ argv: [join(dir, "b/.venv/lib/R/bin/R")], display_name: "R (.venv)" });
      spec("ir", irJson);
      spec("zarvo-r-venv", otherJson);

      const [r, flag, expression] = rLine(env(join(dir, "a/.venv"), null, "zarvo-r-venv-2", "/usr/bin/R"));
      execFileSync(r, ["-e", "install.packages <- function(...) invisible(NULL)", flag, expression], {
        env: { ...process.env, HOME: dir, JUPYTER_DATA_DIR: data, XDG_DATA_HOME: join(dir, "xdg") },
        stdio: "ignore",
      });

      expect(readFileSync(join(data, "kernels/ir/kernel.json"), "utf8")).toBe(irJson);
      expect(readFileSync(join(data, "kernels/zarvo-r-venv/kernel.json"), "utf8")).toBe(otherJson);
      const added = JSON.parse(readFileSync(join(data, "kernels/zarvo-r-venv-2/kernel.json"), "utf8"));
      expect(added.display_name).toBe("R");
      expect(added.language).toBe("R");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 120_000);
});
