/** The language servers the editors use, with their install state. */
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { commands } from "../bindings";
import { pageShell, runTypedLine } from "../terminal/typedLine";
import { LanguageMark } from "./icons";
import { useLanguageServers } from "../services/queries";
import { useStoreSelector } from "../services/useStoreSelector";
import { createServerJobs, IDLE_ROW, type ServerCalls, type ServerJobs } from "./serverInstall";
import { LANGUAGE_SERVERS, rowInstalled } from "./tables";
import { Badge, Card, Muted, RefreshButton } from "./ui";

const CALLS: ServerCalls = {
  installBasedpyright: () => commands.installBasedpyright(),
  installManagedServer: (id) => commands.installManagedServer(id),
  uninstallManagedServer: (id) => commands.uninstallManagedServer(id),
  runInTerminal: (command) => runTypedLine(pageShell, command),
};

const recheck = (client: QueryClient) => client.invalidateQueries({ queryKey: ["languageServers"] });

// One set of jobs per query cache, which lives for the run: the section's installs outlive its drawing.
const jobsByCache = new WeakMap<QueryClient, ServerJobs>();

function serverJobsOf(client: QueryClient): ServerJobs {
  let jobs = jobsByCache.get(client);
  if (jobs === undefined) {
    jobs = createServerJobs(CALLS, () => recheck(client));
    jobsByCache.set(client, jobs);
  }
  return jobs;
}

export function LanguagesSection() {
  const status = useLanguageServers();
  const client = useQueryClient();
  const serverJobs = serverJobsOf(client);
  const rows = useStoreSelector(serverJobs.store, (s) => s.context.rows);

  return (
    <div className="space-y-3">
      <div className="flex justify-end">
        <RefreshButton busy={status.isFetching} onClick={() => void recheck(client)} />
      </div>
      {status.isError && <Muted>Failed to detect installed servers. Try Refresh.</Muted>}
      {LANGUAGE_SERVERS.map((row) => {
        const state = rows[row.id] ?? IDLE_ROW;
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
                        onClick={() => void serverJobs.uninstall(row)}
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
                      onClick={() => void serverJobs.install(row)}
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
