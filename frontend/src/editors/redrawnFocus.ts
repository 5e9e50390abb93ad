/**
 * Keeps the keys with a code file's editor when it is drawn anew (its file read again after another
 * program changed it). The old editor leaves the page with the focus in it, which would drop the
 * focus on the page's body, so that the keys typed next go nowhere; the new one takes it instead.
 */
import type { EditorView } from "@codemirror/view";

/** The code editors in the page now, by path. */
const drawn = new Map<string, EditorView>();
/** The path each editor's content element was drawn for, found again once it has left the page. */
const pathOf = new WeakMap<Element, string>();
/** Paths whose editor held the focus as it was taken out of the page. */
const heldFocus = new Set<string>();

/**
 * Notes `view` as the editor of `path`; the editor that held the focus before it takes it, unless
 * something else took it meanwhile. Returns what to call as the editor is destroyed.
 */
export function drawnCodeView(path: string, view: EditorView): () => void {
  drawn.set(path, view);
  pathOf.set(view.contentDOM, path);
  if (heldFocus.delete(path) && nothingFocused()) view.focus();
  return () => void (drawn.get(path) === view && drawn.delete(path));
}

/** For the editor's going, while it is still in the page: whether the next one for `path` takes the focus. */
export function leavingCodeView(path: string, view: EditorView): void {
  if (view.hasFocus) heldFocus.add(path);
  else heldFocus.delete(path);
}

/**
 * For a dialog whose opener was taken out of the page while it was open: when that was a code
 * editor drawn anew, the editor now drawn for its file takes the focus.
 */
export function focusRedrawnEditor(gone: HTMLElement): void {
  const content = gone.closest(".cm-content");
  const path = content ? pathOf.get(content) : undefined;
  const view = path === undefined ? undefined : drawn.get(path);
  if (view && nothingFocused()) view.focus();
}

function nothingFocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}
