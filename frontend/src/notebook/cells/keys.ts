/** The notebook's key bindings: which action a key press means in command or edit mode. */

export type KeyPress = { key: string; mod: boolean; shift: boolean; alt: boolean };

export type NotebookAction =
  | "run_active"
  | "run_active_advance"
  | "run_active_insert_below"
  | "command_mode"
  | "edit_mode"
  | "insert_above"
  | "insert_below"
  | "to_markdown"
  | "to_code"
  | "to_raw"
  | "copy"
  | "cut"
  | "paste"
  | "merge"
  | "select_up"
  | "select_down"
  | "undo"
  | "delete"
  | "first_d"
  | "move_up"
  | "move_down";

/** The window in which a second "d" deletes the cell. */
export const DOUBLE_D_MS = 600;

/** Remembers the first "d" of "d, d". */
export class DoublePress {
  private last: number | null = null;

  /** True when this press completes a pair begun less than the window ago. */
  press(now: number): boolean {
    if (this.last !== null && now - this.last < DOUBLE_D_MS) {
      this.last = null;
      return true;
    }
    this.last = now;
    return false;
  }

  reset(): void {
    this.last = null;
  }
}

const COMMAND_KEYS: Record<string, NotebookAction> = {
  Enter: "edit_mode",
  a: "insert_above",
  b: "insert_below",
  m: "to_markdown",
  y: "to_code",
  r: "to_raw",
  c: "copy",
  x: "cut",
  v: "paste",
  ArrowUp: "select_up",
  k: "select_up",
  ArrowDown: "select_down",
  j: "select_down",
  z: "undo",
};

/**
 * The action of a key press, or null when the key falls through to the editor. `inMarkdown` says
 * the cursor is inside a markdown cell in edit mode.
 */
export function notebookAction(
  k: KeyPress,
  commandMode: boolean,
  inMarkdown = false,
  doubleD?: DoublePress,
  now = 0,
): NotebookAction | null {
  if (k.mod && k.shift && k.key === "ArrowUp") return "move_up";
  if (k.mod && k.shift && k.key === "ArrowDown") return "move_down";
  if (!commandMode) {
    if (k.key === "Escape") return "command_mode";
    if (inMarkdown && k.key === "Enter" && k.shift && !k.mod && !k.alt) return "run_active_advance";
    return null;
  }
  if (k.key === "Enter") {
    if (k.mod) return "run_active";
    if (k.shift) return "run_active_advance";
    if (k.alt) return "run_active_insert_below";
    return "edit_mode";
  }
  if (k.mod || k.alt) return null;
  // Caps Lock changes a letter's case but not the Shift state, and the Shift state is what counts.
  const key = k.key.length === 1 ? k.key.toLowerCase() : k.key;
  if (key === "d" && !k.shift) return doubleD?.press(now) ? "delete" : "first_d";
  if (k.shift && key === "m") return "merge";
  if (k.shift && !key.startsWith("Arrow")) return null;
  return COMMAND_KEYS[key] ?? null;
}
