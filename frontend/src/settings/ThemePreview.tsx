/** A read-only code editor showing a short Python sample in one editor theme. */
import { useEffect, useRef } from "react";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { loadTheme } from "../services/editorThemes";
import { languageByName, loadLanguage } from "../services/languages";

export const PREVIEW_SAMPLE = [
  "def greet(name: str) -> str:",
  "    # a friendly message",
  "    count = 42",
  '    return f"Hello, {name}!"',
].join("\n");

/** The colour the editor paints, its own or its scroller's; a transparent one counts as none. */
function paintedBackground(view: EditorView): string | null {
  for (const el of [view.dom, view.scrollDOM]) {
    const colour = getComputedStyle(el).backgroundColor;
    if (colour && colour !== "transparent" && colour !== "rgba(0, 0, 0, 0)") return colour;
  }
  return null;
}

export function ThemePreview({ themeId, caption }: { themeId: string; caption?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const parent = box.current;
    if (!parent) return;
    let view: EditorView | null = null;
    let cancelled = false;
    const python = languageByName("python");
    void Promise.all([loadTheme(themeId), python ? loadLanguage(python) : Promise.resolve([])]).then(
      ([theme, language]) => {
        if (cancelled) return;
        view = new EditorView({
          parent,
          state: EditorState.create({
            doc: PREVIEW_SAMPLE,
            extensions: [
              theme,
              language,
              EditorState.readOnly.of(true),
              EditorView.editable.of(false),
              EditorView.theme({ "&": { height: "100%" } }),
            ],
          }),
        });
        parent.style.backgroundColor = paintedBackground(view) ?? "";
      },
    );
    return () => {
      cancelled = true;
      view?.destroy();
    };
  }, [themeId]);
  return (
    <figure className="min-w-0 flex-1">
      <div
        ref={box}
        data-testid="theme-preview"
        data-theme={themeId}
        className="h-30 overflow-hidden rounded border text-xs"
      />
      {caption && <figcaption className="mt-1 text-center text-xs opacity-60">{caption}</figcaption>}
    </figure>
  );
}
