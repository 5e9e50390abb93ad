/**
 * "Install for me": the kernel package's install command typed into the terminal. The page cannot
 * see when a line typed into a shell has finished, so the install counts as running until the user
 * asks for the kernels again or they are found. Until then neither a second press nor the dialog
 * opened again types the command a second time into the shell that may still be running it.
 */
import { createStore } from "@xstate/store";
import { runInTerminal } from "../terminal/terminalStore";

export function createKernelInstall(run: (command: string) => void) {
  const store = createStore({
    context: { running: false },
    on: { started: () => ({ running: true }), ended: () => ({ running: false }) },
  });
  return {
    store,
    /** Types `command` unless an install typed earlier still counts as running. */
    install(command: string): void {
      if (store.getSnapshot().context.running) return;
      store.trigger.started();
      run(command);
    },
    /** The kernels are asked again or were found: a later press may type the command again. */
    ended(): void {
      store.trigger.ended();
    },
  };
}

/** The page's install, which outlives the dialog. */
export const kernelInstall = createKernelInstall((command) => runInTerminal(command));
