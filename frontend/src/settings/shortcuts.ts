/** The keyboard-shortcut reference and how a binding is drawn as key caps on this platform. */
import { isMac, keyCaps } from "../services/keys";

/** A binding ("Mod+Shift+B"), or a list of keys each shown alone. */
export type ShortcutKeys = string | readonly string[];

export const SHORTCUT_REFERENCE: ReadonlyArray<{ group: string; label: string; keys: ShortcutKeys }> = [
  { group: "General", label: "Save", keys: "Mod+S" },
  { group: "General", label: "Toggle sidebar", keys: "Mod+Shift+B" },
  { group: "General", label: "Quick open", keys: "Mod+P" },
  { group: "General", label: "Search in files", keys: "Mod+Shift+F" },
  { group: "Editor", label: "Find", keys: "Mod+F" },
  { group: "Editor", label: "Find & replace", keys: "Mod+Alt+F" },
  { group: "Code cells", label: "Run cell, keep focus", keys: "Mod+Enter" },
  { group: "Code cells", label: "Run cell, go to next", keys: "Shift+Enter" },
  { group: "Code cells", label: "Run cell, insert below", keys: "Alt+Enter" },
  { group: "Code cells", label: "Merge cell below", keys: "Shift+M" },
  { group: "Code cells", label: "Split cell at cursor", keys: "Mod+Shift+Minus" },
  { group: "Code cells", label: "Exit to command mode", keys: "Escape" },
  { group: "Code cells", label: "Move focus between cells", keys: ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"] },
  { group: "Code cells", label: "Inspect symbol (kernel)", keys: "Shift+Tab" },
  { group: "Notebook", label: "Run all cells", keys: "Mod+Shift+Enter" },
  { group: "Notebook", label: "Interrupt kernel", keys: "Mod+." },
];

/** The reference's groups in order, each with its rows. */
export function shortcutGroups() {
  const groups = new Map<string, Array<(typeof SHORTCUT_REFERENCE)[number]>>();
  for (const row of SHORTCUT_REFERENCE) groups.set(row.group, [...(groups.get(row.group) ?? []), row]);
  return [...groups.entries()].map(([group, rows]) => ({ group, rows }));
}

const NAMED: Record<string, string> = { Minus: "-" };

/** The key caps of a binding, and whether they are joined by "+" (a list of keys is not). */
export function bindingCaps(keys: ShortcutKeys, mac = isMac): { caps: string[]; joined: boolean } {
  if (typeof keys !== "string") return { caps: keyCaps([...keys], mac), joined: false };
  const parts = keys.split(/\+(?!$)/).map((k) => NAMED[k] ?? k);
  return { caps: keyCaps(parts, mac), joined: true };
}
