import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { JupyterKernel, RuntimeEnvironment } from "../bindings";
import {
  findings,
  foundShare,
  kernelsSummary,
  SetupSteps,
  type Progress,
  type QueryState,
  type Results,
} from "./checks";
import { createKernelInstall } from "./kernelInstall";
import { fakeShell } from "../terminal/testing/fakeShell";

function env(o: Partial<RuntimeEnvironment> & { prefix: string }): RuntimeEnvironment {
  return {
    kind: "system",
    python_path: `${o.prefix}/bin/python3`,
    version: "3.11.2",
    name: null,
    package_manager: "unknown",
    metadata: {},
    runtime_paths: { python: `${o.prefix}/bin/python3`, r: null, julia: null },
    ...o,
  };
}
const kernel = (display_name: string, language = "python"): JupyterKernel => ({
  name: display_name,
  display_name,
  language,
  argv: [],
  spec_dir: null,
  source: "registered",
  installer: "unknown",
  environment: null,
});
const answered = <T>(data: T): QueryState<T> => ({ data, isError: false, isFetching: false });
const failed: QueryState<never> = { data: undefined, isError: true, isFetching: false };
const asking: QueryState<never> = { data: undefined, isError: false, isFetching: true };

describe("findings", () => {
  test("the system interpreter alone: Python found, no package manager", () => {
    const f = findings(answered([env({ prefix: "/usr" })]), asking);
    expect(f.results).toEqual({ python: "found", pm: "not_found", kernels: null });
    expect(f.interpreter).toEqual({
      path: "/usr/bin/python3",
      version: "3.11.2",
      manager: "unknown",
      externallyManaged: false,
    });
  });

  test("a system and a named conda environment at one prefix count once; conda supplies interpreter and manager", () => {
    const conda = env({
      prefix: "/opt/conda",
      kind: "conda",
      name: "base",
      package_manager: "conda",
      python_path: "/opt/conda/bin/python",
      runtime_paths: { python: "/opt/conda/bin/python", r: null, julia: null },
    });
    const f = findings(answered([env({ prefix: "/opt/conda" }), conda]), answered([kernel("Python 3")]));
    expect(f.results).toEqual({ python: "found", pm: "found", kernels: "found" });
    expect(f.packageManager).toBe("conda");
    expect(f.interpreter?.path).toBe("/opt/conda/bin/python");
  });

  test.each([
    [
      "failed queries count as finished with nothing",
      failed,
      failed,
      { python: "not_found", pm: "not_found", kernels: "not_found" },
    ],
    ["queries still asking are not known", asking, asking, { python: null, pm: null, kernels: null }],
    [
      "an answer being asked again is not known",
      { ...answered([]), isFetching: true },
      answered([]),
      { python: null, pm: null, kernels: "not_found" },
    ],
  ] as const)("%s", (_n, e, k, results) => {
    expect(findings(e as QueryState<RuntimeEnvironment[]>, k as QueryState<JupyterKernel[]>).results).toEqual(results);
  });

  test.each([
    [1, "1 kernel available"],
    [0, "0 kernels available"],
    [5, "5 kernels available"],
  ])("%i names read %s", (n, text) => expect(kernelsSummary(n)).toBe(text));

  test("kernel names repeat no (display name, language) pair", () => {
    expect(
      findings(answered([]), answered([kernel("A"), kernel("A"), kernel("A", "r"), kernel("B")])).kernelNames,
    ).toEqual(["A", "A", "B"]);
  });
});

describe("steps", () => {
  let seen: Progress[];
  let steps: SetupSteps;
  beforeEach(() => {
    vi.useFakeTimers();
    seen = [];
    steps = new SetupSteps((p) => seen.push(p));
  });
  afterEach(() => {
    steps.dispose();
    vi.useRealTimers();
  });
  const none: Results = { python: null, pm: null, kernels: null };

  test("each known result is revealed 850 ms after the step before it", () => {
    steps.offer(none);
    vi.advanceTimersByTime(5000);
    expect(steps.progress).toEqual({ python: "checking", pm: "pending", kernels: "pending" });
    steps.offer({ python: "found", pm: "not_found", kernels: null });
    vi.advanceTimersByTime(849);
    expect(steps.progress.python).toBe("checking");
    vi.advanceTimersByTime(1);
    expect(steps.progress).toEqual({ python: "found", pm: "checking", kernels: "pending" });
    vi.advanceTimersByTime(850);
    expect(steps.progress).toEqual({ python: "found", pm: "not_found", kernels: "checking" });
    vi.advanceTimersByTime(5000);
    expect(steps.progress.kernels).toBe("checking");
    steps.offer({ python: "found", pm: "not_found", kernels: "found" });
    vi.advanceTimersByTime(850);
    expect(steps.progress).toEqual({ python: "found", pm: "not_found", kernels: "found" });
    expect(seen).toHaveLength(3);
    expect(foundShare(steps.progress)).toBeCloseTo(2 / 3);
  });

  test("a changed input restarts the wait; closing cancels it", () => {
    steps.offer({ python: "found", pm: "found", kernels: null });
    vi.advanceTimersByTime(600);
    steps.offer({ python: "not_found", pm: "not_found", kernels: null });
    vi.advanceTimersByTime(600);
    expect(steps.progress.python).toBe("checking");
    vi.advanceTimersByTime(250);
    expect(steps.progress.python).toBe("not_found");
    steps.dispose();
    vi.advanceTimersByTime(5000);
    expect(steps.progress.pm).toBe("checking");
  });

  test("re-checking kernels returns the step to checking until the re-asked answer comes", () => {
    const all: Results = { python: "found", pm: "found", kernels: "not_found" };
    steps.offer(all);
    vi.advanceTimersByTime(3 * 850);
    expect(steps.progress.kernels).toBe("not_found");
    steps.recheckKernels({ ...all, kernels: null });
    expect(steps.progress.kernels).toBe("checking");
    vi.advanceTimersByTime(5000);
    expect(steps.progress.kernels).toBe("checking");
    steps.offer({ ...all, kernels: "found" });
    vi.advanceTimersByTime(850);
    expect(steps.progress.kernels).toBe("found");
  });
});

describe("Install for me", () => {
  test("a second press types nothing until the shell has run the install", async () => {
    const { shell, typed, finish } = fakeShell();
    const install = createKernelInstall(shell);
    const running = () => install.store.getSnapshot().context.running;
    install.install('"/usr/bin/python3" -m pip install ipykernel');
    install.install('"/usr/bin/python3" -m pip install ipykernel');
    await Promise.resolve();
    expect([typed.length, running()]).toEqual([1, true]);
    expect(typed[0]).toMatch(/^"\/usr\/bin\/python3" -m pip install ipykernel; printf /);
    finish();
    await expect.poll(running).toBe(false);
    install.install('"/usr/bin/python3" -m pip install ipykernel');
    await Promise.resolve();
    expect([typed.length, running()]).toEqual([2, true]);
  });
});
