/**
 * Typing a command line into the terminal panel's active shell on the user's behalf. The page has no
 * terminal panel yet, so the user is told to run the line themselves.
 */
import { toast } from "./toasts";

export function runInTerminal(command: string): void {
  toast.warning("The terminal is not available", { description: `Run this in a terminal: ${command}` });
}
