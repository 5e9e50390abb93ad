/** Highlights of the find bar's matches in one rich-text editor, the active match apart. */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

const key = new PluginKey<DecorationSet>("findHighlights");

type Highlights = { ranges: Array<{ from: number; to: number }>; active: number };

/** Sets (or with no ranges, clears) the highlights of the editor the transaction is for. */
export function setHighlights(tr: Transaction, highlights: Highlights): Transaction {
  return tr.setMeta(key, highlights);
}

export const FindHighlights = Extension.create({
  name: "findHighlights",
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            const next = tr.getMeta(key) as Highlights | undefined;
            if (!next) return set.map(tr.mapping, tr.doc);
            const size = tr.doc.content.size;
            const decorations = next.ranges
              .filter((r) => r.from >= 0 && r.to <= size && r.from < r.to)
              .map((r, i) =>
                Decoration.inline(r.from, r.to, {
                  class: i === next.active ? "find-match find-match-active" : "find-match",
                }),
              );
            return DecorationSet.create(tr.doc, decorations);
          },
        },
        props: { decorations: (state) => key.getState(state) },
      }),
    ];
  },
});
