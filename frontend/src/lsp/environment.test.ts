import { describe, expect, it } from "vitest";
import type { RuntimeEnvironment } from "../bindings";
import {
  configurationAnswer,
  defaultEnvironment,
  EnvironmentBook,
  sessionKey,
  settingsObject,
  type KernelEnvironment,
} from "./environment";
import { cellUri, virtualDocumentUri } from "./uri";

const env = (prefix: string | null, pythonPath: string | null): KernelEnvironment => ({
  name: "k",
  displayName: "K",
  language: "python",
  pythonPath,
  prefix,
  specDir: null,
  argv: [],
});

const found = (kind: RuntimeEnvironment["kind"], name: string | null, prefix: string): RuntimeEnvironment =>
  ({
    kind,
    python_path: prefix + "/bin/python",
    version: null,
    name,
    prefix,
    package_manager: "pip",
    metadata: {},
  }) as RuntimeEnvironment;

describe("session key", () => {
  it.each([
    ["python", "/w", env("/w/.venv", "/w/.venv/bin/python"), "python:file:///w:/w/.venv"],
    ["python", "/w", env(null, "/usr/bin/python3"), "python:file:///w:/usr/bin/python3"],
    ["python", "/w", null, "python:file:///w:"],
    ["r", "/my folder", null, "r:file:///my%20folder:"],
  ])("%s in %s", (language, root, e, key) => {
    expect(sessionKey(language, root, e)).toBe(key);
  });
});

describe("document URIs", () => {
  it.each([
    [virtualDocumentUri("/w/a b.ipynb", "python"), "file:///w/a%20b.ipynb.zarvo.py"],
    [virtualDocumentUri("/w/n.ipynb", "julia"), "file:///w/n.ipynb.zarvo.julia"],
    [virtualDocumentUri("/w/n.ipynb", "typescript"), "file:///w/n.ipynb.zarvo.ts"],
    [cellUri("/w/n.ipynb", "c-1"), "vscode-notebook-cell:/w/n.ipynb#c-1"],
  ])("%s", (got, expected) => expect(got).toBe(expected));
});

describe("environment lookup", () => {
  // What conda discovery reports for a prefix with bin/R and no bin/python.
  const rOnly = {
    ...found("conda", "stats", "/c/envs/stats"),
    python_path: "/c/envs/stats/bin/R",
    language: "r",
    runtime_paths: { python: null, r: "/c/envs/stats/bin/R", julia: null },
  } as RuntimeEnvironment;
  it.each([
    [
      "the first virtualenv",
      [found("conda", "base", "/c"), found("virtualenv", "proj", "/p/.venv")],
      "/p/.venv",
      "proj",
    ],
    ["else the first one", [found("conda", null, "/c"), found("system", "sys", "/usr")], "/c", "python"],
    ["none without environments", [], null, null],
    [
      "a conda prefix with R alone is passed over for the next one",
      [rOnly, found("system", "sys", "/usr")],
      "/usr",
      "sys",
    ],
    [
      "and so is a virtual environment with no Python",
      [{ ...rOnly, kind: "virtualenv" } as RuntimeEnvironment],
      null,
      null,
    ],
    ["none when no environment has a Python", [rOnly], null, null],
    [
      "a conda prefix with R beside its Python is a Python one",
      [
        {
          ...rOnly,
          python_path: "/c/envs/stats/bin/python",
          language: "python",
          runtime_paths: { python: "/c/envs/stats/bin/python", r: "/c/envs/stats/bin/R", julia: null },
        },
      ],
      "/c/envs/stats",
      "stats",
    ],
  ])("default environment: %s", (_n, list, prefix, name) => {
    const d = defaultEnvironment(list);
    expect(d?.prefix ?? null).toBe(prefix);
    expect(d?.name ?? null).toBe(name);
    if (d) expect(d).toMatchObject({ language: "python", specDir: null, argv: [], pythonPath: prefix + "/bin/python" });
  });

  it("prefers the notebook's own kernel, then the active document's, then the default", () => {
    const book = new EnvironmentBook();
    book.defaultEnv = env("/default", null);
    book.record("/a.ipynb", env("/a", null));
    book.record("/b.ipynb", env("/b", null));
    expect(book.lookup("/a.ipynb", "/b.ipynb")?.prefix).toBe("/a");
    expect(book.lookup("/x.py", "/b.ipynb")?.prefix).toBe("/b");
    expect(book.lookup("/x.py", "/y.py")?.prefix).toBe("/default");
    book.record("/a.ipynb", null);
    expect(book.lookup("/a.ipynb", null)?.prefix).toBe("/default");
  });
});

describe("workspace/configuration", () => {
  const settings = settingsObject("python", env("C:\\envs\\proj", "/envs/proj/bin/python"));

  it("builds the Python settings object from the environment", () => {
    expect(settings).toEqual({
      python: {
        pythonPath: "/envs/proj/bin/python",
        defaultInterpreterPath: "/envs/proj/bin/python",
        venvPath: "C:/envs",
        venv: "proj",
      },
      basedpyright: {
        analysis: {
          pythonPath: "/envs/proj/bin/python",
          typeCheckingMode: "basic",
          diagnosticSeverityOverrides: { reportMissingModuleSource: "none" },
        },
      },
    });
    expect(settingsObject("python", env(null, null)).python).toEqual({});
    expect(settingsObject("r", env("/x", "/x/bin/R"))).toEqual({});
    expect(settingsObject("python", null)).toEqual({});
  });

  it.each([
    [
      "one section per item",
      { items: [{ section: "python" }, { section: "basedpyright.analysis.typeCheckingMode" }] },
      [settings.python, "basic"],
    ],
    ["a missing section gives {}", { items: [{ section: "pylsp.plugins" }, { section: "python.nope" }] }, [{}, {}]],
    ["no section gives everything", { items: [{ scopeUri: "file:///w" }] }, [settings]],
    ["no items gives one answer", {}, [settings]],
  ])("%s", (_n, params, expected) => {
    expect(configurationAnswer(settings, params)).toEqual(expected);
  });
});
