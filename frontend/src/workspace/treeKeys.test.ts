import { beforeAll, describe, expect, it } from "vitest";
import { createTree } from "@headless-tree/core";
import { fileTreeConfig } from "./treeConfig";
import type { TreeNode } from "./fileOps";

type Listener = (e: unknown) => void;

// The tree component listens on its element and on the document; these tests give it stand-ins.
const documentListeners: Record<string, Listener> = {};
beforeAll(() => {
  const g = globalThis as Record<string, unknown>;
  g.document ??= {
    addEventListener: (t: string, fn: Listener) => (documentListeners[t] = fn),
    removeEventListener: () => {},
  };
  g.window ??= { addEventListener: () => {}, removeEventListener: () => {} };
  g.HTMLInputElement ??= class {};
});

const node = (id: string, isDirectory = false): TreeNode => ({
  id,
  name: id.slice(id.lastIndexOf("/") + 1),
  isDirectory,
});
const LISTS: Record<string, TreeNode[]> = {
  "/w": [node("/w/alpha", true), node("/w/beta.py"), node("/w/gamma.md")],
  "/w/alpha": [node("/w/alpha/inner.py")],
};

const CODES: Record<string, string> = { Shift: "ShiftLeft", Control: "ControlLeft", Space: "Space" };

function treeWithKeys() {
  let expanded = ["/w"];
  const opened: string[] = [];
  const element: {
    listeners: Record<string, Listener>;
    addEventListener: (t: string, fn: Listener) => void;
    removeEventListener: () => void;
  } = {
    listeners: {},
    addEventListener: (t, fn) => (element.listeners[t] = fn),
    removeEventListener: () => {},
  };
  const drawItems = () =>
    tree.getItems().forEach((item) => item.registerElement({ focus: () => {}, scrollIntoView: () => {} } as never));
  const setExpandedItems = (update: string[] | ((old: string[]) => string[])) => {
    expanded = typeof update === "function" ? update(expanded) : update;
    tree.setConfig((c) => ({ ...c, state: { ...c.state, expandedItems: expanded } }));
    drawItems();
  };
  const tree = createTree(
    fileTreeConfig({
      root: "/w",
      lists: () => LISTS,
      expanded,
      setExpandedItems,
      openFile: (f) => opened.push(f.path),
    }),
  );
  tree.setMounted(true);
  tree.rebuildTree();
  drawItems();
  tree.registerElement(element as never);
  /** Presses a chord such as "Shift+ArrowDown": its keys go down in order, then all come up. */
  const press = (chord: string) => {
    const keys = chord.split("+");
    for (const key of keys) {
      const code = CODES[key] ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key);
      element.listeners.keydown({ key, code, target: {}, preventDefault: () => {}, stopPropagation: () => {} });
    }
    for (const key of keys)
      documentListeners.keyup?.({ key, code: CODES[key] ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key) });
  };
  const focused = () => tree.getFocusedItem().getId();
  const selected = () => tree.getState().selectedItems ?? [];
  return { press, focused, selected, opened, expanded: () => expanded };
}

describe("the file tree's keys", () => {
  it.each<[string, string[], { focused: string; expanded?: string[]; opened?: string[]; selected?: string[] }]>([
    ["ArrowDown moves to the next row", ["ArrowDown"], { focused: "/w/beta.py" }],
    ["ArrowUp at the top stays", ["ArrowUp"], { focused: "/w/alpha" }],
    ["ArrowRight opens a closed folder", ["ArrowRight"], { focused: "/w/alpha", expanded: ["/w", "/w/alpha"] }],
    [
      "ArrowRight in an open folder goes to its first child",
      ["ArrowRight", "ArrowRight"],
      { focused: "/w/alpha/inner.py" },
    ],
    ["ArrowLeft on a child goes to its folder", ["ArrowRight", "ArrowRight", "ArrowLeft"], { focused: "/w/alpha" }],
    ["ArrowLeft on an open folder closes it", ["ArrowRight", "ArrowLeft"], { focused: "/w/alpha", expanded: ["/w"] }],
    ["End goes to the last row, Home to the first", ["End"], { focused: "/w/gamma.md" }],
    ["Home goes to the first row", ["End", "Home"], { focused: "/w/alpha" }],
    ["Enter opens the focused file", ["ArrowDown", "Enter"], { focused: "/w/beta.py", opened: ["/w/beta.py"] }],
    [
      "Enter opens a folder instead of a tab",
      ["Enter"],
      { focused: "/w/alpha", expanded: ["/w", "/w/alpha"], opened: [] },
    ],
    ["typing a letter finds the name beginning with it", ["g"], { focused: "/w/gamma.md", opened: [] }],
    ["Control+Space selects a row", ["Control+Space"], { focused: "/w/alpha", selected: ["/w/alpha"] }],
    [
      "Shift+ArrowDown extends the selection",
      ["Control+Space", "Shift+ArrowDown", "Shift+ArrowDown"],
      { focused: "/w/gamma.md", selected: ["/w/alpha", "/w/beta.py", "/w/gamma.md"] },
    ],
    [
      "Control+A selects every row",
      ["Control+a"],
      { focused: "/w/alpha", selected: ["/w/alpha", "/w/beta.py", "/w/gamma.md"] },
    ],
  ])("%s", (_name, chords, expected) => {
    const t = treeWithKeys();
    for (const chord of chords) t.press(chord);
    expect(t.focused()).toBe(expected.focused);
    if (expected.expanded) expect(t.expanded()).toEqual(expected.expanded);
    if (expected.opened) expect(t.opened).toEqual(expected.opened);
    if (expected.selected) expect([...t.selected()].sort()).toEqual(expected.selected);
  });
});

describe("a path the lists no longer hold", () => {
  it("is answered with its own name, and the tree walks on after the rename that took it away", () => {
    const lists: Record<string, TreeNode[]> = { "/w": [node("/w/a.ipynb"), node("/w/b.py")] };
    const tree = createTree(
      fileTreeConfig({
        root: "/w",
        lists: () => lists,
        expanded: ["/w"],
        setExpandedItems: () => {},
        openFile: () => {},
      }),
    );
    tree.setMounted(true);
    tree.rebuildTree();
    tree.getItemInstance("/w/a.ipynb").setFocused();
    lists["/w"] = [node("/w/b.py"), node("/w/c.ipynb")];
    // The rows before the rebuild still name the old path: asking for its data must not fail.
    expect(tree.getItems().map((i) => i.getItemName())).toEqual(["a.ipynb", "b.py"]);
    expect(tree.getItemInstance("/w").isFolder()).toBe(true);
    tree.rebuildTree();
    expect(tree.getItems().map((i) => i.getItemName())).toEqual(["b.py", "c.ipynb"]);
  });
});
