/** A scripted terminal for typed lines: the page's shells need the core, which unit tests do not run. */
import type { TerminalFrontendEvent } from "../../bindings";
import type { LineShell } from "../typedLine";

/** A terminal whose one shell, `session` ("s1"), takes the typed lines and says what the test makes it say. */
export function fakeShell(session: string | null = "s1") {
  const typed: string[] = [];
  const observers = new Set<(event: TerminalFrontendEvent) => void>();
  const shell: LineShell = {
    type: (line) => {
      typed.push(line);
      return Promise.resolve(session);
    },
    observe: (observer) => {
      observers.add(observer);
      return () => observers.delete(observer);
    },
  };
  const say = (event: TerminalFrontendEvent) => observers.forEach((o) => o(event));
  const print = (text: string, session_id = "s1") => say({ type: "output", session_id, data: btoa(text) });
  /** Prints what the `n`th typed line prints once it has run. */
  const finish = (n = typed.length - 1) => print(signOf(typed[n]) + "\r\n$ ");
  return { shell, typed, say, print, finish, observers };
}

/** The sign a typed line prints when it has run, as the shell prints it. */
export const signOf = (line: string) => line.replace(/.*printf '%s-%s\\n' (\S+) (\S+)$/, "$1-$2");
