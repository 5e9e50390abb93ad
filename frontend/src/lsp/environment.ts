/**
 * The interpreter environment a session runs for: its identity in the session key, the default
 * environment, and the settings object the server's "workspace/configuration" requests read.
 */
import type { RuntimeEnvironment } from "../bindings";
import { fileUri } from "./uri";

/** `KernelEnvironment`: the interpreter behind a notebook's kernel, as the language-server side sees it. */
export type KernelEnvironment = {
  name: string;
  displayName: string;
  language: string;
  pythonPath: string | null;
  prefix: string | null;
  specDir: string | null;
  argv: string[];
};

/** The prefix, else the python path, else the empty text. */
export function environmentIdentity(env: KernelEnvironment | null): string {
  return env?.prefix || env?.pythonPath || "";
}

/** language ":" root URI ":" environment identity. */
export function sessionKey(language: string, rootPath: string, env: KernelEnvironment | null): string {
  return `${language}:${fileUri(rootPath)}:${environmentIdentity(env)}`;
}

/**
 * The environment's Python: its `python` runtime, else its primary interpreter when that is a
 * Python. A conda prefix with R or Julia alone has that interpreter as its primary one, and no Python.
 */
export function pythonPath(env: RuntimeEnvironment): string | null {
  if (env.runtime_paths?.python) return env.runtime_paths.python;
  return (env.language ?? "python") === "python" ? env.python_path || null : null;
}

/**
 * The environment the Python language server and the views default to: the first virtual
 * environment discovered, else the first one, among those with a Python; none without any.
 */
export function defaultPythonEnvironment(found: readonly RuntimeEnvironment[]): RuntimeEnvironment | null {
  const withPython = found.filter((e) => pythonPath(e) !== null);
  return withPython.find((e) => e.kind === "virtualenv") ?? withPython[0] ?? null;
}

/** The default environment as a `KernelEnvironment`; none when no environment has a Python. */
export function defaultEnvironment(found: readonly RuntimeEnvironment[]): KernelEnvironment | null {
  const chosen = defaultPythonEnvironment(found);
  if (!chosen) return null;
  return {
    name: chosen.name || "python",
    displayName: chosen.name || "Python",
    language: "python",
    pythonPath: pythonPath(chosen),
    prefix: chosen.prefix,
    specDir: null,
    argv: [],
  };
}

/** The environments known to the manager: per notebook from its kernel, and the default. */
export class EnvironmentBook {
  #byPath = new Map<string, KernelEnvironment>();
  defaultEnv: KernelEnvironment | null = null;

  /** Records (or, with null, forgets) the environment a notebook's kernel reported. */
  record(path: string, env: KernelEnvironment | null): void {
    if (env) this.#byPath.set(path, env);
    else this.#byPath.delete(path);
  }

  forget(path: string): void {
    this.#byPath.delete(path);
  }

  /** Whether the path's own kernel reported an environment. */
  hasOwn(path: string): boolean {
    return this.#byPath.has(path);
  }

  /** The path's own environment, else the active document's, else the default. */
  lookup(path: string, activePath: string | null): KernelEnvironment | null {
    return this.#byPath.get(path) ?? (activePath ? this.#byPath.get(activePath) : undefined) ?? this.defaultEnv;
  }
}

/** The settings object of an environment, for a session of `language`. */
export function settingsObject(language: string, env: KernelEnvironment | null): Record<string, unknown> {
  if (language !== "python" || !env) return {};
  const python: Record<string, string> = {};
  const analysis: Record<string, unknown> = {};
  if (env.pythonPath) {
    python.pythonPath = env.pythonPath;
    python.defaultInterpreterPath = env.pythonPath;
    analysis.pythonPath = env.pythonPath;
  }
  const prefix = env.prefix?.replace(/\\/g, "/").replace(/\/+$/, "");
  if (prefix) {
    const cut = prefix.lastIndexOf("/");
    if (cut > 0) python.venvPath = prefix.slice(0, cut);
    else if (cut === 0) python.venvPath = "/";
    python.venv = prefix.slice(cut + 1);
  }
  analysis.typeCheckingMode = "basic";
  analysis.diagnosticSeverityOverrides = { reportMissingModuleSource: "none" };
  return { python, basedpyright: { analysis } };
}

/** The answer to "workspace/configuration": one section of the settings object per item. */
export function configurationAnswer(settings: Record<string, unknown>, params: unknown): unknown[] {
  const items = (params as { items?: Array<{ section?: string }> } | null)?.items;
  const list = items && items.length > 0 ? items : [{}];
  return list.map((item) => {
    if (!item.section) return settings;
    let at: unknown = settings;
    for (const key of item.section.split(".")) {
      if (at && typeof at === "object" && key in (at as object)) at = (at as Record<string, unknown>)[key];
      else return {};
    }
    return at;
  });
}
