/**
 * The code editors' colour themes and the user's choice among them ("zarvo-editor-theme").
 */
import type { Extension } from "@codemirror/state";
import { readKey, STORAGE_KEYS, writeKey, type KeyValueStore } from "./storage";

export type ThemeAppearance = "light" | "dark";
export type Swatch = readonly [string, string, string];

export type EditorTheme = {
  id: string;
  label: string;
  appearance: ThemeAppearance;
  /** Background, accent and second accent, as the pickers show them. */
  swatch: Swatch;
  load: () => Promise<Extension>;
};

const FALLBACK_SWATCH: Record<ThemeAppearance, Swatch> = {
  dark: ["#1f2937", "#64748b", "#94a3b8"],
  light: ["#f1f5f9", "#94a3b8", "#cbd5e1"],
};

function row(id: string, label: string, appearance: ThemeAppearance, swatch: Swatch | null): EditorTheme {
  const colours = swatch ?? FALLBACK_SWATCH[appearance];
  // A theme is built from its palette on first use; one small builder, a chunk of its own, serves every row.
  return {
    id,
    label,
    appearance,
    swatch: colours,
    load: async () => (await import("./themeBuilder")).buildTheme(appearance, colours),
  };
}

/** Every theme, in the pickers' order; the first row is the fallback for an unknown id. */
export const EDITOR_THEMES: readonly EditorTheme[] = [
  row("vscode-dark", "VS Code Dark", "dark", ["#1e1e1e", "#569cd6", "#4ec9b0"]),
  row("one-dark", "One Dark", "dark", ["#282c34", "#61afef", "#c678dd"]),
  row("vitesse-dark", "Vitesse Dark", "dark", ["#121212", "#4d9375", "#cb7676"]),
  row("dracula", "Dracula", "dark", ["#282a36", "#bd93f9", "#ff79c6"]),
  row("monokai", "Monokai", "dark", ["#272822", "#f92672", "#a6e22e"]),
  row("nord", "Nord", "dark", ["#2e3440", "#88c0d0", "#a3be8c"]),
  row("tokyo-night", "Tokyo Night", "dark", ["#1a1b26", "#7aa2f7", "#bb9af7"]),
  row("tokyo-night-storm", "Tokyo Night Storm", "dark", ["#24283b", "#7aa2f7", "#bb9af7"]),
  row("github-dark", "GitHub Dark", "dark", ["#0d1117", "#79c0ff", "#ff7b72"]),
  row("material-dark", "Material Dark", "dark", ["#263238", "#89ddff", "#c792ea"]),
  row("solarized-dark", "Solarized Dark", "dark", ["#002b36", "#268bd2", "#859900"]),
  row("gruvbox-dark", "Gruvbox Dark", "dark", ["#282828", "#fabd2f", "#fb4934"]),
  row("xcode-dark", "Xcode Dark", "dark", ["#1f1f24", "#6bdfff", "#ff7ab2"]),
  row("aura", "Aura", "dark", ["#21202e", "#a277ff", "#61ffca"]),
  row("atomone", "Atom One", "dark", ["#272b33", "#61afef", "#c678dd"]),
  row("androidstudio", "Android Studio", "dark", ["#282b2e", "#ffc66d", "#a5c261"]),
  row("darcula", "Darcula", "dark", ["#2b2b2b", "#cc7832", "#6a8759"]),
  row("okaidia", "Okaidia", "dark", ["#272822", "#f92672", "#a6e22e"]),
  row("sublime", "Sublime", "dark", ["#272822", "#f92672", "#66d9ef"]),
  row("copilot", "Copilot", "dark", ["#1e1e1e", "#79c0ff", "#c792ea"]),
  row("tomorrow-night-blue", "Tomorrow Night Blue", "dark", ["#002451", "#ffeead", "#ff9da4"]),
  row("duotone-dark", "Duotone Dark", "dark", ["#2a2734", "#9a86fd", "#ffcc99"]),
  row("vscode-light", "VS Code Light", "light", ["#f3f3f3", "#0451a5", "#098658"]),
  row("vitesse-light", "Vitesse Light", "light", ["#ffffff", "#1e754f", "#ab5959"]),
  row("github-light", "GitHub Light", "light", ["#ffffff", "#0550ae", "#cf222e"]),
  row("material-light", "Material Light", "light", ["#fafafa", "#6182b8", "#7c4dff"]),
  row("solarized-light", "Solarized Light", "light", ["#fdf6e3", "#268bd2", "#859900"]),
  row("gruvbox-light", "Gruvbox Light", "light", ["#fbf1c7", "#9d0006", "#076678"]),
  row("xcode-light", "Xcode Light", "light", ["#ffffff", "#0b4f79", "#804fb8"]),
  row("tokyo-night-day", "Tokyo Night Day", "light", ["#e1e2e7", "#2e7de9", "#9854f1"]),
  row("duotone-light", "Duotone Light", "light", ["#faf8f5", "#896fdb", "#b3603d"]),
  row("eclipse", "Eclipse", "light", ["#ffffff", "#7f0055", "#0000c0"]),
  row("bbedit", "BBEdit", "light", ["#ffffff", "#1a1aa6", "#007400"]),
  row("quietlight", "Quiet Light", "light", null),
  row("noctis-lilac", "Noctis Lilac", "light", null),
];

const byId = new Map(EDITOR_THEMES.map((t) => [t.id, t]));

export function isThemeId(id: unknown): id is string {
  return typeof id === "string" && byId.has(id);
}

/** The theme of `id`, or the first row when the table has no such id. */
export function findTheme(id: string): EditorTheme {
  return byId.get(id) ?? EDITOR_THEMES[0];
}

const loaded = new Map<string, Promise<Extension>>();

/** Loads a theme once and keeps it by id. */
export function loadTheme(id: string): Promise<Extension> {
  const theme = findTheme(id);
  let promise = loaded.get(theme.id);
  if (!promise) {
    promise = theme.load();
    loaded.set(theme.id, promise);
  }
  return promise;
}

/** The user's editor-theme record. */
export type EditorThemePreference = { adaptive: boolean; fixed: string; light: string; dark: string };

export const DEFAULT_EDITOR_THEME: EditorThemePreference = {
  adaptive: false,
  fixed: "vscode-dark",
  light: "vscode-light",
  dark: "vscode-dark",
};

/** Reads the stored record; an older bare theme id becomes `fixed`, anything unreadable the defaults. */
export function parseEditorThemePreference(raw: string | null): EditorThemePreference {
  const d = DEFAULT_EDITOR_THEME;
  if (raw === null) return { ...d };
  if (!raw.startsWith("{")) return isThemeId(raw) ? { ...d, fixed: raw } : { ...d };
  try {
    const v = JSON.parse(raw) as Record<string, unknown>;
    return {
      adaptive: Boolean(v.adaptive),
      fixed: isThemeId(v.fixed) ? v.fixed : d.fixed,
      light: isThemeId(v.light) ? v.light : d.light,
      dark: isThemeId(v.dark) ? v.dark : d.dark,
    };
  } catch {
    return { ...d };
  }
}

export function loadEditorThemePreference(store?: KeyValueStore | null): EditorThemePreference {
  return parseEditorThemePreference(readKey(STORAGE_KEYS.editorTheme, store));
}

export function saveEditorThemePreference(pref: EditorThemePreference, store?: KeyValueStore | null): void {
  writeKey(STORAGE_KEYS.editorTheme, JSON.stringify(pref), store);
}

/** The theme id in force for the preference when dark is (or is not) in effect. */
export function resolveThemeId(pref: EditorThemePreference, dark: boolean): string {
  if (!pref.adaptive) return pref.fixed;
  return dark ? pref.dark : pref.light;
}
