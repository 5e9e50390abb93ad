/**
 * The discovered environments and kernels as the compute view and the setup checks show them: one
 * environment per prefix, one kernel per (display name, language) in each environment, and the choices
 * derived from them.
 */
import type { JupyterKernel, PackageManager, RuntimeEnvironment } from "../bindings";
import { kernelDisplayName } from "../notebook/kernel/environment";
import { pythonPath } from "../lsp/environment";

export { pythonPath };

/** How much an environment says about itself: 2 for a managed kind, 1 more for a name. */
function score(env: RuntimeEnvironment): number {
  return (env.kind !== "system" ? 2 : 0) + (env.name ? 1 : 0);
}

/** One environment per prefix, the highest score winning (the first on a tie), in first-seen prefix order. */
export function reduceEnvironments(envs: readonly RuntimeEnvironment[]): RuntimeEnvironment[] {
  const kept = new Map<string, RuntimeEnvironment>();
  for (const env of envs) {
    const held = kept.get(env.prefix);
    if (!held || score(env) > score(held)) kept.set(env.prefix, env);
  }
  return [...kept.values()];
}

/**
 * One kernel per (shown name, language) pair within one environment, the first seen staying: a
 * kernel registered twice is listed once, but two environments' kernels of one name are two kernels.
 */
export function reduceKernels(kernels: readonly JupyterKernel[]): JupyterKernel[] {
  const seen = new Set<string>();
  return kernels.filter((k) => {
    const key = JSON.stringify([kernelDisplayName(k), k.language, k.environment?.prefix ?? null]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export type EnvironmentGroup = { env: RuntimeEnvironment; kernels: JupyterKernel[] };

/** The cards with their kernels, and the kernels tied to no card ("Other kernels"). */
export function groupKernels(
  envs: readonly RuntimeEnvironment[],
  kernels: readonly JupyterKernel[],
): { cards: EnvironmentGroup[]; other: JupyterKernel[] } {
  const cards = reduceEnvironments(envs).map((env) => ({ env, kernels: [] as JupyterKernel[] }));
  const byPrefix = new Map(cards.map((c) => [c.env.prefix, c]));
  const other: JupyterKernel[] = [];
  for (const k of reduceKernels(kernels)) {
    const card = k.environment ? byPrefix.get(k.environment.prefix) : undefined;
    if (card) card.kernels.push(k);
    else other.push(k);
  }
  return { cards, other };
}

/** An environment's name: its own, else the last segment of its prefix. */
export function environmentName(env: RuntimeEnvironment): string {
  if (env.name) return env.name;
  const parts = env.prefix.split(/[/\\]/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? env.prefix;
}

/** The interpreter of `language` the environment exposes. */
export function interpreterPath(env: RuntimeEnvironment, language: "python" | "r"): string | null {
  return env.runtime_paths?.[language] ?? null;
}

/**
 * Among the reduced environments with a Python, the highest-scoring one (the first on a tie). A Python
 * the operating system manages comes last: pip installs nothing into it.
 */
export function installEnvironment(envs: readonly RuntimeEnvironment[]): RuntimeEnvironment | null {
  const rank = (env: RuntimeEnvironment) => score(env) - (env.externally_managed ? 10 : 0);
  let best: RuntimeEnvironment | null = null;
  for (const env of reduceEnvironments(envs)) {
    if (pythonPath(env) === null) continue;
    if (!best || rank(env) > rank(best)) best = env;
  }
  return best;
}

const MANAGER_ORDER: PackageManager[] = ["conda", "poetry", "pipenv", "hatch", "uv", "pip"];

export const PACKAGE_MANAGER_NAMES: Record<PackageManager, string> = {
  conda: "conda",
  poetry: "Poetry",
  pipenv: "Pipenv",
  hatch: "Hatch",
  uv: "uv",
  pip: "pip",
  unknown: "package manager",
};

/** The preferred package manager of the reduced environments, or null when none is known. */
export function choosePackageManager(envs: readonly RuntimeEnvironment[]): PackageManager | null {
  const present = new Set(reduceEnvironments(envs).map((e) => e.package_manager));
  return MANAGER_ORDER.find((m) => present.has(m)) ?? null;
}

/** The shown names of the offered kernels, each (shown name, language) once, in answer order. */
export function kernelNames(kernels: readonly JupyterKernel[]): string[] {
  return reduceKernels(kernels).map(kernelDisplayName);
}
