/** The fixed tables of the compute view: its sections, the kernel packages, the language servers. */
import type { ExecutionState, RuntimeEnvironment, ZarvoEnvStatus } from "../bindings";
import {
  irkernelInstallCommand,
  ipykernelInstallCommand,
  managedPythonAdvice,
  rLanguageServerInstallCommand,
} from "./commandLines";
import { interpreterPath } from "./environments";

export type ComputeSectionId = "environments" | "kernels" | "languages";

export const COMPUTE_SECTIONS: ReadonlyArray<{
  id: ComputeSectionId;
  label: string;
  description: string;
  kernelStatus: boolean;
}> = [
  {
    id: "environments",
    label: "Environments",
    description: "Interpreters and virtual environments on your system, with the kernels installed in each.",
    kernelStatus: true,
  },
  {
    id: "kernels",
    label: "Kernels",
    description: "Kernels currently running — one per open notebook.",
    kernelStatus: true,
  },
  {
    id: "languages",
    label: "Languages",
    description: "Language servers that power completions, hover, and diagnostics.",
    kernelStatus: false,
  },
];

/** The section of `id`, the first for an id not in the table. */
export function computeSection(id: string) {
  return COMPUTE_SECTIONS.find((s) => s.id === id) ?? COMPUTE_SECTIONS[0];
}

export type KernelPackage = {
  language: "python" | "r";
  label: string;
  package: string;
  /**
   * The command line that installs the package, given the environment and its interpreter of the
   * language; null where the core named no kernel for the language to register under.
   */
  command: (interpreter: string, env: RuntimeEnvironment) => string | null;
};

export const KERNEL_PACKAGES: readonly KernelPackage[] = [
  {
    language: "python",
    label: "Python",
    package: "ipykernel",
    command: (python, env) => ipykernelInstallCommand(python, env.package_manager),
  },
  {
    language: "r",
    label: "R",
    package: "IRkernel",
    // The core names the kernel, as its own install would: registering under IRkernel's "ir", or
    // under a name another environment's kernel holds, would replace that kernel. Its display name
    // is the core's too, so the kernel reads the same however it was added.
    command: (r, env) => {
      const name = env.kernel_names?.r ?? null;
      const displayName = env.kernel_display_names?.r ?? null;
      return name === null || displayName === null ? null : irkernelInstallCommand(r, name, displayName);
    },
  },
];

/** What "Add a kernel" shows for an environment's card. */
export type AddKernelState =
  { kind: "installed" } | { kind: "command"; text: string; command: string } | { kind: "missing"; text: string };

export function addKernelState(
  choice: KernelPackage,
  kernelLanguages: readonly string[],
  env: RuntimeEnvironment,
): AddKernelState {
  // Kernel specs name languages as they like ("R", "python"): the choice matches either case.
  if (kernelLanguages.some((l) => l.toLowerCase() === choice.language)) return { kind: "installed" };
  const interpreter = interpreterPath(env, choice.language);
  // The core names a kernel for each interpreter it lists, so a line without a name has none.
  const command = interpreter === null ? null : choice.command(interpreter, env);
  if (interpreter === null || command === null) {
    return {
      kind: "missing",
      text: `This environment has no ${choice.label} interpreter — install ${choice.label} here first, then Refresh.`,
    };
  }
  // pip refuses to install into a Python the operating system manages: a line that only fails.
  if (choice.language === "python" && env.externally_managed === true) {
    return { kind: "missing", text: `${managedPythonAdvice(interpreter)}, then Refresh.` };
  }
  return {
    kind: "command",
    text: `Run this to add ${choice.package} to this environment, then Refresh:`,
    command,
  };
}

/** How a language server row is installed. */
export type ServerInstall =
  { kind: "managedPython" } | { kind: "managed"; ids: string[] } | { kind: "terminal"; command: string };

export type LanguageServerRow = {
  id: string;
  language: string;
  displayName: string;
  serverLabel: string;
  description: string;
  install: ServerInstall;
  experimental: boolean;
  comingSoon: boolean;
  note?: string;
};

export const LANGUAGE_SERVERS: readonly LanguageServerRow[] = [
  {
    id: "basedpyright",
    language: "python",
    displayName: "Python",
    serverLabel: "basedpyright",
    description: "Pyright-based type checking, completions, hover, and go-to-definition for Python.",
    install: { kind: "managedPython" },
    experimental: true,
    comingSoon: false,
    note: "Experimental. Installed once into a zarvo-managed environment created from your Python; analyzes whichever interpreter the notebook uses.",
  },
  {
    id: "r",
    language: "r",
    displayName: "R",
    serverLabel: "languageserver",
    description: "Completions and diagnostics for R.",
    install: { kind: "terminal", command: rLanguageServerInstallCommand() },
    experimental: false,
    comingSoon: true,
  },
  {
    id: "latex",
    language: "latex",
    displayName: "LaTeX",
    serverLabel: "texlab",
    description: "Completions and diagnostics for LaTeX in math and .tex cells.",
    install: { kind: "managed", ids: ["texlab"] },
    experimental: false,
    comingSoon: true,
  },
];

/** Whether a row counts as installed by its detection; a failed status counts as not installed. */
export function rowInstalled(row: LanguageServerRow, status: ZarvoEnvStatus | undefined | null): boolean {
  return row.id === "basedpyright" && status?.basedpyright_installed === true;
}

export const STATE_DOTS: Record<ExecutionState, string> = {
  starting: "bg-amber-500",
  idle: "bg-green-500",
  busy: "bg-amber-500",
  restarting: "bg-amber-500",
  dead: "bg-red-500",
};

/** The dot colour of a kernel state; an unknown state is muted. */
export function stateDot(state: string): string {
  return STATE_DOTS[state as ExecutionState] ?? "bg-neutral-400";
}
