/**
 * Keyboard selection read in the key's own task. The browser moves the selection for Shift+Arrow
 * (each of the four) and its kin and tells the page in a later "selectionchange" task, often after the next frame is
 * drawn, so whatever follows the selection (the format toolbar) would come a frame late. Here the
 * browser's own movement is applied at once with `Selection.modify`, and the editor reads it before
 * the key's task ends. The same holds for an Arrow that collapses a selection: the frame that draws
 * the collapsed selection also takes the toolbar away, instead of a second frame after the notice
 * (in a long document each frame that draws anything costs the engine a pass over every block).
 * Ctrl+Home/End (with Shift, extending) go to the document's start and end.
 */
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection, TextSelection, type EditorState } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

type Movement = {
  alter: "extend" | "move";
  direction: "left" | "right" | "backward" | "forward";
  granularity: "character" | "word" | "line" | "lineboundary";
};

const isMac = typeof navigator !== "undefined" && /Mac|iP(hone|ad|od)/.test(navigator.platform);

/**
 * The selection a key moves, as `Selection.modify` arguments: extended with Shift, moved (which
 * collapses it) without, when `collapses` says the selection holds text. Null for any other key.
 */
export function movement(
  event: Pick<KeyboardEvent, "key" | "shiftKey" | "ctrlKey" | "altKey" | "metaKey">,
  mac = isMac,
  collapses = false,
): Movement | null {
  if (!event.shiftKey && !collapses) return null;
  const alter = event.shiftKey ? "extend" : "move";
  const side = event.key === "ArrowLeft" ? "left" : event.key === "ArrowRight" ? "right" : null;
  const byWord = mac
    ? event.altKey && !event.ctrlKey && !event.metaKey
    : event.ctrlKey && !event.altKey && !event.metaKey;
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
  const vertical = event.key === "ArrowUp" ? "backward" : event.key === "ArrowDown" ? "forward" : null;
  if (side && plain) return { alter, direction: side, granularity: "character" };
  if (side && byWord) return { alter, direction: side, granularity: "word" };
  if (vertical && plain) return { alter, direction: vertical, granularity: "line" };
  // Home and End without Shift are not a Mac's line keys: left to the browser.
  if (event.shiftKey && plain && (event.key === "Home" || event.key === "End"))
    return { alter, direction: event.key === "Home" ? "backward" : "forward", granularity: "lineboundary" };
  return null;
}

function onKeyDown(view: EditorView, event: KeyboardEvent) {
  // Keys the editor or a shortcut took, typing in an input method, and keys aimed at a nested
  // editor (a formula's source) keep their own handling.
  if (event.defaultPrevented || event.isComposing || event.target !== view.dom) return;
  const { selection: held } = view.state;
  const move = movement(event, isMac, held instanceof TextSelection && !held.empty);
  const selection = view.dom.ownerDocument.getSelection();
  if (!move || !selection || selection.rangeCount === 0 || !view.dom.contains(selection.focusNode)) return;
  event.preventDefault();
  selection.modify(move.alter, move.direction, move.granularity);
  // The editor reads the moved selection the way it reads the browser's own notice of it; the
  // later real notice finds nothing new.
  view.dom.ownerDocument.dispatchEvent(new Event("selectionchange"));
}

/**
 * The caret (or with `extend`, the selection's head) at the document's start or end. The browser's
 * own Ctrl+Home/End stops at the last block it has drawn, and a long document draws only the
 * blocks near the view; the document knows where it ends.
 */
function toEdge(state: EditorState, end: boolean, extend: boolean): Selection {
  const edge = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc);
  return extend ? TextSelection.between(state.selection.$anchor, edge.$head) : edge;
}

export const SelectionKeys = Extension.create({
  name: "selectionKeys",
  addKeyboardShortcuts() {
    const edge = (end: boolean, extend: boolean) => () => {
      const { view } = this.editor;
      view.dispatch(view.state.tr.setSelection(toEdge(view.state, end, extend)).scrollIntoView());
      return true;
    };
    return {
      "Mod-Home": edge(false, false),
      "Mod-End": edge(true, false),
      "Shift-Mod-Home": edge(false, true),
      "Shift-Mod-End": edge(true, true),
    };
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("selectionKeys"),
        // A listener of its own, added after the editor's: it sees whether the editor handled the key.
        view(view) {
          const listener = (event: KeyboardEvent) => onKeyDown(view, event);
          view.dom.addEventListener("keydown", listener);
          return { destroy: () => view.dom.removeEventListener("keydown", listener) };
        },
      }),
    ];
  },
});
