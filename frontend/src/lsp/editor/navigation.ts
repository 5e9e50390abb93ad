/** Going to a place the server named: into an open editor (a cell or a registered document), else opening the file. */
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { ClientWorkspace } from "../clientWorkspace";
import type { Range } from "../projection";
import { pathOfUri } from "../uri";
import { toOffset } from "./binding";

export type Location = { uri: string; range: Range };
type LocationLink = { targetUri: string; targetRange: Range; targetSelectionRange?: Range };

/** A definition answer's locations, links read as their selection range. */
export function locationsOf(answer: Location | Location[] | LocationLink[] | null): Location[] {
  if (!answer) return [];
  const list = Array.isArray(answer) ? answer : [answer];
  return list.map((l) => ("targetUri" in l ? { uri: l.targetUri, range: l.targetSelectionRange ?? l.targetRange } : l));
}

/**
 * Whether the user is still where they asked the server from: the editor keeps the focus, its text
 * and its selection. An answer that comes later must not take the focus from where they went.
 */
export function stillAsking(view: EditorView, asked: EditorState): boolean {
  return (
    view.root.activeElement === view.contentDOM &&
    view.state.doc === asked.doc &&
    view.state.selection.eq(asked.selection)
  );
}

/** Selects the start of `location` in its editor and scrolls it into view, or opens its file there. */
export function reveal(workspace: ClientWorkspace, location: Location): boolean {
  const mapped = workspace.toEditor(location.uri, location.range);
  const view = mapped ? workspace.documents.get(mapped.uri)?.view : null;
  if (mapped && view && view.dom.isConnected) {
    const anchor = toOffset(view.state.doc, mapped.range.start);
    view.focus();
    view.dispatch({ selection: { anchor }, scrollIntoView: true });
    return true;
  }
  if (mapped && [...workspace.revealers].some((r) => r(mapped.uri, mapped.range.start))) return true;
  const path = pathOfUri(location.uri);
  if (!path || workspace.projections.has(location.uri)) return false;
  workspace.openFile(path, location.range.start.line, location.range.start.character);
  return true;
}
