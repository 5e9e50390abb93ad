/**
 * "Install for me": the kernel package's install command typed into a terminal shell. Until the
 * shell has run it, neither a second press, nor the dialog opened again, nor the kernels asked again
 * types the command a second time into the shell that is still running it.
 */
import { createStore } from "@xstate/store";
import { pageShell, runTypedLine, type LineShell } from "../terminal/typedLine";

export function createKernelInstall(shell: LineShell) {
  const store = createStore({
    context: { running: false },
    on: { started: () => ({ running: true }), ended: () => ({ running: false }) },
  });
  return {
    store,
    /** Types `command` unless an install typed earlier is still running. */
    install(command: string): void {
      if (store.getSnapshot().context.running) return;
      store.trigger.started();
      void runTypedLine(shell, command).then(() => store.trigger.ended());
    },
  };
}

/** The page's install, which outlives the dialog. */
export const kernelInstall = createKernelInstall(pageShell);
