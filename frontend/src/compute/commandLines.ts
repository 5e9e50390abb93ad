/**
 * Command lines shown to the user or typed into the terminal on the user's behalf. Every path is
 * quoted for a POSIX shell with single quotes, so no character of a folder name runs as shell code.
 */

/** `text` as one POSIX shell word. */
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

/** Where the shown R command lines install packages from. */
export const R_REPOSITORY = "https://cloud.r-project.org";

/** Installs ipykernel with the given Python. */
export function ipykernelInstallCommand(python: string): string {
  return `${shellQuote(python)} -m pip install ipykernel`;
}

/** Runs one R expression with the R on the PATH. */
function rCommand(expression: string): string {
  return `R -e ${shellQuote(expression)}`;
}

/** Installs IRkernel from the R package repository and registers its kernel spec. */
export function irkernelInstallCommand(): string {
  return rCommand(`install.packages("IRkernel", repos = "${R_REPOSITORY}"); IRkernel::installspec()`);
}

/** Installs the R language server package. */
export function rLanguageServerInstallCommand(): string {
  return rCommand(`install.packages("languageserver", repos = "${R_REPOSITORY}")`);
}
