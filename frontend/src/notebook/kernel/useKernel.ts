/** The kernel of one notebook path as the views see it. */
import { useSelector } from "@xstate/react";
import { useSyncExternalStore } from "react";
import type { NotebookRuntime } from "../notebookRuntime";
import type { KernelActor } from "./supervisorMachine";
import { kernelStatus } from "./kernelMachine";

const NO_SUBSCRIBE = () => () => {};

export function useKernelActor(runtime: NotebookRuntime, path: string): KernelActor | undefined {
  return useSelector(runtime.kernel, (s) => s.context.kernels[path]);
}

/**
 * One value read from the notebook's kernel: the caller redraws only when that value changes, not
 * with every busy and idle of the kernel.
 */
export function useKernelSelector<T>(
  runtime: NotebookRuntime,
  path: string,
  select: (snapshot: KernelSnapshot | undefined) => T,
): T {
  return useSelector(useKernelActor(runtime, path), select);
}

type KernelSnapshot = ReturnType<KernelActor["getSnapshot"]>;

export function useKernel(runtime: NotebookRuntime, path: string) {
  const actor = useKernelActor(runtime, path);
  const snapshot = useSyncExternalStore(actor ? (l) => actor.subscribe(l).unsubscribe : NO_SUBSCRIBE, () =>
    actor?.getSnapshot(),
  );
  const status = kernelStatus(snapshot as never);
  return {
    actor,
    snapshot,
    status,
    connectedKernel: snapshot?.context.kernel ?? null,
    isConnected: Boolean(snapshot?.matches("live")),
    isFailed: Boolean(snapshot?.matches("failed")),
    kernelError: snapshot?.context.lastError ?? null,
    isInterrupting: Boolean(snapshot?.matches({ live: { op: "interrupting" } })),
    isRestarting: Boolean(snapshot?.matches({ live: { op: "restarting" } })),
    cells: snapshot?.context.cells ?? {},
    env: snapshot?.context.env ?? null,
  };
}
