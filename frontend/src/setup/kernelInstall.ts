/**
 * "Install for me": the kernel package's install command typed into a terminal shell. A line typed
 * into a shell gives no answer, so the line ends by printing a sign of its own, and the install
 * counts as running until the shell's output shows that sign, or shows the install interrupted, or
 * the shell is gone. Until then neither a second press, nor the dialog opened again, nor the kernels
 * asked again types the command a second time into the shell that is still running it.
 */
import { createStore } from "@xstate/store";
import type { TerminalFrontendEvent } from "../bindings";
import { runInTerminal } from "../terminal/terminalStore";
import { sessionEvents } from "../terminal/sessionEvents";

/** The terminal as the install uses it. */
export type InstallShell = {
  /** Types `line` into a shell at rest; the session it went to, or null when no shell took it. */
  type(line: string): Promise<string | null>;
  /** Shows `observer` every terminal event until the returned function is called. */
  observe(observer: (event: TerminalFrontendEvent) => void): () => void;
};

/** What the terminal echoes for Ctrl+C: the shell then drops the rest of the line, the sign too. */
const INTERRUPTED = "^C";

export function createKernelInstall(shell: InstallShell) {
  const store = createStore({
    context: { running: false },
    on: { started: () => ({ running: true }), ended: () => ({ running: false }) },
  });
  let runs = 0;
  return {
    store,
    /** Types `command` unless an install typed earlier is still running. */
    install(command: string): void {
      if (store.getSnapshot().context.running) return;
      store.trigger.started();
      // The sign is printed from two words, so the shell's echo of the typed line never shows it.
      const token = `${Date.now().toString(36)}${(runs += 1)}`;
      const sign = `zarvo-install-end-${token}`;
      let sessionId: string | null = null;
      let tail = "";
      const end = () => {
        stopObserving();
        store.trigger.ended();
      };
      const stopObserving = shell.observe((event) => {
        if (event.session_id !== sessionId) return;
        if (event.type === "exited") return end();
        const text = tail + atob(event.data);
        if (text.includes(sign) || text.includes(INTERRUPTED)) return end();
        tail = text.slice(-sign.length);
      });
      void shell.type(`${command}; printf '%s-%s\\n' zarvo-install-end ${token}`).then((id) => {
        if (id === null) end();
        else sessionId = id;
      });
    },
  };
}

/** The page's install, which outlives the dialog. */
export const kernelInstall = createKernelInstall({
  type: (line) => runInTerminal(line),
  observe: (observer) => sessionEvents().observe(observer),
});
