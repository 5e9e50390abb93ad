/** The language servers the editors use, with their install state. */
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { commands } from "../bindings";
import { runInTerminal } from "../terminal/terminalStore";
import { LanguageMark } from "./icons";
import { useLanguageServers } from "../services/queries";
import { installServer, uninstallServer, type ServerCalls } from "./serverInstall";
import { LANGUAGE_SERVERS, rowInstalled, type LanguageServerRow } from "./tables";
import { Badge, Card, Muted, RefreshButton } from "./ui";

const CALLS: ServerCalls = {
  installBasedpyright: () => commands.installBasedpyright(),
  installManagedServer: (id) => commands.installManagedServer(id),
  uninstallManagedServer: (id) => commands.uninstallManagedServer(id),
  runInTerminal,
};

type RowState = { busy: "installing" | "removing" | null; error: string | null };
const IDLE: RowState = { busy: null, error: null };

export function LanguagesSection() {
  const status = useLanguageServers();
  const client = useQueryClient();
  const [rows, setRows] = useState<Record<string, RowState>>({});
  const setRow = (id: string, change: Partial<RowState>) =>
    setRows((all) => ({ ...all, [id]: { ...(all[id] ?? IDLE), ...change } }));
  const recheck = () => void client.invalidateQueries({ queryKey: ["languageServers"] });

  const install = async (row: LanguageServerRow) => {
    if (row.install.kind === "terminal") return void runInTerminal(row.install.command);
    setRow(row.id, { error: null, busy: "installing" });
    const { error, ran } = await installServer(row, CALLS);
    setRow(row.id, { error, busy: null });
    if (ran) recheck();
  };
  const uninstall = async (row: LanguageServerRow) => {
    setRow(row.id, { error: null, busy: "removing" });
    const error = await uninstallServer(row, CALLS);
    recheck();
    setRow(row.id, { error, busy: null });
  };

  return (
    <div className="space-y-3">
      <div className="flex justify-end">
        <RefreshButton busy={status.isFetching} onClick={recheck} />
      </div>
      {status.isError && <Muted>Failed to detect installed servers. Try Refresh.</Muted>}
      {LANGUAGE_SERVERS.map((row) => {
        const state = rows[row.id] ?? IDLE;
        const installed = rowInstalled(row, status.data);
        return (
          <div key={row.id}>
            <Card className="flex items-start gap-3">
              <LanguageMark language={row.language} />
              <div data-testid="language-row" className="min-w-0 flex-1">
                <div className="flex items-center gap-2 font-medium">
                  {row.displayName} ({row.serverLabel})
                  {row.experimental && !row.comingSoon && <Badge>Experimental</Badge>}
                </div>
                <div className="text-xs opacity-70">{row.description}</div>
              </div>
              <div className="flex shrink-0 items-center gap-2 text-xs">
                {row.comingSoon ? (
                  <Badge>Coming soon</Badge>
                ) : status.data === undefined && !status.isError ? (
                  <span className="opacity-60">Checking…</span>
                ) : installed ? (
                  <>
                    <Badge className="border-green-600 text-green-700">Installed</Badge>
                    {row.install.kind === "managed" && (
                      <button
                        className="rounded border px-2 py-0.5"
                        disabled={state.busy !== null}
                        onClick={() => void uninstall(row)}
                      >
                        {state.busy === "removing" ? "Removing…" : "Uninstall"}
                      </button>
                    )}
                  </>
                ) : (
                  <>
                    <Badge className="border-amber-600 text-amber-700">Missing</Badge>
                    <button
                      className="rounded border px-2 py-0.5"
                      disabled={state.busy !== null}
                      onClick={() => void install(row)}
                    >
                      {state.busy === "installing" ? "Installing…" : "Install"}
                    </button>
                  </>
                )}
              </div>
            </Card>
            {row.note && <div className="mt-1 px-1 text-xs opacity-60">{row.note}</div>}
            {state.error && <div className="mt-1 px-1 text-xs text-red-600">{state.error}</div>}
          </div>
        );
      })}
    </div>
  );
}
