/**
 * A command line typed into a terminal shell on the user's behalf, followed until it has run. A line
 * typed into a shell gives no answer, so the line ends by printing a sign of its own, and it counts
 * as running until the shell's output shows that sign, or shows the line interrupted, or shows the
 * shell reading a command line again after it took this one, or the shell is gone, or no shell took
 * it. Whoever offers such a line keeps its button busy until then, so a second press never types it
 * again into the shell that is still running it.
 */
import type { TerminalFrontendEvent } from "../bindings";
import { runInTerminal } from "./terminalStore";
import { sessionEvents } from "./sessionEvents";

/** The terminal as a typed line uses it. */
export type LineShell = {
  /** Types `line` into a shell at rest; the session it went to, or null when no shell took it. */
  type(line: string): Promise<string | null>;
  /** Shows `observer` every terminal event until the returned function is called. */
  observe(observer: (event: TerminalFrontendEvent) => void): () => void;
};

/** The page's terminal panel and its shells. */
export const pageShell: LineShell = {
  type: (line) => runInTerminal(line),
  observe: (observer) => sessionEvents().observe(observer),
};

/** Types `command` into a shell of `shell`; settles once it has run, was interrupted, or found no shell. */
export function runTypedLine(shell: LineShell, command: string): Promise<void> {
  // The sign is printed from two words, so the shell's echo of the typed line never shows it.
  const token = `${Date.now().toString(36)}${(runs += 1)}`;
  const sign = `${SIGN_PREFIX}-${token}`;
  return new Promise((resolve) => {
    let sessionId: string | null = null;
    let taken = false;
    let tail = "";
    const end = () => {
      stopObserving();
      resolve();
    };
    const stopObserving = shell.observe((event) => {
      if (event.session_id !== sessionId) return;
      if (event.type === "exited") return end();
      let text = tail + atob(event.data);
      if (text.includes(sign) || text.includes(INTERRUPTED)) return end();
      const at = taken ? -1 : text.indexOf(LINE_TAKEN);
      if (at >= 0) {
        // Only what follows the line's taking can tell that the shell is reading the next one.
        taken = true;
        text = text.slice(at + LINE_TAKEN.length);
      }
      if (taken && text.includes(READING_LINE)) return end();
      tail = text.slice(-sign.length);
    });
    void shell.type(`${command}; printf '%s-%s\\n' ${SIGN_PREFIX} ${token}`).then((id) => {
      if (id === null) end();
      else sessionId = id;
    });
  });
}

const SIGN_PREFIX = "zarvo-install-end";

/** What the terminal echoes for Ctrl+C: the shell then drops the rest of the line, the sign too. */
const INTERRUPTED = "^C";

/**
 * A shell whose line editor knows bracketed paste (bash, zsh) turns it off when it takes a
 * command line and on again when it reads the next one. A program of the line that dies of an
 * interrupt sent from outside makes the shell drop the rest of the line, the sign too, with no ^C
 * shown; the shell reading again then tells that the line is over.
 */
const LINE_TAKEN = "\x1b[?2004l";
const READING_LINE = "\x1b[?2004h";

let runs = 0;
