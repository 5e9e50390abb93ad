/**
 * Syntax highlighting of fenced code blocks in Markdown content with the highlighter's common
 * language set. Highlighting is decoration only: the document, and so the Markdown it saves, is
 * never touched. The language set loads as its own chunk when the first code block is shown and is
 * shared by every editor of the run; editors waiting for it are highlighted once it has arrived.
 */
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import type { Plugin as PluginType } from "@tiptap/pm/state";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { CodeBlockLowlight } from "@tiptap/extension-code-block-lowlight";
import { createLowlight } from "lowlight";

const lowlight = createLowlight();
let loading: Promise<void> | null = null;
let loaded = false;

/** Loads the common language set once; later calls return the same promise. */
export function loadCodeLanguages(): Promise<void> {
  loading ??= import("./commonLanguages").then((m) => {
    lowlight.register(m.common);
    loaded = true;
  });
  return loading;
}

// A block that names no language, or one outside the set, stays plain text as on GitHub: guessing
// would try every language of the set on every edit of any code block.
const highlighter = {
  highlight: (language: string, code: string) => lowlight.highlight(language, code),
  highlightAuto: () => ({ type: "root", children: [] }),
  listLanguages: () => lowlight.listLanguages(),
  registered: (language: string) => lowlight.registered(language),
};

const refreshKey = new PluginKey("codeHighlightRefresh");

function holdsCodeBlock(doc: ProseMirrorNode): boolean {
  let found = false;
  doc.descendants((node) => {
    found ||= node.type.name === "codeBlock";
    return !found && !node.isTextblock;
  });
  return found;
}

/** Marks a transaction that recomputes every code block's highlighting without changing the document. */
export function refreshHighlighting(tr: Transaction): Transaction {
  return tr.setMeta(refreshKey, true);
}

/** Wraps the highlighting plugin so that a refresh transaction recomputes it from scratch. */
function refreshable(highlighting: PluginType): PluginType {
  const state = highlighting.spec.state!;
  const plugin: PluginType = new Plugin({
    key: refreshKey,
    state: {
      init: state.init,
      apply: (tr, value, oldState, newState) =>
        tr.getMeta(refreshKey) ? state.init({}, newState) : state.apply(tr, value, oldState, newState),
    },
    props: { decorations: (s) => plugin.getState(s) },
    view: (view) => {
      let live = true;
      // The language set loads when a document first holds a code block, read, typed or pasted.
      const load = () =>
        void loadCodeLanguages().then(
          () => live && !view.isDestroyed && view.dispatch(refreshHighlighting(view.state.tr)),
        );
      if (!loaded && holdsCodeBlock(view.state.doc)) load();
      return {
        update: (v, previous) => {
          if (!loaded && v.state.doc !== previous.doc && holdsCodeBlock(v.state.doc)) load();
        },
        destroy: () => void (live = false),
      };
    },
  });
  return plugin;
}

/** The `codeBlock` kind with its language highlighted. */
export const HighlightedCodeBlock = CodeBlockLowlight.extend({
  addProseMirrorPlugins() {
    return (this.parent?.() ?? []).map((p) => (p.spec.state && p.spec.props?.decorations ? refreshable(p) : p));
  },
}).configure({ lowlight: highlighter, defaultLanguage: null });
