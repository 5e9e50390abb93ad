/**
 * The name a kernel added to an environment is registered under, as the core names the kernels it
 * registers: "zarvo-{language}-{slug of the environment's name}". Two environments whose names slug
 * alike (two ".venv" folders) must not share one: registering under a name replaces the kernel
 * that had it, so a name another environment's kernel holds is passed over for "-2", "-3", ...
 */
import type { JupyterKernel, RuntimeEnvironment } from "../bindings";

const ASCII_ALNUM = /^[A-Za-z0-9]$/;

/** The environment's name (even when empty), else its prefix's last component, else "default". */
function slugSource(env: RuntimeEnvironment): string {
  if (env.name !== null) return env.name;
  const parts = env.prefix.split("/").filter((p, i) => p !== "" && (p !== "." || i === 0));
  const last = parts[parts.length - 1];
  return last === undefined || last === ".." || last === "." ? "default" : last;
}

/** "zarvo-{language}-{slug}": ASCII letters and digits lower-cased, every run of others one "-". */
export function kernelspecName(env: RuntimeEnvironment, language: string): string {
  let slug = "";
  let afterOther = false;
  for (const c of slugSource(env)) {
    if (ASCII_ALNUM.test(c)) {
      slug += c.toLowerCase();
      afterOther = false;
    } else {
      if (!afterOther) slug += "-";
      afterOther = true;
    }
  }
  slug = slug.replace(/^-+|-+$/g, "");
  return `zarvo-${language}-${slug || "default"}`;
}

function inside(path: string, prefix: string): boolean {
  const base = prefix.replace(/\/+$/, "");
  return base !== "" && path.startsWith(`${base}/`);
}

/**
 * Whether a discovered kernel belongs to another environment than `env`: it is linked to another
 * one, or it is linked to none and starts a program outside `env`. A program inside the prefix is
 * this environment's even unlinked: IRkernel records R's home (".../lib/R/bin/R"), not the R the
 * environment lists.
 */
function anotherEnvironments(kernel: JupyterKernel, env: RuntimeEnvironment): boolean {
  if (kernel.environment) return kernel.environment.prefix !== env.prefix;
  const program = kernel.argv[0];
  return program !== undefined && program.startsWith("/") && !inside(program, env.prefix);
}

/** `kernelspecName` where no other environment's registered kernel holds it, else the first free "-N". */
export function registrationName(env: RuntimeEnvironment, language: string, kernels: readonly JupyterKernel[]): string {
  const base = kernelspecName(env, language);
  const taken = (name: string) =>
    kernels.some((k) => k.source === "registered" && k.name === name && anotherEnvironments(k, env));
  let name = base;
  for (let n = 2; taken(name); n++) name = `${base}-${n}`;
  return name;
}
