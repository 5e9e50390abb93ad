/**
 * The discovery, kernel and language-server queries that the compute view, the setup dialog and the
 * kernel selector share, keyed in the run's query cache. Discovery waits for the login-shell PATH,
 * so it never reports a machine seen through a partial PATH.
 */
import { type QueryClient, useQuery, useQueryClient } from "@tanstack/react-query";
import { commands } from "../bindings";
import { unwrap } from "./queryClient";

const FIVE_MINUTES = 5 * 60 * 1000;

/** The PATH resolution status, asked once and kept until the "path-resolved" event marks it stale. */
export function useShellEnvStatus() {
  return useQuery({ queryKey: ["shellEnvStatus"], queryFn: () => commands.getShellEnvStatus(), staleTime: Infinity });
}

function useShellEnvReady(): boolean {
  const status = useShellEnvStatus().data;
  return status !== undefined && status !== "pending";
}

function roots(root: string | null): string[] {
  return root === null ? [] : [root];
}

/** The environments on the machine and in the open folder `root`. */
export function useEnvironments(root: string | null) {
  const ready = useShellEnvReady();
  return useQuery({
    queryKey: ["environments", root ?? ""],
    queryFn: async () => unwrap(await commands.discoverEnvironments(roots(root))),
    staleTime: FIVE_MINUTES,
    enabled: ready,
  });
}

/** The kernels offered, with the environment each belongs to. */
export function useKernelSpecs(root: string | null) {
  const ready = useShellEnvReady();
  return useQuery({
    queryKey: ["kernelspecs", root ?? ""],
    queryFn: async () => unwrap(await commands.discoverKernelsWithEnvs(roots(root))),
    staleTime: FIVE_MINUTES,
    enabled: ready,
  });
}

const runningKernels = {
  queryFn: async () => unwrap(await commands.listActiveKernels()),
  staleTime: 30 * 1000,
};

export function useRunningKernels() {
  return useQuery({ queryKey: ["runningKernels"], ...runningKernels });
}

/** The key of the running kernels as a list that shows their states: asked again at every change
 * of a kernel's state, which the other readers of the list (a notebook's toolbar) do not show. */
export const RUNNING_KERNEL_STATES = ["runningKernels", "states"] as const;

export function useRunningKernelStates() {
  return useQuery({ queryKey: RUNNING_KERNEL_STATES, ...runningKernels });
}

export function useLanguageServers() {
  return useQuery({
    queryKey: ["languageServers"],
    queryFn: async () => unwrap(await commands.basedpyrightStatus()),
    staleTime: 60 * 1000,
  });
}

/** Marks the discovery queries stale; those shown are asked again at once. */
export function rediscover(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: ["environments"] });
  void client.invalidateQueries({ queryKey: ["kernelspecs"] });
}

export function useRediscover(): () => void {
  const client = useQueryClient();
  return () => rediscover(client);
}

/** Discovery keys with an ask waiting for the look under way to end. */
const rescansWaiting = new Set<string>();

/**
 * Asks the discovery queries of the open folder `root` again. A look still under way began before
 * the ask and can miss what appeared since (an environment just made), so another follows it; asks
 * made meanwhile share that one, as every look starts processes in the core (poetry, conda) and a
 * pile of them can push the slower ones past their time limit.
 */
export function useRescan(root: string | null): () => void {
  const client = useQueryClient();
  return () => rescanDiscovery(client, root);
}

export function rescanDiscovery(client: QueryClient, root: string | null): void {
  for (const queryKey of [
    ["kernelspecs", root ?? ""],
    ["environments", root ?? ""],
  ])
    rescanKey(client, queryKey, (filters) => client.refetchQueries(filters));
}

/**
 * Asks every folder's discovery queries again, as `rescanDiscovery` does, for a change on the disk
 * that any of them may show: one that is not shown is only marked stale. The active environment's
 * packages change in bursts (an install writes for seconds), and each change would otherwise start
 * a look in the core while the previous one still runs.
 */
export function rescanAllDiscovery(client: QueryClient): void {
  for (const query of client.getQueryCache().findAll()) {
    if (query.queryKey[0] !== "kernelspecs" && query.queryKey[0] !== "environments") continue;
    rescanKey(client, [...query.queryKey], (filters) => client.invalidateQueries(filters));
  }
}

function rescanKey(
  client: QueryClient,
  queryKey: unknown[],
  ask: (filters: { queryKey: unknown[]; exact: true }) => Promise<unknown>,
): void {
  const filters = { queryKey, exact: true as const };
  if (client.getQueryState(queryKey)?.fetchStatus !== "fetching") {
    void ask(filters);
    return;
  }
  const id = JSON.stringify(queryKey);
  if (rescansWaiting.has(id)) return;
  rescansWaiting.add(id);
  void client
    .refetchQueries(filters, { cancelRefetch: false })
    .catch(() => undefined)
    .then(() => {
      rescansWaiting.delete(id);
      return client.refetchQueries(filters, { cancelRefetch: false });
    });
}
