/** The code editor of a code tab: the whole text is the model; a pending navigation is revealed. */
import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState } from "react";
import { EditorState, type StateEffect } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { indentWithTab } from "@codemirror/commands";
import { basicSetup } from "codemirror";
import { languageForPath, LANGUAGES } from "../services/languages";
import { CodeViewParts, useCodeViewTheme } from "./codeView";
import { findKeys } from "./findKeys";
import { codeWindowKeys } from "../services/windowKeys";
import { useEditorThemeId } from "../services/editorTheme";
import type { PendingNavigation } from "../workspace/types";
import { useLanguageServerManager } from "../lsp/runtimePart";
import { languageFeatures } from "../lsp/editor/features";
import { keptLineEnds } from "../services/lineEnds";
import { keepView, recalledView } from "../services/viewMemory";
import { drawnView, leavingView } from "../services/redrawnFocus";
import { useDrawnAnew } from "../workspace/useDrawnAnew";
import { codeCaret, codeSelection, type Caret } from "../services/caret";
import { useWorkspace } from "../workspace/runtimePart";

/** Where a code editor stood: its selection and scroll, in `text`. */
type CodePlace = { anchor: number; head: number; scroll: StateEffect<unknown>; text: string };

type Props = {
  path: string;
  text: string;
  navigation: PendingNavigation | null;
  onChange: (text: string) => void;
  onNavigated: () => void;
};

export function CodeEditor({ path, text, navigation, onChange, onNavigated }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const [shown, setShown] = useState<EditorView | null>(null);
  const [parts] = useState(() => new CodeViewParts());
  const change = useEffectEvent((text: string) => onChange(text));
  const lsp = useLanguageServerManager();
  const anew = useDrawnAnew(useWorkspace(), path);

  useEffect(() => {
    const found = languageForPath(path);
    const lang = found ?? LANGUAGES[0];
    const sync = found?.server ? lsp.getOrCreateTextSync(path, found.id) : null;
    // Drawn again, the editor comes back where it stood, unless its text changed meanwhile.
    const place = recalledView<CodePlace>("code", path);
    const back = place?.text === text ? place : undefined;
    const v = new EditorView({
      parent: host.current!,
      scrollTo: back?.scroll,
      state: EditorState.create({
        doc: text,
        selection: back ? { anchor: back.anchor, head: back.head } : undefined,
        extensions: [
          // A file's line ends, CRLF or mixed, are edited and saved as written.
          keptLineEnds(text),
          keymap.of(findKeys),
          keymap.of(codeWindowKeys),
          basicSetup,
          keymap.of([indentWithTab]),
          EditorView.lineWrapping,
          EditorView.theme({ "&": { fontSize: "13px", height: "100%" } }),
          parts.extensions(lang),
          sync ? languageFeatures(sync, sync.uri, lang.id, { gutter: true }) : [],
          EditorView.updateListener.of((u) => {
            if (u.docChanged) change(u.state.sliceDoc());
          }),
        ],
      }),
    });
    view.current = v;
    setShown(v);
    parts.setLanguage(v, lang);
    const undraw = drawnView(path, v.dom, (caret?: Caret) => {
      if (caret) v.dispatch({ selection: codeSelection(v.state.doc, caret), scrollIntoView: true });
      v.focus();
    });
    return () => {
      undraw();
      v.destroy();
    };
    // The editor is built once per document; later model changes come from the editor itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  // Kept while the editor is still in the page: once taken out, it has no scroll left to read.
  useLayoutEffect(
    () => () => {
      const v = view.current;
      if (!v) return;
      leavingView(path, v.dom, codeCaret(v.state), anew());
      const { anchor, head } = v.state.selection.main;
      keepView<CodePlace>("code", path, { anchor, head, scroll: v.scrollSnapshot(), text: v.state.sliceDoc() });
    },
    [path, anew],
  );

  useCodeViewTheme(shown, parts, useEditorThemeId());

  useEffect(() => {
    const v = view.current;
    if (!v || !navigation || navigation.path !== path) return;
    const doc = v.state.doc;
    const line = doc.line(Math.min(Math.max(navigation.line + 1, 1), doc.lines));
    const pos = line.from + Math.min(Math.max(navigation.character, 0), line.length);
    v.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    v.focus();
    onNavigated();
  }, [navigation, path, onNavigated]);

  return <div ref={host} className="h-full overflow-auto" />;
}
