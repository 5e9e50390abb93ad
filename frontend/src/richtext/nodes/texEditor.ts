/** A small code editor for TeX sources, with TeX highlighting, for the math block's source. */
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { defaultHighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { stex } from "@codemirror/legacy-modes/mode/stex";

export type TexEditorOptions = {
  parent: HTMLElement;
  source: string;
  onChange: (source: string) => void;
  /** Arrow keys at the first or last position of the source, which leave it towards that side. */
  onLeave: (side: "before" | "after") => void;
  onEscape: () => void;
};

export function texEditor(o: TexEditorOptions): EditorView {
  const leave = (side: "before" | "after") => (view: EditorView) => {
    const { main } = view.state.selection;
    const atEdge = main.empty && (side === "before" ? main.head === 0 : main.head === view.state.doc.length);
    if (atEdge) o.onLeave(side);
    return atEdge;
  };
  const extensions: Extension[] = [
    keymap.of([
      { key: "ArrowUp", run: leave("before") },
      { key: "ArrowLeft", run: leave("before") },
      { key: "ArrowDown", run: leave("after") },
      { key: "ArrowRight", run: leave("after") },
      { key: "Escape", run: () => (o.onEscape(), true) },
    ]),
    history(),
    keymap.of([...defaultKeymap, ...historyKeymap]),
    StreamLanguage.define(stex),
    syntaxHighlighting(defaultHighlightStyle),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ "aria-label": "TeX source" }),
    EditorView.updateListener.of((u) => {
      if (u.docChanged) o.onChange(u.state.doc.toString());
    }),
  ];
  return new EditorView({ parent: o.parent, state: EditorState.create({ doc: o.source, extensions }) });
}
