/**
 * Table handles and menus: while the cursor is in a table cell, a button above its column and one
 * left of its row select the whole column or row; a menu beside a whole-column or whole-row
 * selection moves, inserts, sorts, duplicates and deletes.
 */
import { useEffect, useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import type { Editor } from "@tiptap/core";
import { TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { CellSelection } from "@tiptap/pm/tables";
import { useEditorState } from "@tiptap/react";
import { GripHorizontal, GripVertical } from "lucide-react";
import {
  cellPosition,
  duplicateColumn,
  duplicateRow,
  moveColumn,
  moveRow,
  rowsOf,
  sortByColumn,
  tableSpot,
} from "./tableOps";

type Box = { left: number; top: number; width: number; height: number };
type Layout = { column: Box; row: Box; table: Box; wrapperLeft: number };

const HANDLE = 20;
const GAP = 6;

const box = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

/** Where the cursor's cell and its table are on the screen. */
function measure(editor: Editor): Layout | null {
  // A document that opens with its cursor in a table selects it before the editor's view is made, and
  // a replaced editor has no view left: neither has nodes on the screen to measure.
  if (!editor.isInitialized || editor.isDestroyed) return null;
  const spot = tableSpot(editor.state);
  if (!spot) return null;
  const table = editor.view.nodeDOM(spot.pos) as HTMLElement | null;
  const tableEl = table?.tagName === "TABLE" ? table : table?.querySelector("table");
  const rowEl = tableEl?.querySelectorAll(":scope > tbody > tr, :scope > tr")[spot.row];
  const cellEl = rowEl?.children[spot.column];
  if (!tableEl || !rowEl || !cellEl) return null;
  const wrapper = tableEl.closest(".tableWrapper") ?? tableEl;
  return {
    column: box(cellEl),
    row: box(cellEl),
    table: box(tableEl),
    wrapperLeft: wrapper.getBoundingClientRect().left,
  };
}

type Kind = "column" | "row";

function selectionKind(state: EditorState): Kind | null {
  const sel = state.selection;
  if (!(sel instanceof CellSelection)) return null;
  if (sel.isColSelection()) return "column";
  if (sel.isRowSelection()) return "row";
  return null;
}

/** Collapses a cell selection to a text cursor at its start. */
function collapse(editor: Editor): void {
  const sel = editor.state.selection;
  if (!(sel instanceof CellSelection)) return;
  const start = Math.min(sel.$anchorCell.pos, sel.$headCell.pos);
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.near(editor.state.doc.resolve(start + 1))));
}

type Item = { label: string; run: (editor: Editor) => void } | "separator";

const own = (op: (s: EditorState) => Transaction | null) => (editor: Editor) => {
  const tr = op(editor.state);
  if (tr) editor.view.dispatch(tr);
};

const COLUMN_ITEMS: Item[] = [
  { label: "Move column left", run: own((s) => moveColumn(s, -1)) },
  { label: "Move column right", run: own((s) => moveColumn(s, 1)) },
  "separator",
  { label: "Insert column before", run: (e) => e.chain().addColumnBefore().run() },
  { label: "Insert column after", run: (e) => e.chain().addColumnAfter().run() },
  "separator",
  { label: "Sort A → Z", run: own((s) => sortByColumn(s, false)) },
  { label: "Sort Z → A", run: own((s) => sortByColumn(s, true)) },
  "separator",
  { label: "Duplicate column", run: own(duplicateColumn) },
  { label: "Delete column", run: (e) => e.chain().deleteColumn().run() },
];

const ROW_ITEMS: Item[] = [
  { label: "Move row up", run: own((s) => moveRow(s, -1)) },
  { label: "Move row down", run: own((s) => moveRow(s, 1)) },
  "separator",
  { label: "Insert row above", run: (e) => e.chain().addRowBefore().run() },
  { label: "Insert row below", run: (e) => e.chain().addRowAfter().run() },
  "separator",
  { label: "Duplicate row", run: own(duplicateRow) },
  { label: "Delete row", run: (e) => e.chain().deleteRow().run() },
];

const handleClass =
  "fixed z-40 flex items-center justify-center rounded border bg-white text-neutral-500 shadow-sm hover:bg-neutral-100 data-[active=true]:bg-blue-500 data-[active=true]:text-white dark:bg-neutral-800";

export function TableTools({ editor }: { editor: Editor }) {
  const { inTable, kind } = useEditorState({
    editor,
    selector: ({ editor: e }) =>
      e.isDestroyed
        ? { inTable: false, kind: null }
        : { inTable: e.isEditable && tableSpot(e.state) !== null, kind: selectionKind(e.state) },
  });
  const [layout, setLayout] = useState<Layout | null>(null);

  // Follows the cell through scrolling and resizing, measured at most once a frame.
  useLayoutEffect(() => {
    if (!inTable) return;
    let frame = 0;
    const update = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setLayout(measure(editor)));
    };
    // Measured before the browser paints, as a layout effect is for: the handles never show at the old cell.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setLayout(measure(editor));
    editor.on("create", update);
    editor.on("transaction", update);
    window.addEventListener("scroll", update, true);
    window.addEventListener("resize", update);
    return () => {
      cancelAnimationFrame(frame);
      editor.off("create", update);
      editor.off("transaction", update);
      window.removeEventListener("scroll", update, true);
      window.removeEventListener("resize", update);
    };
  }, [editor, inTable]);

  // Escape or a click elsewhere closes the menu, leaving a cursor at the selection's start.
  useEffect(() => {
    if (!kind) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && collapse(editor);
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [editor, kind]);

  if (!inTable || !layout) return null;
  const select = (k: Kind) => {
    const spot = tableSpot(editor.state);
    if (!spot) return;
    const $cell = editor.state.doc.resolve(cellPosition(spot.pos, rowsOf(spot.table), spot.row, spot.column));
    const sel = k === "column" ? CellSelection.colSelection($cell) : CellSelection.rowSelection($cell);
    editor.view.dispatch(editor.state.tr.setSelection(sel));
    editor.view.focus();
  };
  const columnLeft = layout.column.left + layout.column.width / 2 - HANDLE / 2;
  const rowLeft = Math.max(layout.table.left, layout.wrapperLeft) - HANDLE - GAP;
  const items = kind === "column" ? COLUMN_ITEMS : ROW_ITEMS;
  const menuAt =
    kind === "column"
      ? { left: layout.column.left, top: layout.table.top + layout.table.height + GAP }
      : { left: layout.table.left + layout.table.width + GAP, top: layout.row.top };
  return createPortal(
    <>
      <button
        type="button"
        aria-label="Column options"
        title="Column options"
        data-active={kind === "column"}
        className={handleClass}
        style={{ left: columnLeft, top: layout.table.top - HANDLE - GAP, width: HANDLE, height: HANDLE }}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => select("column")}
      >
        <GripHorizontal className="size-3.5" />
      </button>
      <button
        type="button"
        aria-label="Row options"
        title="Row options"
        data-active={kind === "row"}
        className={handleClass}
        style={{
          left: rowLeft,
          top: layout.row.top + layout.row.height / 2 - HANDLE / 2,
          width: HANDLE,
          height: HANDLE,
        }}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => select("row")}
      >
        <GripVertical className="size-3.5" />
      </button>
      {kind && (
        <div
          role="menu"
          aria-label={kind === "column" ? "Column" : "Row"}
          className="fixed z-50 w-48 rounded-md border bg-white p-1 text-sm shadow-lg dark:bg-neutral-900"
          style={menuAt}
          onMouseDown={(e) => e.preventDefault()}
        >
          <div className="px-2 py-1 text-[11px] font-medium uppercase opacity-50">
            {kind === "column" ? "Column" : "Row"}
          </div>
          {[
            ...items,
            "separator" as const,
            { label: "Delete table", run: (e: Editor) => void e.chain().deleteTable().run() },
          ].map((item, i) =>
            item === "separator" ? (
              <div key={i} className="my-1 h-px bg-black/10 dark:bg-white/10" />
            ) : (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                className="block w-full rounded px-2 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10"
                onClick={() => {
                  item.run(editor);
                  collapse(editor);
                  editor.view.focus();
                }}
              >
                {item.label}
              </button>
            ),
          )}
        </div>
      )}
    </>,
    document.body,
  );
}
