/** The kernel of one notebook path as the views see it. */
import { useSelector } from "@xstate/react";
import { useLayoutEffect, useRef, useSyncExternalStore, type RefObject } from "react";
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
 * Draws the status a notebook shows, held (`StatusHold`), onto the caller's elements without a React
 * render: `draw` runs after every render of the caller and whenever the shown status changes, at most
 * once per hold time, not with each busy and idle of its kernel. A render would cost the frame in
 * which the status changes about half a millisecond of script more than setting a class and a text.
 * The element `live` refers to, when given, carries the live status in `data-status`.
 */
export function useHeldKernelStatus(
  runtime: NotebookRuntime,
  path: string,
  draw: (status: KernelStatus) => void,
  live?: RefObject<HTMLElement | null>,
): void {
  const actor = useKernelActor(runtime, path);
  const latest = useRef(draw);
  const shown = useRef<KernelStatus>(kernelStatus(actor?.getSnapshot() as never));
  useLayoutEffect(() => {
    latest.current = draw;
    draw(shown.current);
  });
  useLayoutEffect(
    () =>
      followHeld(
        {
          current: () => kernelStatus(actor?.getSnapshot() as never),
          subscribe: (changed) => {
            const sub = actor?.subscribe(changed);
            return () => sub?.unsubscribe();
          },
        },
        (status) => {
          shown.current = status;
          latest.current(status);
        },
        (status) => live?.current?.setAttribute("data-status", status),
      ),
    [actor, live],
  );
}

/** Sets an element's classes, leaving its style alone when they are the same. */
export function showClasses(element: HTMLElement | null, classes: string): void {
  if (element && element.className !== classes) element.className = classes;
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
