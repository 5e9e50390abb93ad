/** The kernel supervisor as a runtime part: the one that holds every notebook's kernel. */
import { runtimePart, useRuntimePart } from "../../services/runtimeParts";
import type { KernelSupervisorActor } from "./supervisorMachine";

export const kernelsPart = runtimePart<KernelSupervisorActor>("kernels");

export function useKernels(): KernelSupervisorActor {
  return useRuntimePart(kernelsPart);
}
