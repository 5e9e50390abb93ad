/** The keys of a suggestion list (slash menu, emoji suggestions): what a key press does to it. */

export type MenuKeyResult = { kind: "select"; index: number } | { kind: "choose" } | { kind: "close" } | null;

export type MenuKey = { key: string; shift: boolean; composing: boolean };

/**
 * ArrowUp/ArrowDown and Tab/Shift+Tab move cyclically, Home and End jump to the ends, Enter chooses
 * (not while a character is being composed, nor in an empty list), Escape closes; other keys go on
 * to the editor (null).
 */
export function menuKey({ key, shift, composing }: MenuKey, index: number, count: number): MenuKeyResult {
  const step = (by: number) =>
    count === 0 ? null : ({ kind: "select", index: (index + by + count) % count } as const);
  switch (key) {
    case "ArrowDown":
      return step(1);
    case "ArrowUp":
      return step(-1);
    case "Tab":
      return step(shift ? -1 : 1);
    case "Home":
      return count === 0 ? null : { kind: "select", index: 0 };
    case "End":
      return count === 0 ? null : { kind: "select", index: count - 1 };
    case "Enter":
      return composing || count === 0 ? null : { kind: "choose" };
    case "Escape":
      return { kind: "close" };
    default:
      return null;
  }
}
