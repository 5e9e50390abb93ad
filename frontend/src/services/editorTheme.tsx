/**
 * The editor theme in force: the user's record (kept in a live store and in local storage), resolved
 * against the appearance for the code editors, and the resolved theme's appearance as the document
 * root's "data-editor-theme" attribute for the styles around the editors.
 */
import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import { createStore } from "@xstate/store";
import { useAppearance, useSystemPrefersDark } from "./appearance";
import {
  DEFAULT_EDITOR_THEME,
  findTheme,
  loadEditorThemePreference,
  resolveThemeId,
  saveEditorThemePreference,
  type EditorThemePreference,
} from "./editorThemes";

/** The user's editor-theme record; every change is written whole to local storage. */
export const editorThemeStore = createStore({
  context: { preference: DEFAULT_EDITOR_THEME as EditorThemePreference, loaded: false },
  on: {
    loaded: (_c, e: { preference: EditorThemePreference }) => ({ preference: e.preference, loaded: true }),
    changed: (_c, e: { preference: EditorThemePreference }) => {
      saveEditorThemePreference(e.preference);
      return { preference: e.preference, loaded: true };
    },
  },
});

function usePreference(): EditorThemePreference {
  return useSyncExternalStore(
    (onChange) => {
      const sub = editorThemeStore.subscribe(onChange);
      return () => sub.unsubscribe();
    },
    () => editorThemeStore.getSnapshot().context.preference,
  );
}

/** Sets "data-editor-theme" from the record and the root's class, now and whenever either changes. */
function useRootEditorThemeAttribute(preference: EditorThemePreference): void {
  useEffect(() => {
    const root = document.documentElement;
    const apply = () => {
      const id = resolveThemeId(preference, root.classList.contains("dark"));
      root.setAttribute("data-editor-theme", findTheme(id).appearance);
    };
    apply();
    const observer = new MutationObserver(apply);
    observer.observe(root, { attributes: true, attributeFilter: ["class"] });
    return () => observer.disconnect();
  }, [preference]);
}

const EditorThemeContext = createContext<string>(DEFAULT_EDITOR_THEME.fixed);

/** Provides the resolved theme id to every code editor below it. */
export function EditorThemeProvider({ children }: { children: ReactNode }) {
  if (!editorThemeStore.getSnapshot().context.loaded)
    editorThemeStore.trigger.loaded({ preference: loadEditorThemePreference() });
  const preference = usePreference();
  const { theme } = useAppearance();
  const systemDark = useSystemPrefersDark();
  useRootEditorThemeAttribute(preference);
  const id = resolveThemeId(preference, theme === "dark" || (theme === "system" && systemDark));
  return <EditorThemeContext.Provider value={id}>{children}</EditorThemeContext.Provider>;
}

/** The theme id the code editors show. */
export function useEditorThemeId(): string {
  return useContext(EditorThemeContext);
}
