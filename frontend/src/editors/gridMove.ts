/** Keyboard moves of the table grid's selected cell; moves stop at the edges. */

export type Cell = { row: number; column: number };

/** The cell a key moves the selection to, or null when the key is not a move. */
export function gridMove(from: Cell, key: string, shift: boolean, rows: number, columns: number): Cell | null {
  const clamp = (row: number, column: number): Cell => ({
    row: Math.max(0, Math.min(rows - 1, row)),
    column: Math.max(0, Math.min(columns - 1, column)),
  });
  switch (key) {
    case "ArrowUp":
      return clamp(from.row - 1, from.column);
    case "ArrowDown":
    case "Enter":
      return clamp(from.row + 1, from.column);
    case "ArrowLeft":
      return clamp(from.row, from.column - 1);
    case "ArrowRight":
      return clamp(from.row, from.column + 1);
    case "Tab":
      return shift ? null : clamp(from.row, from.column + 1);
    case "Home":
      return clamp(from.row, 0);
    case "End":
      return clamp(from.row, columns - 1);
    default:
      return null;
  }
}
