/**
 * The setup dialog's three checks: what each finds, from the shared discovery answers, and the
 * steps that reveal them one after another, 850 ms apart, so the user sees each check happen.
 */
import type { JupyterKernel, PackageManager, RuntimeEnvironment } from "../bindings";
import {
  choosePackageManager,
  installEnvironment,
  kernelNames,
  reduceEnvironments,
  pythonPath,
  PACKAGE_MANAGER_NAMES,
} from "../compute/environments";

export type CheckStatus = "pending" | "checking" | "found" | "not_found";
export type StepId = "python" | "pm" | "kernels";
export type Progress = Record<StepId, CheckStatus>;

export const INITIAL_PROGRESS: Progress = { python: "checking", pm: "pending", kernels: "pending" };
export const STEP_DELAY_MS = 850;

/** A query's state as the checks read it: its answer, whether it failed, whether it is asking now. */
export type QueryState<T> = { data: T | undefined; isError: boolean; isFetching: boolean };

/** Each step's result once known (null while its query has not finished). */
export type Results = Record<StepId, "found" | "not_found" | null>;

export type Findings = {
  results: Results;
  /** The display name of the package manager found, or null. */
  packageManager: string | null;
  kernelNames: string[];
  /**
   * The Python that "Install a Python kernel" uses, its version when known, the manager of its
   * environment, which tells whether it may lack pip, and whether the operating system manages it
   * (pip then installs nothing into it).
   */
  interpreter: {
    path: string;
    version: string | null;
    manager: PackageManager;
    externallyManaged: boolean;
  } | null;
};

function finished<T>(q: QueryState<T>): boolean {
  return !q.isFetching && (q.data !== undefined || q.isError);
}

/** What the checks find in the two discovery answers; a failed query counts as finished with nothing. */
export function findings(
  environments: QueryState<RuntimeEnvironment[]>,
  kernelspecs: QueryState<JupyterKernel[]>,
): Findings {
  const envs = environments.data ?? [];
  const names = kernelNames(kernelspecs.data ?? []);
  const manager = choosePackageManager(envs);
  const install = installEnvironment(envs);
  const envKnown = finished(environments);
  return {
    results: {
      python: envKnown ? (reduceEnvironments(envs).length > 0 ? "found" : "not_found") : null,
      pm: envKnown ? (manager ? "found" : "not_found") : null,
      kernels: finished(kernelspecs) ? (names.length > 0 ? "found" : "not_found") : null,
    },
    packageManager: manager ? PACKAGE_MANAGER_NAMES[manager] : null,
    kernelNames: names,
    interpreter: install
      ? {
          path: pythonPath(install)!,
          version: install.version,
          manager: install.package_manager,
          externallyManaged: install.externally_managed === true,
        }
      : null,
  };
}

const ORDER: StepId[] = ["python", "pm", "kernels"];

/**
 * Reveals the results step by step: a step that is checking and whose result is known waits
 * 850 ms, then takes the result and sets the next step checking. A changed result restarts the wait.
 */
export class SetupSteps {
  #progress: Progress = { ...INITIAL_PROGRESS };
  #results: Results = { python: null, pm: null, kernels: null };
  #timer: ReturnType<typeof setTimeout> | null = null;
  #waitingFor: string | null = null;
  readonly #onChange: (progress: Progress) => void;

  constructor(onChange: (progress: Progress) => void) {
    this.#onChange = onChange;
  }

  get progress(): Progress {
    return this.#progress;
  }

  /** Takes the latest results and starts (or restarts) the wait of the step being checked. */
  offer(results: Results): void {
    this.#results = results;
    const step = ORDER.find((s) => this.#progress[s] === "checking");
    const result = step ? results[step] : null;
    const key = step && result ? `${step}:${result}` : null;
    if (key === this.#waitingFor) return;
    this.#cancel();
    if (!step || !result) return;
    this.#waitingFor = key;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.#waitingFor = null;
      const next = ORDER[ORDER.indexOf(step) + 1];
      this.#set({ ...this.#progress, [step]: result, ...(next ? { [next]: "checking" } : {}) });
      this.offer(this.#results);
    }, STEP_DELAY_MS);
  }

  /** Sets the kernels step checking again, for the re-asked discovery. */
  recheckKernels(results: Results): void {
    this.#cancel();
    this.#set({ ...this.#progress, kernels: "checking" });
    this.offer(results);
  }

  dispose(): void {
    this.#cancel();
  }

  #cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#waitingFor = null;
  }

  #set(progress: Progress): void {
    this.#progress = progress;
    this.#onChange(progress);
  }
}

/** The kernels row's summary when found: "1 kernel available", "3 kernels available". */
export function kernelsSummary(count: number): string {
  return `${count} ${count === 1 ? "kernel" : "kernels"} available`;
}

/** The share of the three checks that are found, for the panel's overlay. */
export function foundShare(progress: Progress): number {
  return ORDER.filter((s) => progress[s] === "found").length / ORDER.length;
}
