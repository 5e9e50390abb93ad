/** The cell-shortcut reference of the status bar: each action with its keys and what it runs. */
import {
  convertCellTo,
  copyCell,
  cutCell,
  deleteCell,
  enterCellCommandMode,
  enterCellEditMode,
  insertCellAbove,
  insertCellBelow,
  mergeCellDown,
  moveCellDown,
  moveCellUp,
  pasteCell,
  type CellOperation,
} from "../notebook/cells/operations";

/** An action: a cell operation on the active notebook, or a command of the registry. */
export type CellShortcutAction = { operation: CellOperation } | { command: string };

export const CELL_SHORTCUTS: ReadonlyArray<{
  heading: string;
  label: string;
  keys: readonly string[];
  action: CellShortcutAction;
}> = [
  { heading: "Run", label: "Run cell", keys: ["Mod", "Enter"], action: { command: "notebook.run_active" } },
  {
    heading: "Run",
    label: "Run & select next",
    keys: ["Shift", "Enter"],
    action: { command: "notebook.run_active_advance" },
  },
  {
    heading: "Run",
    label: "Run & insert below",
    keys: ["Alt", "Enter"],
    action: { command: "notebook.run_active_insert_below" },
  },
  { heading: "Mode", label: "Edit cell", keys: ["Enter"], action: { operation: enterCellEditMode } },
  { heading: "Mode", label: "Select cell", keys: ["Esc"], action: { operation: enterCellCommandMode } },
  { heading: "Cells", label: "Insert above", keys: ["a"], action: { operation: insertCellAbove("code") } },
  { heading: "Cells", label: "Insert below", keys: ["b"], action: { operation: insertCellBelow("code") } },
  { heading: "Cells", label: "Delete cell", keys: ["d", "d"], action: { operation: deleteCell } },
  { heading: "Cells", label: "Merge below", keys: ["Shift", "m"], action: { operation: mergeCellDown } },
  { heading: "Cells", label: "Move up", keys: ["Mod", "Shift", "ArrowUp"], action: { operation: moveCellUp } },
  { heading: "Cells", label: "Move down", keys: ["Mod", "Shift", "ArrowDown"], action: { operation: moveCellDown } },
  { heading: "Cell type", label: "Code", keys: ["y"], action: { operation: convertCellTo("code") } },
  { heading: "Cell type", label: "Markdown", keys: ["m"], action: { operation: convertCellTo("markdown") } },
  { heading: "Cell type", label: "Raw", keys: ["r"], action: { operation: convertCellTo("raw") } },
  { heading: "Clipboard", label: "Copy cell", keys: ["c"], action: { operation: copyCell } },
  { heading: "Clipboard", label: "Cut cell", keys: ["x"], action: { operation: cutCell } },
  { heading: "Clipboard", label: "Paste cell", keys: ["v"], action: { operation: pasteCell } },
];

/** The reference's headings in order, each with its actions. */
export function cellShortcutGroups() {
  const groups = new Map<string, Array<(typeof CELL_SHORTCUTS)[number]>>();
  for (const row of CELL_SHORTCUTS) groups.set(row.heading, [...(groups.get(row.heading) ?? []), row]);
  return [...groups.entries()].map(([heading, rows]) => ({ heading, rows }));
}
