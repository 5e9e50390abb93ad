#!/usr/bin/env node
/**
 * The frontend's import graph against its layers: prints every import cycle between the top-level
 * folders of `src/` (the shortest loop through each folder import that lies on one) and every
 * import that runs upward, and exits 1 when it found either.
 *
 * The layers, from the bottom up (a module may import its own layer and the layers below it):
 *   1. base      the bindings, the bridge and the plug-in wrappers, and the helpers beside them
 *                (the files directly in `src/`).
 *   2. services  what every feature uses and no feature owns: the command registry, the shared
 *                queries and the query client, stores and storage, themes and appearance, the frame
 *                batch, key names, languages by path, the small hooks, and the runtime parts through
 *                which the frame hands features what it runs: `services/`.
 *   3. content   the text models the editors share: `markdown/`, `richtext/`.
 *   4. workspace the open folder, its documents (loaded and saved through the file types the
 *                features register) and file operations: `workspace/`.
 *   5. language  the language-server client: `lsp/`. It serves the workspace's documents and names
 *                their paths, while the workspace knows nothing of language servers, so it sits
 *                above the workspace.
 *   6. documents the views of one document kind and the panels beside them: `notebook/`,
 *                `editors/`, `terminal/`, `search/`.
 *   7. panes     the side bar's and dialogs' own pages: `compute/`, `settings/`, `setup/`, `update/`.
 *   8. frame     the application frame: the layout, the status bar and side bar, the editor area
 *                with its tabs, the runtime that wires the features together, the crash screen, the
 *                welcome, `main.tsx`: `shell/`.
 * Within one layer, folders may import each other but not in a cycle. Test files (`*.test.ts[x]`
 * and `testing/` folders) are left out: they may reach wherever their subject needs.
 *
 *   node scripts/import-layers.mjs [--src DIR]
 */
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const FOLDER_LAYERS = {
  services: "services",
  markdown: "content",
  richtext: "content",
  lsp: "language",
  workspace: "workspace",
  notebook: "documents",
  editors: "documents",
  terminal: "documents",
  search: "documents",
  compute: "panes",
  settings: "panes",
  setup: "panes",
  update: "panes",
  shell: "frame",
};

const LAYER_ORDER = ["base", "services", "content", "workspace", "language", "documents", "panes", "frame"];

const IMPORT_PATTERNS = [
  /^\s*import\s+(type\s+)?[^'"]*?\s+from\s+["']([^"']+)["']/gm,
  /^\s*export\s+(type\s+)?[^'"]*?\s+from\s+["']([^"']+)["']/gm,
  /^\s*import\s+()["']([^"']+)["']/gm,
  /\bimport\(\s*()["']([^"']+)["']\s*\)/g,
];
const EXTENSIONS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx", ".d.ts"];

/** The top-level folder of a module path relative to `src/` ("." for the base files directly in it; the entry point `main.tsx` stands alone). */
export function folderOf(path) {
  if (path === "main.tsx") return "main.tsx";
  const at = path.indexOf("/");
  return at < 0 ? "." : path.slice(0, at);
}

/** The layer a module belongs to. */
export function layerOf(path) {
  const folder = folderOf(path);
  if (folder === ".") return "base";
  if (folder === "main.tsx") return "frame";
  return FOLDER_LAYERS[folder] ?? "unassigned";
}

function isTest(path) {
  return /\.test\.tsx?$/.test(path) || path.split("/").includes("testing");
}

function modulesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(name)) out.push(relative(root, full).split(sep).join("/"));
    }
  };
  walk(root);
  return out.sort();
}

function resolveImport(root, from, specifier) {
  const base = resolve(root, dirname(from), specifier);
  for (const ext of EXTENSIONS) {
    const candidate = base + ext;
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(root, candidate).split(sep).join("/");
  }
  return null;
}

/** Every relative import of the non-test modules under `root`: {from, to, typeOnly}. */
export function importsOf(root) {
  const edges = [];
  for (const from of modulesUnder(root)) {
    if (isTest(from)) continue;
    const text = readFileSync(join(root, from), "utf8");
    for (const pattern of IMPORT_PATTERNS) {
      for (const match of text.matchAll(pattern)) {
        const specifier = match[2];
        if (!specifier.startsWith(".")) continue;
        const to = resolveImport(root, from, specifier);
        if (to) edges.push({ from, to, typeOnly: Boolean(match[1]) });
      }
    }
  }
  // Two statements importing the same module (a type and a value, say) are one dependency; it
  // stays type-only only if every statement is.
  const unique = new Map();
  for (const e of edges) {
    const key = `${e.from} ${e.to}`;
    const seen = unique.get(key);
    unique.set(key, seen ? { ...seen, typeOnly: seen.typeOnly && e.typeOnly } : e);
  }
  return [...unique.values()];
}

/** The imports that go from a lower layer to a higher one. */
export function upwardImports(edges) {
  return edges.filter((e) => LAYER_ORDER.indexOf(layerOf(e.from)) < LAYER_ORDER.indexOf(layerOf(e.to)));
}

/** The folder graph: for each folder, the folders it imports from. */
function folderGraph(edges) {
  const next = new Map();
  for (const { from, to } of edges) {
    const a = folderOf(from);
    const b = folderOf(to);
    if (a === b) continue;
    if (!next.has(a)) next.set(a, new Set());
    if (!next.has(b)) next.set(b, new Set());
    next.get(a).add(b);
  }
  return next;
}

/** The shortest folder path from `start` to `goal` over `next`, both ends included. */
function shortestPath(next, start, goal) {
  const before = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const at = queue.shift();
    if (at === goal) break;
    for (const to of [...next.get(at)].sort()) {
      if (!before.has(to)) {
        before.set(to, at);
        queue.push(to);
      }
    }
  }
  if (!before.has(goal)) return [];
  const path = [];
  for (let at = goal; at !== null; at = before.get(at)) path.unshift(at);
  return path;
}

/**
 * The import cycles between folders: for every folder import that lies on a loop, the shortest
 * loop through it, each loop once (written from its least folder). The folder graph is dense
 * enough that listing every elementary loop would bury the imports to cut under their
 * combinations; every import that takes part in a loop is still shown.
 */
export function folderCycles(edges) {
  const next = folderGraph(edges);
  const seen = new Set();
  const cycles = [];
  for (const a of [...next.keys()].sort()) {
    for (const b of [...next.get(a)].sort()) {
      const back = shortestPath(next, b, a);
      if (!back.length) continue;
      const ring = [a, ...back.slice(0, -1)];
      const least = ring.indexOf([...ring].sort()[0]);
      const canonical = [...ring.slice(least), ...ring.slice(0, least)];
      const key = canonical.join(" ");
      if (!seen.has(key)) {
        seen.add(key);
        cycles.push(canonical);
      }
    }
  }
  return cycles.sort((x, y) => x.length - y.length || x.join(" ").localeCompare(y.join(" ")));
}

function main() {
  const args = process.argv.slice(2);
  const here = dirname(fileURLToPath(import.meta.url));
  const root = args[0] === "--src" ? resolve(args[1]) : join(here, "..", "src");
  const edges = importsOf(root);
  const linking = (a, b) => edges.filter((e) => folderOf(e.from) === a && folderOf(e.to) === b);

  const unassigned = [...new Set(edges.flatMap((e) => [e.from, e.to]).filter((p) => layerOf(p) === "unassigned"))];
  for (const path of unassigned) console.log(`unassigned: ${path} belongs to no layer`);

  const cycles = folderCycles(edges);
  console.log(`${cycles.length} import cycle(s) between top-level folders`);
  for (const cycle of cycles) {
    const ring = [...cycle, cycle[0]];
    console.log(`cycle: ${ring.join(" -> ")}`);
    for (let i = 0; i < cycle.length; i++) {
      const e = linking(ring[i], ring[i + 1])[0];
      console.log(`    ${e.from} -> ${e.to}`);
    }
  }

  const upward = upwardImports(edges);
  console.log(`${upward.length} upward import(s)`);
  for (const e of upward) {
    console.log(
      `upward: ${e.from} (${layerOf(e.from)}) -> ${e.to} (${layerOf(e.to)})${e.typeOnly ? " [type only]" : ""}`,
    );
  }
  process.exitCode = cycles.length || upward.length || unassigned.length ? 1 : 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
