/**
 * A suggestion list opened by a typed character ("/" for blocks, ":" for emoji): the text typed
 * after it up to the cursor is the query, a blank closes it, and the list floats under the cursor.
 */
import { Extension, type Editor, type Range } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { ReactRenderer } from "@tiptap/react";
import Suggestion from "@tiptap/suggestion";
import { useEffect, useRef, type ReactNode } from "react";
import { menuKey } from "./menuKeys";

export type SuggestionConfig<I> = {
  name: string;
  char: string;
  items: (query: string) => I[];
  /** Carries out a choice; the typed character and query are in `range`. */
  choose: (editor: Editor, range: Range, item: I) => void;
  /** Whether the menu may open at the cursor of `state`. */
  allow?: (state: EditorState) => boolean;
  /** The list's look: its rows (with headings where it has groups) and the text of an empty list. */
  view: { label: string; empty: string; row: (item: I) => ReactNode; group?: (item: I) => string };
};

type ListProps<I> = {
  items: I[];
  selected: number;
  view: SuggestionConfig<I>["view"];
  onChoose: (index: number) => void;
  position: { left: number; top: number };
};

function SuggestionList<I>({ items, selected, view, onChoose, position }: ListProps<I>) {
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected, items]);
  return (
    <div
      ref={list}
      role="listbox"
      aria-label={view.label}
      className="suggestion-menu fixed z-50 max-h-[320px] w-64 overflow-y-auto rounded-md border bg-white p-1 text-sm shadow-lg dark:bg-neutral-900"
      style={{ left: position.left, top: position.top }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {items.length === 0 ? (
        <div className="px-2 py-1 opacity-60">{view.empty}</div>
      ) : (
        items.map((item, i) => {
          const group = view.group?.(item);
          const heading = group !== undefined && (i === 0 || view.group!(items[i - 1]) !== group);
          return (
            <div key={i}>
              {heading && <div className="px-2 pt-2 pb-1 text-[11px] font-medium uppercase opacity-50">{group}</div>}
              <div
                role="option"
                aria-selected={i === selected}
                className={`flex cursor-pointer items-center gap-2 rounded px-2 py-1 ${i === selected ? "bg-blue-500/15" : ""}`}
                onClick={() => onChoose(i)}
              >
                {view.row(item)}
              </div>
            </div>
          );
        })
      )}
    </div>
  );
}

/**
 * Where the user last typed the trigger character, followed through later edits. The list opens only
 * for a character typed there: a cursor merely placed after a "/" or ":" already in the text (a path,
 * "Note:") must not open it, or Enter would choose an item instead of breaking the line.
 */
function typedTrigger(name: string, char: string) {
  const key = new PluginKey<number | null>(name + "Typed");
  let pending: number | null = null;
  const plugin = new Plugin<number | null>({
    key,
    state: {
      init: () => null,
      apply(tr, at) {
        if (pending !== null && tr.docChanged) {
          const typed = pending;
          pending = null;
          return typed;
        }
        if (at === null) return null;
        const mapped = tr.mapping.mapResult(at);
        return mapped.deleted ? null : mapped.pos;
      },
    },
    props: {
      handleTextInput(_view, from, _to, text) {
        pending = text === char ? from : null;
        return false;
      },
    },
  });
  return { plugin, typedAt: (state: EditorState) => key.getState(state) ?? null };
}

/** The editor extension of one suggestion list. */
export function suggestionMenu<I>(config: SuggestionConfig<I>) {
  return Extension.create({
    name: config.name,
    addProseMirrorPlugins() {
      const trigger = typedTrigger(config.name, config.char);
      return [
        trigger.plugin,
        Suggestion<I, I>({
          editor: this.editor,
          pluginKey: new PluginKey(config.name),
          char: config.char,
          allowedPrefixes: null,
          allowSpaces: false,
          items: ({ query }) => config.items(query),
          allow: ({ state, range }) => trigger.typedAt(state) === range.from && (config.allow?.(state) ?? true),
          command: ({ editor, range, props }) => config.choose(editor, range, props),
          render: () => {
            let renderer: ReactRenderer | null = null;
            let state = { items: [] as I[], selected: 0, query: "", command: (_: I) => {} };
            const place = (rect: DOMRect | null | undefined) => ({
              left: rect?.left ?? 0,
              top: (rect?.bottom ?? 0) + 4,
            });
            const draw = (rect: DOMRect | null | undefined) =>
              renderer?.updateProps({
                items: state.items,
                selected: state.selected,
                view: config.view,
                position: place(rect),
                onChoose: (i: number) => state.items[i] !== undefined && state.command(state.items[i]),
              });
            let rectOf: () => DOMRect | null | undefined = () => null;
            return {
              onStart: (props) => {
                state = { items: props.items, selected: 0, query: props.query, command: props.command };
                rectOf = () => props.clientRect?.();
                renderer = new ReactRenderer(SuggestionList as never, { editor: props.editor, props: {} });
                document.body.appendChild(renderer.element);
                draw(rectOf());
              },
              onUpdate: (props) => {
                // The first row is selected again whenever the query changes.
                const selected =
                  props.query === state.query ? Math.min(state.selected, Math.max(0, props.items.length - 1)) : 0;
                state = { items: props.items, selected, query: props.query, command: props.command };
                rectOf = () => props.clientRect?.();
                draw(rectOf());
              },
              onKeyDown: ({ event }) => {
                const result = menuKey(
                  { key: event.key, shift: event.shiftKey, composing: event.isComposing },
                  state.selected,
                  state.items.length,
                );
                if (!result) return false;
                if (result.kind === "select") {
                  state.selected = result.index;
                  draw(rectOf());
                } else if (result.kind === "choose") state.command(state.items[state.selected]);
                else return false;
                return true;
              },
              onExit: () => {
                renderer?.element.remove();
                renderer?.destroy();
                renderer = null;
              },
            };
          },
        }),
      ];
    },
  });
}
