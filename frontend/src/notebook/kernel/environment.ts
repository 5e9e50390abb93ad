/** The `KernelEnvironment` of a kernel spec or a running kernel: the interpreter behind a notebook's kernel. */
import type { JupyterKernel, KernelInfo, RuntimeEnvironment } from "../../bindings";
import { defaultEnvironment, type KernelEnvironment } from "../../lsp/environment";

export type { KernelEnvironment };

/** argv[0] counts as an interpreter path when it is one, not a bare command name. */
function argvPath(argv: string[]): string | null {
  const first = argv[0];
  if (!first || first === "python" || first === "python3") return null;
  return first.includes("/") || first.includes("\\") ? first : null;
}

/**
 * The name a kernel is shown by: its display name, else its kernelspec's directory name, so that a
 * kernel.json with an empty "display_name" still names its row.
 */
export function kernelDisplayName(kernel: { name: string; display_name: string }): string {
  return kernel.display_name || kernel.name;
}

export function environmentOfSpec(spec: JupyterKernel): KernelEnvironment {
  return {
    name: spec.name,
    displayName: kernelDisplayName(spec),
    language: spec.language,
    pythonPath: spec.environment?.python_path ?? argvPath(spec.argv),
    prefix: spec.environment?.prefix ?? null,
    specDir: spec.spec_dir,
    argv: spec.argv,
  };
}

export function environmentOfInfo(info: KernelInfo): KernelEnvironment {
  return {
    name: info.name,
    displayName: kernelDisplayName(info),
    language: info.language,
    pythonPath: null,
    prefix: null,
    specDir: null,
    argv: [],
  };
}

/** The Python of the default environment (the language servers' choice); none when no environment has one. */
export function defaultEnvironmentPath(environments: readonly RuntimeEnvironment[] | undefined): string | null {
  return defaultEnvironment(environments ?? [])?.pythonPath ?? null;
}
