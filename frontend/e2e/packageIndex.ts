/**
 * A Python package index on the loopback interface (tests/lsp/package_index.py) serving one small
 * wheel built by tests/lsp/make_wheel.py, and the pip settings that make pip use it and nothing else.
 */
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";

const LSP_TESTS = resolve(dirname(new URL(import.meta.url).pathname), "..", "..", "tests", "lsp");

export type PackageIndex = {
  /** Variables for the program under test: its pip children see this index only. */
  pipEnvironment: Record<string, string>;
  stop: () => void;
};

/** Serves the wheel that make_wheel.py builds in `mode` ("with-server", "without-server", "ipykernel"). */
export async function packageIndex(mode: string): Promise<PackageIndex> {
  const wheels = mkdtempSync(join(tmpdir(), "zarvo-wheels-"));
  execFileSync("/usr/bin/python3", [join(LSP_TESTS, "make_wheel.py"), wheels, mode], { stdio: "ignore" });
  const server = spawn("/usr/bin/python3", [join(LSP_TESTS, "package_index.py"), wheels], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const port = await new Promise<string>((done, fail) => {
    createInterface({ input: server.stdout! }).once("line", done);
    server.once("exit", (code) => fail(new Error(`the package index exited (${code}) before it listened`)));
  });
  return {
    pipEnvironment: {
      PIP_CONFIG_FILE: "/dev/null",
      PIP_INDEX_URL: `http://127.0.0.1:${port.trim()}/simple`,
      PIP_NO_CACHE_DIR: "1",
      PIP_DISABLE_PIP_VERSION_CHECK: "1",
      PIP_RETRIES: "0",
      PIP_TIMEOUT: "5",
    },
    stop: () => {
      server.kill();
      rmSync(wheels, { recursive: true, force: true });
    },
  };
}
