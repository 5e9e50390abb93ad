/** The kernel of one notebook path as the views see it. */
import { useSelector } from "@xstate/react";
import { useEffect, useState, useSyncExternalStore, type RefObject } from "react";
import type { NotebookRuntime } from "../notebookRuntime";
import type { KernelActor } from "./supervisorMachine";
import { kernelStatus, type KernelStatus } from "./kernelMachine";
import { followHeld } from "./statusHold";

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

/** What a view reads of the kernel apart from its busy and idle. */
export function kernelFacts(snapshot: KernelSnapshot | undefined) {
  return {
    connectedKernel: snapshot?.context.kernel ?? null,
    isConnected: Boolean(snapshot?.matches("live")),
    isFailed: Boolean(snapshot?.matches("failed")),
    isDead: Boolean(snapshot?.matches("dead")),
    kernelError: snapshot?.context.lastError ?? null,
    isInterrupting: Boolean(snapshot?.matches({ live: { op: "interrupting" } })),
    isRestarting: Boolean(snapshot?.matches({ live: { op: "restarting" } })),
    env: snapshot?.context.env ?? null,
  };
}

type KernelFacts = ReturnType<typeof kernelFacts>;

export const sameFacts = (a: KernelFacts, b: KernelFacts) =>
  (Object.keys(a) as (keyof KernelFacts)[]).every((key) => Object.is(a[key], b[key]));

/**
 * The kernel's connection, environment, failure and operation: the caller redraws when one of
 * them changes, not with each busy and idle (a kernel answering widget messages goes busy and
 * idle many times a second).
 */
export function useKernelFacts(runtime: NotebookRuntime, path: string): KernelFacts {
  return useSelector(useKernelActor(runtime, path), kernelFacts, sameFacts);
}

/**
 * The status a notebook shows, held (`StatusHold`): the caller redraws when the shown status
 * changes, at most once per hold time, not with each busy and idle of its kernel. The element `live`
 * refers to, when given, carries the live status in `data-status` without a redraw.
 */
export function useHeldKernelStatus(
  runtime: NotebookRuntime,
  path: string,
  live?: RefObject<HTMLElement | null>,
): KernelStatus {
  const actor = useKernelActor(runtime, path);
  const [shown, setShown] = useState(() => kernelStatus(actor?.getSnapshot() as never));
  useEffect(
    () =>
      followHeld(
        {
          current: () => kernelStatus(actor?.getSnapshot() as never),
          subscribe: (changed) => {
            const sub = actor?.subscribe(changed);
            return () => sub?.unsubscribe();
          },
        },
        setShown,
        (status) => live?.current?.setAttribute("data-status", status),
      ),
    [actor, live],
  );
  return shown;
}

export function useKernel(runtime: NotebookRuntime, path: string) {
  const actor = useKernelActor(runtime, path);
  const snapshot = useSyncExternalStore(actor ? (l) => actor.subscribe(l).unsubscribe : NO_SUBSCRIBE, () =>
    actor?.getSnapshot(),
  );
  return {
    actor,
    snapshot,
    status: kernelStatus(snapshot as never),
    ...kernelFacts(snapshot),
    cells: snapshot?.context.cells ?? {},
  };
}
