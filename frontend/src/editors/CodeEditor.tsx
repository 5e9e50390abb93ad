/** The code editor of a code tab: the whole text is the model; a pending navigation is revealed. */
import { useEffect, useRef } from "react";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { indentWithTab } from "@codemirror/commands";
import { basicSetup } from "codemirror";
import { languageForPath, loadLanguage, LANGUAGES } from "./languages";
import { loadTheme } from "../shell/editorThemes";
import type { PendingNavigation } from "../workspace/types";

type Props = {
  path: string;
  text: string;
  themeId: string;
  navigation: PendingNavigation | null;
  onChange: (text: string) => void;
  onNavigated: () => void;
};

export function CodeEditor({ path, text, themeId, navigation, onChange, onNavigated }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const language = useRef(new Compartment());
  const theme = useRef(new Compartment());
  const change = useRef(onChange);
  change.current = onChange;

  useEffect(() => {
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: text,
        extensions: [
          basicSetup,
          keymap.of([indentWithTab]),
          EditorView.lineWrapping,
          EditorView.theme({ "&": { fontSize: "13px", height: "100%" } }),
          language.current.of([]),
          theme.current.of([]),
          EditorView.updateListener.of((u) => {
            if (u.docChanged) change.current(u.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = v;
    const lang = languageForPath(path) ?? LANGUAGES[0];
    void loadLanguage(lang).then((ext) => v.dispatch({ effects: language.current.reconfigure(ext) }));
    return () => v.destroy();
    // The editor is built once per document; later model changes come from the editor itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  useEffect(() => {
    let live = true;
    void loadTheme(themeId).then((ext) => live && view.current?.dispatch({ effects: theme.current.reconfigure(ext) }));
    return () => {
      live = false;
    };
  }, [themeId]);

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
