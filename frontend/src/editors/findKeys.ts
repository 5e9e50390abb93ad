/**
 * Mod-f and Mod-Alt-f in code editors (code tabs and code cells): the editor's own search panel,
 * which also replaces. Bound ahead of the editor's default keys so that both reach the panel.
 */
import type { KeyBinding } from "@codemirror/view";
import { openSearchPanel } from "@codemirror/search";

export const findKeys: readonly KeyBinding[] = [
  { key: "Mod-f", run: openSearchPanel, preventDefault: true },
  { key: "Mod-Alt-f", run: openSearchPanel, preventDefault: true },
];

/**
 * Mod-f and Mod-Alt-f in a notebook's code cells: taken from the editor's own search panel and left
 * to the notebook's find bar, which searches every cell.
 */
export const notebookFindKeys: readonly KeyBinding[] = [
  { key: "Mod-f", run: () => true, preventDefault: true },
  { key: "Mod-Alt-f", run: () => true, preventDefault: true },
];
