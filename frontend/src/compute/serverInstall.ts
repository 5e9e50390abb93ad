/**
 * Installing and removing a language server row through the core's managed-server commands. The
 * calls are passed in, so the sequence and its error texts read the same in the view and in tests.
 */
import { createStore } from "@xstate/store";
import type { LspError } from "../bindings";
import type { LanguageServerRow } from "./tables";
import { errorText } from "../errorText";

type Answer = { status: "ok"; data: null } | { status: "error"; error: LspError | string };

export type ServerCalls = {
  installBasedpyright(): Promise<Answer>;
  installManagedServer(id: string): Promise<Answer>;
  uninstallManagedServer(id: string): Promise<Answer>;
  /** Types `command` into a terminal shell; settles once the shell has run it (see `runTypedLine`). */
  runInTerminal(command: string): Promise<void>;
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
        // What the line did shows in the terminal; whether the server is there now, only in the status.
        await calls.runInTerminal(row.install.command);
        return { error: null, ran: true };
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

/** A row's install or removal as its buttons show it. */
export type RowState = { busy: "installing" | "removing" | null; error: string | null };
export const IDLE_ROW: RowState = { busy: null, error: null };

/**
 * The rows' installs and removals, kept for the run rather than by the drawn section: an install goes
 * on while the section is hidden, so the section drawn again must show it running and must not start
 * it a second time. `recheck` asks the status again; a row stays busy until that answer is in, so
 * that the button it leaves behind matches the status.
 */
export function createServerJobs(calls: ServerCalls, recheck: () => Promise<unknown>) {
  const store = createStore({
    context: { rows: {} as Record<string, RowState> },
    on: {
      started: (c, e: { id: string; busy: "installing" | "removing" }) => ({
        rows: { ...c.rows, [e.id]: { busy: e.busy, error: null } },
      }),
      finished: (c, e: { id: string; error: string | null }) => ({
        rows: { ...c.rows, [e.id]: { busy: null, error: e.error } },
      }),
    },
  });
  const rowState = (id: string): RowState => store.getSnapshot().context.rows[id] ?? IDLE_ROW;

  async function run(row: LanguageServerRow, busy: "installing" | "removing"): Promise<void> {
    if (rowState(row.id).busy !== null) return;
    store.trigger.started({ id: row.id, busy });
    let error: string | null = null;
    try {
      if (busy === "installing") {
        const result = await installServer(row, calls);
        error = result.error;
        if (result.ran) await recheck();
      } else {
        error = await uninstallServer(row, calls);
        await recheck();
      }
    } finally {
      store.trigger.finished({ id: row.id, error });
    }
  }

  return {
    store,
    rowState,
    /** Installs the row unless it is being installed or removed; a command-line row is busy until its line has run. */
    install(row: LanguageServerRow): Promise<void> {
      return run(row, "installing");
    },
    /** Removes a managed-server row unless it is being installed or removed. */
    uninstall(row: LanguageServerRow): Promise<void> {
      return run(row, "removing");
    },
  };
}

export type ServerJobs = ReturnType<typeof createServerJobs>;
