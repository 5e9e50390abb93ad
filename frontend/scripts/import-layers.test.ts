import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const script = join(dirname(fileURLToPath(import.meta.url)), "import-layers.mjs");

/** A source tree of the given files, each a list of the modules it imports (a "type " prefix makes the import type-only). */
function tree(files: Record<string, string[]>): string {
  const root = mkdtempSync(join(tmpdir(), "zarvo-layers-"));
  roots.push(root);
  for (const [path, imports] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    const lines = imports.map((spec, i) =>
      spec.startsWith("type ") ? `import type { T${i} } from "${spec.slice(5)}";` : `import { v${i} } from "${spec}";`,
    );
    writeFileSync(join(root, path), `${lines.join("\n")}\nexport const v = 1;\nexport type T = number;\n`);
  }
  return root;
}

/** The script's exit status and report over `root`. */
function check(root: string): { status: number; lines: string[] } {
  try {
    const out = execFileSync(process.execPath, [script, "--src", root], { encoding: "utf8" });
    return { status: 0, lines: out.trim().split("\n") };
  } catch (e) {
    const failed = e as { status: number; stdout: string };
    return { status: failed.status, lines: failed.stdout.trim().split("\n") };
  }
}

const roots: string[] = [];
afterEach(() => roots.splice(0).forEach((r) => rmSync(r, { recursive: true, force: true })));

/** A tree that keeps every rule: each layer imports its own and the ones below. */
const clean = {
  "bindings.ts": [],
  "services/store.ts": ["../bindings"],
  "workspace/machine.ts": ["../services/store"],
  "notebook/view.ts": ["../workspace/machine", "../editors/code"],
  "editors/code.ts": ["../services/store"],
  "shell/Layout.tsx": ["../notebook/view", "../editors/code"],
  "main.tsx": ["./shell/Layout"],
};

describe("the import-layer check", () => {
  it.each<[string, Record<string, string[]>, number, string[]]>([
    ["passes a tree that keeps the layers", {}, 0, ["0 import cycle(s) between top-level folders", "0 upward import(s)"]],
    [
      "reports a planted upward import",
      { "workspace/machine.ts": ["../services/store", "../notebook/view"] },
      1,
      ["upward: workspace/machine.ts (workspace) -> notebook/view.ts (documents)"],
    ],
    [
      "reports a type-only upward import as such",
      { "services/store.ts": ["../bindings", "type ../shell/Layout"] },
      1,
      ["upward: services/store.ts (services) -> shell/Layout.tsx (frame) [type only]"],
    ],
    [
      "reports a planted cycle between folders of one layer, with the imports that make it",
      { "editors/code.ts": ["../services/store", "../notebook/view"] },
      1,
      ["1 import cycle(s) between top-level folders", "cycle: editors -> notebook -> editors", "    editors/code.ts -> notebook/view.ts", "    notebook/view.ts -> editors/code.ts"],
    ],
    ["reports a folder that belongs to no layer", { "gadgets/thing.ts": ["../services/store"] }, 1, ["unassigned: gadgets/thing.ts belongs to no layer"]],
    ["leaves test files out: they may reach anywhere", { "services/store.test.ts": ["./store", "../shell/Layout"] }, 0, ["0 upward import(s)"]],
  ])("%s", (_name, changes, status, expected) => {
    const report = check(tree({ ...clean, ...changes }));
    expect(report.status).toBe(status);
    expect(report.lines).toEqual(expect.arrayContaining(expected));
  });
});
