/**
 * Command lines shown to the user or typed into the terminal on the user's behalf. Every path is
 * quoted for a POSIX shell with single quotes, so no character of a folder name runs as shell code.
 */
import type { PackageManager } from "../bindings";

/** `text` as one POSIX shell word. */
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

/** Where the shown R command lines install packages from. */
export const R_REPOSITORY = "https://cloud.r-project.org";

/**
 * Managers of environments that may hold no pip: discovery calls a virtual environment made
 * without pip "unknown", and uv makes its environments without one.
 */
const MAYBE_WITHOUT_PIP: ReadonlySet<PackageManager> = new Set(["unknown", "uv"]);

/**
 * Installs ipykernel with the given Python. Where the environment may hold no pip, the Python's
 * own bundled pip is put in first (a pip already there is left as it is): "-m pip" alone would
 * only answer "No module named pip".
 */
export function ipykernelInstallCommand(python: string, manager: PackageManager): string {
  const quoted = shellQuote(python);
  const install = `${quoted} -m pip install ipykernel`;
  return MAYBE_WITHOUT_PIP.has(manager) ? `${quoted} -m ensurepip && ${install}` : install;
}

/**
 * What to do instead of a pip line for a Python the operating system manages (PEP 668), where pip
 * stops with "externally-managed-environment": make a virtual environment from it, whose card then
 * offers the line.
 */
export function managedPythonAdvice(python: string): string {
  return (
    "This Python is managed by your operating system, so pip won't install ipykernel into it — " +
    `create a virtual environment with ${shellQuote(python)} -m venv .venv and add the kernel there`
  );
}

/** Runs one R expression with the R program `r`. */
function rCommand(r: string, expression: string): string {
  return `${r} -e ${shellQuote(expression)}`;
}

/** `text` as an R string literal: backslashes and double quotes escaped, double quotes around. */
export function quoteRString(text: string): string {
  return `"${text.replaceAll("\\", "\\\\").replaceAll('"', '\\"')}"`;
}

/**
 * Installs IRkernel from the R package repository into the R at `r` and registers its kernel
 * spec under `name`. The spec starts the R that ran the registration, so it is this environment's
 * R, not whichever one the PATH offers first. IRkernel's own default name ("ir") would replace
 * the kernel the user (or another environment) registered under it.
 */
export function irkernelInstallCommand(r: string, name: string, displayName: string): string {
  const register = `IRkernel::installspec(name = ${quoteRString(name)}, displayname = ${quoteRString(displayName)}, user = TRUE)`;
  return rCommand(shellQuote(r), `install.packages("IRkernel", repos = "${R_REPOSITORY}"); ${register}`);
}

/** Installs the R language server package with the R on the PATH. */
export function rLanguageServerInstallCommand(): string {
  return rCommand("R", `install.packages("languageserver", repos = "${R_REPOSITORY}")`);
}
