/**
 * Markdown and raw cells. A markdown cell is edited on the rich-text editor; its Markdown text is
 * what the file receives, with blocks the user did not touch written as they were read. A raw cell
 * is plain text with its whitespace kept.
 */
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { rawCell, rawText, type MarkdownCell, type RawCell } from "../model";
import { cellText, insertCellBelow, insertCodeCellBetween } from "../cells/operations";
import { cellMarkdown, editedMarkdownCell, splitMarkdownCell } from "../format/markdownCell";
import { lineEndOf, withLineEnd } from "../../services/lineEnds";
import { registerCellEditing } from "./cellRegistry";
import { proseCaret, textCaret, textSelection } from "../../services/caret";
import { registerProseEditor } from "./proseEditors";
import { enterCommandMode, enterEditMode, type NotebookContext } from "./actions";
import { RichTextEditor, type RichTextEditorHandle } from "../../richtext/RichTextEditor";
import { followLink } from "../../editors/links";
import { workspaceOperations } from "../../workspace/operations";
import { useNearView } from "./useNearView";
import { DocumentBoundary } from "../../workspace/DocumentBoundary";

type Props<C> = { ctx: NotebookContext; cell: C; editing: boolean; selected?: boolean };

/** A raw cell's field takes the focus at the start, the end or a kept caret, and tells where its caret is. */
function useRawEditing(cellId: string, ref: React.RefObject<HTMLTextAreaElement | null>) {
  useEffect(
    () =>
      registerCellEditing(cellId, {
        focus: (at) => {
          const el = ref.current;
          if (!el) return false;
          el.focus();
          const offset = at === "end" ? el.value.length : 0;
          const place =
            typeof at === "object"
              ? textSelection(el.value, at)
              : { start: offset, end: offset, direction: "forward" as const };
          el.setSelectionRange(place.start, place.end, place.direction);
          return true;
        },
        caret: () => {
          const el = ref.current;
          if (!el) return undefined;
          const direction = el.selectionDirection === "backward" ? "backward" : "forward";
          return textCaret(el.value, { start: el.selectionStart, end: el.selectionEnd, direction });
        },
      }),
    [cellId, ref],
  );
}

function safely<T, F>(read: () => T, fallback: F): T | F {
  try {
    return read();
  } catch {
    return fallback;
  }
}

function MarkdownCellViewImpl({ ctx, cell, selected = false }: Props<MarkdownCell>) {
  const handle = useRef<RichTextEditorHandle>(null);
  const { ref, near } = useNearView<HTMLDivElement>(400, selected);
  // The cell this view last wrote; any other change (undo, merge, paste) remounts the editor.
  const written = useRef(cell);
  const [version, setVersion] = useState(0);
  useEffect(() => {
    if (cell !== written.current) {
      written.current = cell;
      setVersion((v) => v + 1);
    }
  }, [cell]);
  useEffect(
    () =>
      registerCellEditing(cell.attrs.id, {
        focus: (at) => {
          if (!handle.current) return false;
          handle.current.focus(at);
          return true;
        },
        caret: () => {
          const editor = handle.current?.editor();
          return editor && !editor.isDestroyed ? proseCaret(editor.state) : undefined;
        },
      }),
    [cell.attrs.id],
  );
  useEffect(() => registerProseEditor(cell.attrs.id, () => handle.current?.editor() ?? null), [cell.attrs.id]);
  const id = cell.attrs.id;
  // Read once per editor; a source that cannot be read fails inside the cell's boundary below.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const initial = useMemo(() => safely(() => cellMarkdown(cell), cell.attrs.originalSource ?? ""), [version]);
  return (
    <div ref={ref} className="px-12" data-testid="markdown-cell" data-cell-id={id}>
      {near ? (
        <DocumentBoundary name="this cell" source={() => cellText(cell)}>
          <RichTextEditor
            key={version}
            ref={handle}
            initialMarkdown={initial}
            documentPath={ctx.path}
            onFocus={() => ctx.editor.setSelection(ctx.editor.cellIndex(id), false)}
            onChange={(markdown) => {
              const next = editedMarkdownCell(written.current, markdown);
              written.current = next;
              ctx.editor.replaceCell(id, next);
            }}
            onLinkClick={(href) => void followLink(href, ctx.path, workspaceOperations(ctx.runtime.workspace))}
            onMathEscape={() => enterCommandMode(ctx, ctx.editor.cellIndex(id))}
            insertCodeCell={() => {
              ctx.editor.setSelection(ctx.editor.cellIndex(id), false);
              // At a text cursor the cell splits around the code cell; a code cell cannot sit inside it.
              const around = handle.current?.markdownAroundCursor();
              ctx.editor.run(
                around
                  ? insertCodeCellBetween(...splitMarkdownCell(written.current, ...around))
                  : insertCellBelow("code"),
              );
              enterEditMode(ctx);
            }}
          />
        </DocumentBoundary>
      ) : (
        // The Markdown as plain text until the cell comes near the view: nothing in it is rendered or loaded.
        <div className="rich-text pointer-events-none">
          <p className="whitespace-pre-wrap">{cellText(cell)}</p>
        </div>
      )}
    </div>
  );
}

function RawCellViewImpl({ ctx, cell }: Props<RawCell>) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useRawEditing(cell.attrs.id, ref);
  const text = rawText(cell);
  // A text area reads every line end as "\n": a cell written with CRLF gets them back on each edit.
  // Its value is given in that form, else it would differ from what the area holds on every render.
  const end = lineEndOf(text);
  const shown = text.replace(/\r\n?/g, "\n");
  return (
    <div className="px-12" data-testid="raw-cell" data-cell-id={cell.attrs.id}>
      <textarea
        ref={ref}
        aria-label="Raw cell"
        className="w-full resize-y rounded border bg-transparent p-2 font-mono text-[13px] whitespace-pre"
        rows={Math.max(1, shown.split("\n").length)}
        value={shown}
        onFocus={() => ctx.editor.setSelection(ctx.editor.cellIndex(cell.attrs.id), false)}
        onChange={(e) => ctx.editor.replaceCell(cell.attrs.id, rawCell(withLineEnd(e.target.value, end), cell.attrs))}
      />
    </div>
  );
}

export const MarkdownCellView = memo(MarkdownCellViewImpl);
export const RawCellView = memo(RawCellViewImpl);
