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
  /** With `hold`: settles once a download has begun and waits for `release`. */
  held: Promise<void>;
  /** With `hold`: lets the held downloads and every later one go. */
  release: () => void;
  stop: () => void;
};

/**
 * Serves the wheel that make_wheel.py builds in `mode` ("with-server", "without-server", "ipykernel").
 * With `hold`, downloads wait for `release`, so an install stays under way while the test looks.
 */
export async function packageIndex(mode: string, { hold = false } = {}): Promise<PackageIndex> {
  const wheels = mkdtempSync(join(tmpdir(), "zarvo-wheels-"));
  execFileSync("/usr/bin/python3", [join(LSP_TESTS, "make_wheel.py"), wheels, mode], { stdio: "ignore" });
  const server = spawn("/usr/bin/python3", [join(LSP_TESTS, "package_index.py"), wheels, ...(hold ? ["--hold"] : [])], {
    stdio: [hold ? "pipe" : "ignore", "pipe", "inherit"],
  });
  // A release that comes after the index has gone finds no reader; that is no failure of the test.
  server.stdin?.on("error", () => {});
  const lines = createInterface({ input: server.stdout! });
  const port = await new Promise<string>((done, fail) => {
    lines.once("line", done);
    server.once("exit", (code) => fail(new Error(`the package index exited (${code}) before it listened`)));
  });
  const held = new Promise<void>((done) => lines.on("line", (line) => line.startsWith("held ") && done()));
  return {
    pipEnvironment: {
      PIP_CONFIG_FILE: "/dev/null",
      PIP_INDEX_URL: `http://127.0.0.1:${port.trim()}/simple`,
      PIP_NO_CACHE_DIR: "1",
      PIP_DISABLE_PIP_VERSION_CHECK: "1",
      PIP_RETRIES: "0",
      // A held download sends nothing until it is released: pip must wait longer for it.
      PIP_TIMEOUT: hold ? "600" : "5",
    },
    held,
    release: () => void server.stdin?.write("\n"),
    stop: () => {
      server.kill();
      rmSync(wheels, { recursive: true, force: true });
    },
  };
}
