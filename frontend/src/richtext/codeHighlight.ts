/**
 * Syntax highlighting of fenced code blocks in Markdown content with the highlighter's common
 * language set. Highlighting is decoration only: the document, and so the Markdown it saves, is
 * never touched. The language set loads as its own chunk when the first code block is shown and is
 * shared by every editor of the run; editors waiting for it are highlighted once it has arrived.
 */
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import type { Plugin as PluginType } from "@tiptap/pm/state";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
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

/** A node of the highlighter's syntax tree: an element with classes and children, or a run of text. */
type Highlighted = { value?: string; children?: Highlighted[]; properties?: { className?: unknown } };

/** The highlighting of the code block `node` at `pos`: one decoration per run of text with classes. */
function blockDecorations(node: ProseMirrorNode, pos: number): Decoration[] {
  const language = node.attrs.language as string | null;
  if (!language || !highlighter.registered(language)) return [];
  const decorations: Decoration[] = [];
  let at = pos + 1;
  const walk = (nodes: Highlighted[], classes: string[]) => {
    for (const n of nodes) {
      const own = Array.isArray(n.properties?.className) ? (n.properties.className as string[]) : [];
      if (n.children) walk(n.children, [...classes, ...own]);
      else {
        const to = at + (n.value ?? "").length;
        const all = [...classes, ...own];
        if (all.length) decorations.push(Decoration.inline(at, to, { class: all.join(" ") }));
        at = to;
      }
    }
  };
  walk((lowlight.highlight(language, node.textContent) as Highlighted).children ?? [], []);
  return decorations;
}

/**
 * The highlighting after an edit: the decorations mapped through it, and the code blocks in the
 * part of the document it changed highlighted again. The unchanged parts of a document are the same
 * nodes before and after, so the changed part is found without walking the rest.
 */
function rehighlight(set: DecorationSet, before: ProseMirrorNode, doc: ProseMirrorNode): DecorationSet {
  const start = before.content.findDiffStart(doc.content);
  if (start === null) return set;
  const end = Math.max(before.content.findDiffEnd(doc.content)?.b ?? start, start + 1);
  let next = set;
  doc.nodesBetween(start, Math.min(end, doc.content.size), (node, pos) => {
    if (node.type.name !== "codeBlock") return !node.isTextblock;
    next = next.remove(next.find(pos + 1, pos + node.nodeSize - 1)).add(doc, blockDecorations(node, pos));
    return false;
  });
  return next;
}

/**
 * Wraps the highlighting plugin: an edit highlights again only the code blocks it changed (the
 * plugin's own walks the whole document twice per edit, and after an edit in a code block
 * highlights every block of the document again), and a refresh transaction recomputes everything.
 */
function refreshable(highlighting: PluginType): PluginType {
  const state = highlighting.spec.state!;
  const plugin: PluginType = new Plugin({
    key: refreshKey,
    state: {
      init: state.init,
      apply: (tr, value: DecorationSet, oldState, newState) => {
        if (tr.getMeta(refreshKey)) {
          // A highlighting equal to the one drawn is kept as it is: the view would draw nothing for
          // the new one and keep the old, then compare every decoration of the two on each update.
          const next = state.init({}, newState) as DecorationSet & { eq(other: DecorationSet): boolean };
          return next.eq(value) ? value : next;
        }
        return tr.docChanged ? rehighlight(value.map(tr.mapping, tr.doc), oldState.doc, newState.doc) : value;
      },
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
