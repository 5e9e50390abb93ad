/** Key names as the user's platform writes them on key caps. */

export const isMac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

export function keyCaps(keys: string[], mac = isMac): string[] {
  const words: Record<string, string> = mac ? { Mod: "⌘", Shift: "⇧", Enter: "↵" } : { Mod: "Ctrl", Shift: "Shift", Enter: "↵" };
  return keys.map((k) => words[k] ?? k);
}
