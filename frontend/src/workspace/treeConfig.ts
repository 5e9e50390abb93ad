/**
 * How the file tree component sees the listed folders and which keys it answers: arrows move and
 * open or close folders, Home and End go to the ends, Enter opens a file (or opens or closes a
 * folder), typing finds the next name that begins with what was typed, and Control+Space,
 * Shift+arrows and Control+A select.
 */
import {
  hotkeysCoreFeature,
  searchFeature,
  selectionFeature,
  syncDataLoaderFeature,
  type TreeConfig,
} from "@headless-tree/core";
import type { TreeNode } from "./fileOps";
import { lastSegment } from "./paths";

export type FileTreeSource = {
  root: string;
  /** The listed folders: folder path → its children, as listed. */
  lists: () => Record<string, TreeNode[]>;
  expanded: string[];
  setExpandedItems: (update: string[] | ((old: string[]) => string[])) => void;
  openFile: (file: { path: string; name: string }) => void;
};

/** The node of a listed path; a path not listed (yet) has none. */
export function nodeOf(lists: Record<string, TreeNode[]>, id: string): TreeNode | null {
  for (const list of Object.values(lists)) {
    const node = list.find((n) => n.id === id);
    if (node) return node;
  }
  return null;
}

/**
 * The tree component may still ask for a path that a rename, move or delete took out of the lists
 * (its flat rows are rebuilt only after the lists change), and for the root, which no list holds;
 * it cannot take "none" for an answer, so such a path gets a node of its own name, never drawn as a row.
 */
function itemOf(source: FileTreeSource, id: string): TreeNode {
  return nodeOf(source.lists(), id) ?? { id, name: lastSegment(id), isDirectory: id === source.root };
}

export function fileTreeConfig(source: FileTreeSource): TreeConfig<TreeNode> {
  return {
    rootItemId: source.root,
    state: { expandedItems: source.expanded },
    setExpandedItems: source.setExpandedItems,
    getItemName: (item) => item.getItemData().name,
    isItemFolder: (item) => item.getItemData().isDirectory,
    dataLoader: {
      getItem: (id) => itemOf(source, id),
      getChildren: (id) => (source.lists()[id] ?? []).map((n) => n.id),
    },
    onPrimaryAction: (item) => {
      const node = item.getItemData();
      if (!node.isDirectory) source.openFile({ path: node.id, name: node.name });
    },
    isSearchMatchingItem: (search, item) =>
      search.length > 0 && item.getItemName().toLowerCase().startsWith(search.toLowerCase()),
    hotkeys: {
      customOpenFocused: {
        hotkey: "Enter",
        isEnabled: (tree) => !tree.isSearchOpen(),
        preventDefault: true,
        handler: (_e, tree) => {
          const item = tree.getFocusedItem();
          if (!item.isFolder()) item.primaryAction();
          else if (item.isExpanded()) item.collapse();
          else item.expand();
        },
      },
    },
    features: [syncDataLoaderFeature, selectionFeature, hotkeysCoreFeature, searchFeature],
  };
}
