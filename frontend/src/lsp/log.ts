/** The client's log lines: every one starts with "[lsp] " and goes to the console and the log plug-in. */
import { log } from "../plugins";

export type LogLevel = "debug" | "info" | "warn" | "error";

/** Best-effort: a missing or failing log plug-in is ignored. */
export function lspLog(level: LogLevel, message: string): void {
  const line = "[lsp] " + message;
  const write =
    level === "error"
      ? console.error
      : level === "warn"
        ? console.warn
        : level === "info"
          ? console.info
          : console.debug;
  write(line);
  log(level, line);
}
