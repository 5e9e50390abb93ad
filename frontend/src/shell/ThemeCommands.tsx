/** The theme commands: light, dark, the system's, and a toggle. */
import { useAppearance } from "../services/appearance";
import { useCommands } from "../services/useCommands";

/** The theme commands, registered for the page's lifetime. */
export function ThemeCommands() {
  const { setTheme } = useAppearance();
  useCommands(
    [
      { id: "theme.set_light", title: "Light Theme", category: "Theme", execute: () => setTheme("light") },
      { id: "theme.set_dark", title: "Dark Theme", category: "Theme", execute: () => setTheme("dark") },
      { id: "theme.set_system", title: "System Theme", category: "Theme", execute: () => setTheme("system") },
      {
        id: "theme.toggle",
        title: "Toggle Light/Dark Theme",
        category: "Theme",
        execute: () => setTheme(document.documentElement.classList.contains("dark") ? "light" : "dark"),
      },
    ],
    [setTheme],
  );
  return null;
}
