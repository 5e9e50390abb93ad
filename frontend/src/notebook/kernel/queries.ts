/** The kernel selector's view of the shared discovery queries. */
import { useEnvironments, useKernelSpecs, useShellEnvStatus } from "../../compute/queries";

export { useRunningKernels, useShellEnvStatus } from "../../compute/queries";

export function useKernelOffers(root: string | null) {
  return { shell: useShellEnvStatus(), kernelspecs: useKernelSpecs(root), environments: useEnvironments(root) };
}
