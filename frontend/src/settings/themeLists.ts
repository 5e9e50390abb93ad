/** Which editor themes a picker offers, and how a theme's swatch is painted. */
import { EDITOR_THEMES, type EditorTheme, type ThemeAppearance } from "../services/editorThemes";

export type PickerMode = ThemeAppearance | "all";

/** The picker's sections: one appearance's themes, or "Dark" then "Light" for all of them. */
export function pickerSections(mode: PickerMode): Array<{ label: string | null; themes: EditorTheme[] }> {
  const of = (a: ThemeAppearance) => EDITOR_THEMES.filter((t) => t.appearance === a);
  if (mode !== "all") return [{ label: null, themes: of(mode) }];
  return [
    { label: "Dark", themes: of("dark") },
    { label: "Light", themes: of("light") },
  ];
}

/** The swatch's paint: a 135-degree gradient of the three colours at 0%, 55% and 100%. */
export function swatchBackground(theme: EditorTheme): string {
  const [a, b, c] = theme.swatch;
  return `linear-gradient(135deg, ${a} 0%, ${b} 55%, ${c} 100%)`;
}
