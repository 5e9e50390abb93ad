/** The kernel selector's view of the shared discovery queries. */
import { useEnvironments, useKernelSpecs, useShellEnvStatus } from "../../services/queries";

export { useRescan, useRunningKernels, useShellEnvStatus } from "../../services/queries";

export function useKernelOffers(root: string | null) {
  return { shell: useShellEnvStatus(), kernelspecs: useKernelSpecs(root), environments: useEnvironments(root) };
}
