/**
 * Key names as the user's platform writes them: on macOS the modifier symbols, elsewhere the words
 * "Ctrl", "Shift" and "Alt". One notation serves the key caps and the menus' key hints.
 */

export const isMac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

const MAC: Record<string, string> = { Mod: "⌘", Shift: "⇧", Alt: "⌥", Control: "⌃", Backspace: "⌫" };
const OTHER: Record<string, string> = {
  Mod: "Ctrl",
  Shift: "Shift",
  Alt: "Alt",
  Control: "Ctrl",
  Backspace: "Backspace",
};
const COMMON: Record<string, string> = {
  Enter: "↵",
  Escape: "Esc",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

/** One key cap per key: modifiers in the platform's notation, a single character upper-cased. */
export function keyCaps(keys: string[], mac = isMac): string[] {
  const words = mac ? MAC : OTHER;
  return keys.map((k) => words[k] ?? COMMON[k] ?? (k.length === 1 ? k.toUpperCase() : k));
}

/** A menu's key hint: the macOS symbols run together ("⌥⌘N"), the words elsewhere joined by "+" ("Ctrl+Alt+N"). */
export function keyHint(keys: string[], mac = isMac): string {
  return keyCaps(keys, mac).join(mac ? "" : "+");
}
