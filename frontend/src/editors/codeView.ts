/**
 * What code tabs and code cells share of their editors: a language part (highlighting and the
 * language's indent unit) and a theme part, each changed in place when the language or the theme
 * changes, without rebuilding the editor.
 */
import { useEffect } from "react";
import { Compartment, type Extension } from "@codemirror/state";
import { indentUnit } from "@codemirror/language";
import type { EditorView } from "@codemirror/view";
import { loadTheme } from "../services/editorThemes";
import { indentUnitFor, loadLanguage, type CodeLanguage } from "../services/languages";

export class CodeViewParts {
  readonly #language = new Compartment();
  readonly #theme = new Compartment();

  /** The parts as first built: the indent unit at once (typing may start before highlighting loads). */
  extensions(language: CodeLanguage): Extension[] {
    return [this.#language.of(indentUnit.of(indentUnitFor(language))), this.#theme.of([])];
  }

  /** Loads the language's highlighting and puts it in force, unless the editor is gone by then. */
  setLanguage(view: EditorView, language: CodeLanguage): void {
    void loadLanguage(language).then((highlighting) => {
      if (!isAlive(view)) return;
      view.dispatch({ effects: this.#language.reconfigure([highlighting, indentUnit.of(indentUnitFor(language))]) });
    });
  }

  setTheme(view: EditorView, themeId: string): Promise<void> {
    return loadTheme(themeId).then((theme) => {
      if (isAlive(view)) view.dispatch({ effects: this.#theme.reconfigure(theme) });
    });
  }
}

/** A destroyed view has left the page; dispatching to it would throw. */
function isAlive(view: EditorView): boolean {
  return view.dom.isConnected;
}

/** Keeps the editor's theme at `themeId` while the view exists. */
export function useCodeViewTheme(view: EditorView | null, parts: CodeViewParts, themeId: string): void {
  useEffect(() => {
    if (view) void parts.setTheme(view, themeId);
  }, [view, parts, themeId]);
}
