/**
 * The editor keeps its selection to itself. Before every commit of any React component, React notes
 * where the selection is in the focused element, to put it back should the commit move the focus;
 * in an element that presents itself as editable it does so by counting the characters of every
 * text node inside. In a long document that count took tens of milliseconds per commit while the
 * editor had the keyboard: the format toolbar drawing its buttons over a bold word paid it, as did
 * any other component drawn meanwhile. ProseMirror sets and restores its own selection, so its
 * element answers React's question with "inherit". React reads `contentEditable` for nothing else,
 * and the element stays editable: its attribute, `isContentEditable` and the engine are untouched.
 */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";

/** Hides the editing root's `contentEditable` value "true" from React while the view lives. */
export const OwnSelection = Extension.create({
  name: "ownSelection",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("ownSelection"),
        view(view) {
          const dom = view.dom;
          const native = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "contentEditable");
          if (!native?.get || !native.set) return {};
          const { get, set } = native;
          Object.defineProperty(dom, "contentEditable", {
            configurable: true,
            get: () => {
              const value = get.call(dom) as string;
              return value === "true" ? "inherit" : value;
            },
            set: (value: string) => set.call(dom, value),
          });
          return { destroy: () => void delete (dom as { contentEditable?: string }).contentEditable };
        },
      }),
    ];
  },
});
