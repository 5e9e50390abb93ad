/**
 * The read-only grid of a CSV, TSV or workbook file: data from the core's "parse_table", rows
 * drawn virtually, fixed column widths, one selected cell moved with the keyboard.
 */
import { useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Loader2 } from "lucide-react";
import { commands, type ParsedTable } from "../bindings";
import { gridMove, type Cell } from "./gridMove";
import { useKeyedState } from "../services/useKeyedState";
import { keepView, recalledView, useKeptScroll } from "../services/viewMemory";
import { useDiskRevision } from "../services/windowBack";

const ROW_HEIGHT = 32;
const NUMBER_WIDTH = 56;
const COLUMN_WIDTH = 180;
const OVERSCAN = 12;

type Load = { state: "loading" } | { state: "error"; error: string } | { state: "ready"; table: ParsedTable };

export function TableView({ path }: { path: string }) {
  const [load, setLoad] = useKeyedState<string, Load>(path, { state: "loading" });
  // Read again when another program changed the file; the grid on screen stays until the new read.
  const revision = useDiskRevision(path);
  useEffect(() => {
    let live = true;
    commands.parseTable(path).then(
      (result) =>
        live &&
        setLoad(
          result.status === "ok"
            ? { state: "ready", table: result.data }
            : { state: "error", error: String(result.error) },
        ),
      (error) => live && setLoad({ state: "error", error: String(error) }),
    );
    return () => void (live = false);
  }, [path, revision, setLoad]);
  if (load.state === "loading") return <Loader2 className="m-auto mt-16 size-6 animate-spin opacity-50" />;
  if (load.state === "error")
    return <div className="m-8 text-sm opacity-70">Could not read this file: {load.error}</div>;
  if (load.table.columns.length === 0)
    return <div className="m-8 text-sm opacity-70">This file has no tabular data to display.</div>;
  return <Grid path={path} table={load.table} />;
}

function Grid({ path, table }: { path: string; table: ParsedTable }) {
  const scroller = useRef<HTMLDivElement>(null);
  const columns = table.columns.length;
  const rows = table.rows.length;
  // Drawn again after leaving the drawn documents, the grid comes back where it stood.
  const recalled = useKeptScroll("tableScroll", path, scroller);
  // The kept cell belongs to the data the grid was drawn with; data read anew starts with none.
  const [drawnWith] = useState(table);
  const [selected, setSelected] = useKeyedState<ParsedTable, Cell | null>(table, () => {
    if (table !== drawnWith) return null;
    const cell = recalledView<Cell | null>("tableCell", path);
    return cell && cell.row < rows && cell.column < columns ? cell : null;
  });
  useEffect(() => keepView("tableCell", path, selected), [path, selected]);
  // The virtualizer changes in place, so this grid is drawn unmemoised, as it is written to be.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    initialOffset: recalled?.top ?? 0,
    // The sticky header row sits above the first row and covers the top of the view: rows start
    // below it, and a row scrolled to from below stops under it rather than behind it.
    paddingStart: ROW_HEIGHT,
    scrollPaddingStart: ROW_HEIGHT,
  });
  useEffect(() => {
    if (!selected || !scroller.current) return;
    virtualizer.scrollToIndex(selected.row, { align: "auto" });
    const el = scroller.current;
    const left = NUMBER_WIDTH + selected.column * COLUMN_WIDTH;
    if (left < el.scrollLeft + NUMBER_WIDTH) el.scrollLeft = left - NUMBER_WIDTH;
    else if (left + COLUMN_WIDTH > el.scrollLeft + el.clientWidth) el.scrollLeft = left + COLUMN_WIDTH - el.clientWidth;
  }, [selected, virtualizer]);

  const width = NUMBER_WIDTH + columns * COLUMN_WIDTH;
  const cellStyle = "shrink-0 truncate border-r border-b px-2 leading-8";
  return (
    <div
      ref={scroller}
      role="grid"
      aria-rowcount={rows + 1}
      aria-colcount={columns + 1}
      tabIndex={0}
      className="h-full overflow-auto font-mono text-xs outline-none"
      onKeyDown={(e) => {
        if (!selected) return;
        const next = gridMove(selected, e.key, e.shiftKey, rows, columns);
        if (!next) return;
        e.preventDefault();
        setSelected(next);
      }}
    >
      <div style={{ width, height: virtualizer.getTotalSize(), position: "relative" }}>
        <div
          role="row"
          className="sticky top-0 z-10 flex bg-neutral-100 font-semibold dark:bg-neutral-900"
          style={{ height: ROW_HEIGHT }}
        >
          <div role="columnheader" className={cellStyle} style={{ width: NUMBER_WIDTH }} />
          {table.columns.map((name, c) => (
            <div
              key={c}
              role="columnheader"
              className={cellStyle}
              style={{ width: COLUMN_WIDTH }}
              title={name || `Column ${c + 1}`}
            >
              {name || `Column ${c + 1}`}
            </div>
          ))}
        </div>
        {virtualizer.getVirtualItems().map((item) => {
          const row = table.rows[item.index] ?? [];
          return (
            <div
              key={item.key}
              role="row"
              aria-rowindex={item.index + 2}
              className="absolute left-0 flex"
              style={{ top: item.start, height: ROW_HEIGHT }}
            >
              <div role="rowheader" className={`${cellStyle} text-right opacity-60`} style={{ width: NUMBER_WIDTH }}>
                {item.index + 1}
              </div>
              {table.columns.map((_, c) => {
                const isSelected = selected?.row === item.index && selected.column === c;
                return (
                  <div
                    key={c}
                    role="gridcell"
                    aria-selected={isSelected}
                    className={`${cellStyle} ${isSelected ? "outline-2 -outline-offset-2 outline-blue-500" : ""}`}
                    style={{ width: COLUMN_WIDTH }}
                    title={row[c] ?? ""}
                    onClick={() => {
                      setSelected({ row: item.index, column: c });
                      scroller.current?.focus({ preventScroll: true });
                    }}
                  >
                    {row[c] ?? ""}
                  </div>
                );
              })}
            </div>
          );
        })}
      </div>
    </div>
  );
}
