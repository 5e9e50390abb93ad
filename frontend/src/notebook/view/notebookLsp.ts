/**
 * A notebook's language-server synchroniser, kept fed by the notebook view: the snapshot of its code
 * cells is taken when the view mounts, then at most once per 150 ms of edits, and once more when
 * the view goes away.
 */
import { useEffect, useMemo } from "react";
import { languageByName } from "../../services/languages";
import { hasServer } from "../../lsp/manager";
import { notebookLanguage, type NotebookSync } from "../../lsp/notebookSync";
import type { CellSource } from "../../lsp/projection";
import { cellUri } from "../../lsp/uri";
import type { NotebookRuntime } from "../notebookRuntime";
import type { NotebookEditor } from "../cells/editor";
import type { Cell, CodeCell } from "../model";
import { cellView } from "./cellRegistry";

export const SNAPSHOT_DELAY_MS = 150;

const attributeLanguage = (cell: Cell) =>
  cell.type === "codeBlockAtom" ? languageByName(cell.attrs.language)?.id : undefined;

/**
 * The language-server language of a code cell: the one its metadata names, else the notebook's. The
 * `language` attribute is no cell's own choice: a cell without one carries the notebook's default,
 * which for a notebook made here is Python whatever kernel it runs.
 */
export function cellServerLanguage(cell: CodeCell, notebookLanguage: string): string {
  const own = cell.attrs.metadata?.language;
  if (typeof own !== "string") return notebookLanguage;
  return languageByName(own)?.id ?? own.toLowerCase();
}

/** The code cells of `language`, each with its URI, language and source. */
export function snapshotCells(path: string, cells: readonly Cell[], language: string): CellSource[] {
  const out: CellSource[] = [];
  for (const cell of cells) {
    if (cell.type !== "codeBlockAtom" || !cell.attrs.id) continue;
    if (cellServerLanguage(cell, language) !== language) continue;
    out.push({ uri: cellUri(path, cell.attrs.id), languageId: language, text: cell.attrs.src });
  }
  return out;
}

export function useNotebookLsp(
  runtime: NotebookRuntime,
  path: string,
  editor: NotebookEditor,
  kernelLanguage: string | null,
): NotebookSync | null {
  const language = useMemo(() => {
    const langs = editor
      .getState()
      .cells.map(attributeLanguage)
      .filter((l): l is string => l !== undefined);
    return notebookLanguage(kernelLanguage, langs, hasServer);
  }, [editor, kernelLanguage]);
  const sync = useMemo(() => runtime.lsp.getOrCreateSync(path, language), [runtime, path, language]);

  useEffect(() => {
    if (!sync) return;
    const take = () => sync.setSnapshot(snapshotCells(path, editor.getState().cells, language));
    take();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const off = editor.onUpdate(() => {
      if (timer === null)
        timer = setTimeout(() => {
          timer = null;
          take();
        }, SNAPSHOT_DELAY_MS);
    });
    // A definition in a cell whose editor is not bound yet: focusing it binds it.
    const reveal = (uri: string, position: { line: number; character: number }) => {
      const cell = editor.getState().cells.find((c) => c.type === "codeBlockAtom" && cellUri(path, c.attrs.id) === uri);
      const view = cell ? cellView(cell.attrs.id) : undefined;
      if (!view) return false;
      const line = view.state.doc.line(Math.min(position.line + 1, view.state.doc.lines));
      view.focus();
      view.dispatch({
        selection: { anchor: line.from + Math.min(position.character, line.length) },
        scrollIntoView: true,
      });
      return true;
    };
    const dropRevealer = sync.addRevealer(reveal);
    return () => {
      dropRevealer();
      off();
      if (timer !== null) {
        clearTimeout(timer);
        take();
      }
    };
  }, [sync, path, editor, language]);
  return sync;
}
