/**
 * The find bar's view of a notebook: each Markdown cell's prose (from its editor while drawn, else
 * read from its source) and each code cell's source, in cell order. Code cells are never replaced in.
 */
import { getSchema } from "@tiptap/core";
import type { Schema } from "@tiptap/pm/model";
import { EditorState } from "@tiptap/pm/state";
import type { FindTarget } from "../../richtext/find/target";
import { highlightEditor, replaceInEditor, revealInEditor } from "../../richtext/find/target";
import { replaceRanges, type FindPart, type ProseMatch } from "../../richtext/find/matches";
import { markdownExtensions } from "../../richtext/extensions";
import { loadMarkdown, writeMarkdown } from "../../richtext/document";
import type { MarkdownCell } from "../model";
import { cellText } from "../cells/operations";
import { cellMarkdown, editedMarkdownCell } from "../format/markdownCell";
import { cellView } from "./cellRegistry";
import { proseEditor } from "./proseEditors";
import type { NotebookContext } from "./actions";

let schema: Schema | null = null;
const markdownSchema = () => (schema ??= getSchema(markdownExtensions({ documentPath: () => null })));

/** A Markdown cell's document as its editor reads it. */
function storedDocument(cell: MarkdownCell) {
  const loaded = loadMarkdown(markdownSchema(), cellMarkdown(cell));
  return { loaded, doc: markdownSchema().nodeFromJSON(loaded.doc) };
}

/** A Markdown cell's source with prose ranges replaced, blocks not touched written as they were read. */
export function replacedCellMarkdown(cell: MarkdownCell, ranges: ProseMatch[], text: string): string {
  const { loaded, doc } = storedDocument(cell);
  const tr = replaceRanges(EditorState.create({ doc }).tr, ranges, text);
  return writeMarkdown(tr.doc.toJSON(), loaded.sources);
}

/** Scrolls the notebook so that the cell at `index` stands in the middle of its view. */
export function scrollToCell(container: HTMLElement | null, index: number): void {
  container?.querySelector(`[data-cell-index="${index}"]`)?.scrollIntoView({ block: "center" });
}

export function notebookFindTarget(ctx: NotebookContext, container: () => HTMLElement | null): FindTarget {
  // The cell of each part, as of the last layout.
  let cells: Array<{ id: string; index: number }> = [];
  return {
    parts: () => {
      const parts: FindPart[] = [];
      cells = [];
      ctx.editor.getState().cells.forEach((cell, index) => {
        const id = cell.attrs.id;
        if (cell.type === "codeBlockAtom")
          parts.push({ kind: "cell", cellId: id, cellIndex: index, source: cellText(cell) });
        else if (cell.type === "ipyblock")
          parts.push({ kind: "prose", doc: proseEditor(id)?.state.doc ?? storedDocument(cell).doc });
        else return;
        cells.push({ id, index });
      });
      return parts;
    },
    highlight: (matches, active) => {
      cells.forEach(({ id }, part) => {
        const editor = proseEditor(id);
        if (editor) highlightEditor(editor, part, matches, active);
      });
    },
    reveal: (match) => {
      const at = cells[match.part];
      if (!at) return;
      if (match.kind === "cell") {
        scrollToCell(container(), at.index);
        cellView(at.id)?.dispatch({ selection: { anchor: match.start, head: match.end } });
        return;
      }
      const editor = proseEditor(at.id);
      if (editor) revealInEditor(editor, match.from, match.to);
      else scrollToCell(container(), at.index);
    },
    replace: (part, matches, text) => {
      const at = cells[part];
      if (!at) return;
      const editor = proseEditor(at.id);
      if (editor) return replaceInEditor(editor, matches, text);
      const cell = ctx.editor.getState().cells[ctx.editor.cellIndex(at.id)];
      if (cell?.type !== "ipyblock") return;
      ctx.editor.replaceCell(at.id, editedMarkdownCell(cell, replacedCellMarkdown(cell, matches, text)));
    },
    // A drawn Markdown cell's editor hands each change to the notebook as it happens.
    onChange: (listener) => ctx.editor.onUpdate(listener),
  };
}
