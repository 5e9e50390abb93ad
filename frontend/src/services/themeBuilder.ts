/**
 * Builds a code-editor theme from a palette: background, accent and second accent. Loaded as its
 * own chunk the first time a theme is shown.
 */
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { tags as t } from "@lezer/highlight";

export function buildTheme(appearance: "light" | "dark", [background, accent, second]: readonly string[]): Extension {
  const dark = appearance === "dark";
  const foreground = dark ? "#d4d4d4" : "#1f2328";
  const muted = dark ? "#7f848e" : "#6e7781";
  const selection = dark ? "#264f7880" : "#add6ff80";
  const chrome = EditorView.theme(
    {
      "&": { backgroundColor: background, color: foreground },
      ".cm-content": { caretColor: foreground },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: foreground },
      "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: selection },
      ".cm-gutters": { backgroundColor: background, color: muted, border: "none" },
      ".cm-activeLine": { backgroundColor: dark ? "#ffffff0a" : "#0000000a" },
      ".cm-activeLineGutter": { backgroundColor: "transparent", color: foreground },
    },
    { dark },
  );
  const highlight = HighlightStyle.define([
    { tag: [t.keyword, t.controlKeyword, t.operatorKeyword, t.definitionKeyword], color: accent },
    { tag: [t.string, t.special(t.string), t.regexp], color: second },
    { tag: [t.comment, t.meta], color: muted, fontStyle: "italic" },
    { tag: [t.number, t.bool, t.null, t.atom], color: second },
    { tag: [t.function(t.variableName), t.function(t.propertyName)], color: accent },
    { tag: [t.typeName, t.className, t.namespace], color: second },
    { tag: t.heading, color: accent, fontWeight: "bold" },
    { tag: t.invalid, color: "#f44747" },
  ]);
  return [chrome, syntaxHighlighting(highlight)];
}
