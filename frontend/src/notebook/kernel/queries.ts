/** The cached kernel-offer, environment, running-kernel and shell-status requests. */
import { useQuery } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { unwrap } from "../../shell/queryClient";

const FIVE_MINUTES = 5 * 60 * 1000;

export function useShellEnvStatus() {
  return useQuery({ queryKey: ["shellEnvStatus"], queryFn: () => commands.getShellEnvStatus(), staleTime: Infinity });
}

export function useKernelOffers(root: string | null) {
  const shell = useShellEnvStatus();
  const ready = shell.data !== undefined && shell.data !== "pending";
  const roots = root ? [root] : [];
  const kernelspecs = useQuery({
    queryKey: ["kernelspecs", root],
    queryFn: async () => unwrap(await commands.discoverKernelsWithEnvs(roots)),
    enabled: ready,
    staleTime: FIVE_MINUTES,
  });
  const environments = useQuery({
    queryKey: ["environments", root],
    queryFn: async () => unwrap(await commands.discoverEnvironments(roots)),
    enabled: ready,
    staleTime: FIVE_MINUTES,
  });
  return { shell, kernelspecs, environments };
}

export function useRunningKernels() {
  return useQuery({ queryKey: ["runningKernels"], queryFn: async () => unwrap(await commands.listActiveKernels()), staleTime: 30_000 });
}
