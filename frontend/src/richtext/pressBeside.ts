/**
 * A press beside a rich-text editor (in the column around it or the margin beyond) puts the caret
 * where a press past the end of that line inside the editor would. Left to WebKit, such a press
 * either focuses the editor with the selection it held before (after the find bar revealed a
 * match, that match, which the next key typed would replace) or takes the focus away from
 * everything, so that the key goes nowhere.
 */
import { TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

/**
 * Handles a mouse press inside an element around the editor's view when it lands on an element
 * that holds the editor (its column, its wrapper), not on a control drawn beside it.
 */
export function pressBeside(view: EditorView | null | undefined, event: React.MouseEvent<HTMLElement>): void {
  if (!view || view.isDestroyed || !view.editable || event.button !== 0 || event.defaultPrevented) return;
  const target = event.target as Node;
  if (target === view.dom || !target.contains(view.dom)) return;
  const box = view.dom.getBoundingClientRect();
  // The nearest point inside the editor's box: beside a line, that line's end or start.
  const left = Math.min(Math.max(event.clientX, box.left + 1), box.right - 1);
  const top = Math.min(Math.max(event.clientY, box.top + 1), box.bottom - 1);
  const found = view.posAtCoords({ left, top });
  if (!found) return;
  event.preventDefault();
  const { doc, selection } = view.state;
  const head = doc.resolve(found.pos);
  const next = event.shiftKey ? TextSelection.between(doc.resolve(selection.anchor), head) : TextSelection.near(head);
  view.dispatch(view.state.tr.setSelection(next).setMeta("pointer", true).scrollIntoView());
  view.focus();
}
