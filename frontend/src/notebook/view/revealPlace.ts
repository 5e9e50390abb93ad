/**
 * A search result in a notebook: the search reports a line of the file's JSON, which is read again
 * to find the cell holding it. That cell becomes the current one and is shown; a match in a code
 * cell's source is selected in its editor, which takes the keys.
 */
import { fs } from "../../plugins";
import { drawNow } from "../../services/drawNow";
import type { TextPlace } from "../../services/textPlace";
import { cellOfFilePlace, type CellPlace } from "../format/filePlace";
import { withCellView } from "./cellRegistry";
import { enterCommandMode, type NotebookContext } from "./actions";

/** Shows the cell holding `place` of the notebook's file, once read; returns what calls it off. */
export function revealFilePlace(ctx: NotebookContext, place: TextPlace, show: (index: number) => void): () => void {
  let off = false;
  let stop = () => {};
  // A file that cannot be read or holds no cell there leaves the notebook as it is.
  void fs.readTextFile(ctx.path).then(
    (text) => {
      const found = off ? null : cellOfFilePlace(text, place);
      if (found) stop = showCellPlace(ctx, found, show);
    },
    () => {},
  );
  return () => {
    off = true;
    stop();
  };
}

function showCellPlace(ctx: NotebookContext, place: CellPlace, show: (index: number) => void): () => void {
  const { editor } = ctx;
  const cells = editor.getState().cells;
  // By id where the file's is the notebook's: cells added or moved since the file was written keep theirs.
  const byId = place.id === null ? -1 : editor.cellIndex(place.id);
  const index = byId >= 0 ? byId : place.index;
  const cell = cells[index];
  if (!cell) return () => {};
  const range = place.source;
  if (cell.type !== "codeBlockAtom" || !range) {
    enterCommandMode(ctx, index);
    show(index);
    return () => {};
  }
  drawNow(() => editor.setSelection(index, false));
  show(index);
  // The current cell's editor is made wherever the cell is, a moment after it becomes current.
  return withCellView(cell.attrs.id, (view) => {
    const source = view.state.sliceDoc();
    // The editor counts a CRLF line end as one position; the source holds both characters.
    const at = (offset: number) => view.state.toText(source.slice(0, offset)).length;
    view.focus();
    view.dispatch({ selection: { anchor: at(range.from), head: at(range.to) }, scrollIntoView: true });
  });
}
