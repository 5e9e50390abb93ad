/**
 * Installing and removing a language server row through the core's managed-server commands. The
 * calls are passed in, so the sequence and its error texts read the same in the view and in tests.
 */
import type { LspError } from "../bindings";
import type { LanguageServerRow } from "./tables";
import { errorText } from "../errorText";

type Answer = { status: "ok"; data: null } | { status: "error"; error: LspError | string };

export type ServerCalls = {
  installBasedpyright(): Promise<Answer>;
  installManagedServer(id: string): Promise<Answer>;
  uninstallManagedServer(id: string): Promise<Answer>;
  runInTerminal(command: string): void;
};

/**
 * An error value's text: its details, else its kind. An error raised before the command itself ran
 * (the application quitting, an argument the core could not read) comes as plain text.
 */
function lspErrorText(error: LspError | string): string {
  if (typeof error === "string") return error;
  return ("details" in error && error.details) || error.kind;
}

async function eachUntilError(ids: readonly string[], call: (id: string) => Promise<Answer>): Promise<string | null> {
  for (const id of ids) {
    const answer = await call(id);
    if (answer.status === "error") return lspErrorText(answer.error);
  }
  return null;
}

/** Runs a row's install; the row's error text, or null. `ran` tells whether the status should be asked again. */
export async function installServer(
  row: LanguageServerRow,
  calls: ServerCalls,
): Promise<{ error: string | null; ran: boolean }> {
  try {
    switch (row.install.kind) {
      case "terminal":
        calls.runInTerminal(row.install.command);
        return { error: null, ran: false };
      case "managed":
        return { error: await eachUntilError(row.install.ids, (id) => calls.installManagedServer(id)), ran: true };
      case "managedPython": {
        const answer = await calls.installBasedpyright();
        return { error: answer.status === "error" ? lspErrorText(answer.error) : null, ran: true };
      }
    }
  } catch (e) {
    return { error: errorText(e), ran: false };
  }
}

/** Removes a managed-server row; the row's error text, or null. */
export async function uninstallServer(row: LanguageServerRow, calls: ServerCalls): Promise<string | null> {
  if (row.install.kind !== "managed") return null;
  try {
    return await eachUntilError(row.install.ids, (id) => calls.uninstallManagedServer(id));
  } catch (e) {
    return errorText(e);
  }
}
