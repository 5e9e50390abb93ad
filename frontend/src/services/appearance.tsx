/**
 * The app's light or dark appearance: a class on the document root, chosen as "light", "dark" or
 * "system" and stored under "vite-ui-theme".
 */
import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { readAppearance, STORAGE_KEYS, type Appearance } from "./storage";

const prefersDark = () => typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;

/** Puts the class of `appearance` on the document root; "system" follows the system at this moment. */
export function applyAppearance(appearance: Appearance): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(appearance === "system" ? (prefersDark() ? "dark" : "light") : appearance);
}

type AppearanceState = { theme: Appearance; setTheme: (theme: Appearance) => void };
const AppearanceContext = createContext<AppearanceState>({ theme: "system", setTheme: () => {} });

export function AppearanceProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Appearance>(() => readAppearance());
  useEffect(() => applyAppearance(theme), [theme]);
  const setTheme = useCallback((next: Appearance) => {
    localStorage.setItem(STORAGE_KEYS.theme, next);
    setThemeState(next);
  }, []);
  return <AppearanceContext.Provider value={{ theme, setTheme }}>{children}</AppearanceContext.Provider>;
}

export function useAppearance(): AppearanceState {
  return useContext(AppearanceContext);
}

/** Whether the system prefers dark now, followed live (the code editors use it). */
export function useSystemPrefersDark(): boolean {
  const [dark, setDark] = useState(prefersDark);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => setDark(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return dark;
}
