/** The "Files" pane: the open folder's tree, its context menu and the file operations. */
import { useEffect, useMemo, useRef } from "react";
import { useSelector } from "@xstate/react";
import { useTree } from "@headless-tree/react";
import { fileTreeConfig, nodeOf } from "./treeConfig";
import type { TreeNode } from "./fileOps";
import { foldersDownTo, lastSegment } from "./paths";
import { folderRevealStore } from "./folderReveal";
import { CreationRow } from "./InlineInput";
import { FileTreeRootRow } from "./FileTreeRootRow";
import { FileTreeRow } from "./FileTreeRow";
import { useFolderLists } from "./useFolderLists";
import { useNameInput } from "./useNameInput";
import { useCanPaste, useTreeActions } from "./useTreeActions";

type Props = {
  root: string;
  openFile: (f: { path: string; name: string }) => void;
  onMoved: (from: string, to: string) => void;
  onDeleted: (path: string) => void;
};

export function FileTree({ root, openFile, onMoved, onDeleted }: Props) {
  const folders = useFolderLists(root);
  const names = useNameInput(folders, { openFile, onMoved });
  const act = useTreeActions(folders, names, { onMoved, onDeleted });
  const canPaste = useCanPaste();
  const { children, expanded } = folders;

  // The same list while nothing was expanded or collapsed: a new one makes the tree rebuild itself.
  const expandedItems = useMemo(() => [...expanded], [expanded]);
  const tree = useTree<TreeNode>(
    fileTreeConfig({
      root,
      lists: () => folders.lists.current,
      expanded: expandedItems,
      setExpandedItems: folders.setExpandedItems,
      openFile,
    }),
  );
  useEffect(() => tree.rebuildTree(), [tree, children, expanded]);

  // A folder a link leads to: the folders down to it open (listed as they open), it is selected and
  // focused for the keys, and its row is brought into view once its parent's list draws it.
  const asked = useSelector(folderRevealStore, (s) => s.context.path);
  const revealed = useRef<string | null>(null);
  useEffect(() => {
    if (asked === null) return;
    folderRevealStore.trigger.taken();
    const chain = foldersDownTo(root, asked);
    if (!chain?.length) return;
    folders.setExpandedItems((open) => [...open, ...chain]);
    tree.setSelectedItems([asked]);
    tree.getItemInstance(asked).setFocused();
    revealed.current = asked;
  }, [asked, root, tree, folders]);
  useEffect(() => {
    const row = revealed.current === null ? null : tree.getItemInstance(revealed.current).getElement();
    if (!row) return;
    row.scrollIntoView({ block: "nearest" });
    revealed.current = null;
  }, [asked, tree, children, expanded]);

  const rootNode: TreeNode = { id: root, name: lastSegment(root), isDirectory: true };
  return (
    <div {...tree.getContainerProps("Files")} className="text-xs outline-none">
      <FileTreeRootRow
        node={rootNode}
        open={expanded.has(root)}
        loading={children[root] === undefined}
        canPaste={canPaste}
        onToggle={() => folders.toggle(root)}
        onCreate={(kind) => names.startCreate(root, kind)}
        onAction={(op) => void act(op, rootNode)}
      />
      {tree.isSearchOpen() && (
        <input
          {...tree.getSearchInputElementProps()}
          aria-label="Find in files tree"
          className="mx-1 mb-1 w-[calc(100%-0.5rem)] rounded border px-1"
        />
      )}
      {expanded.has(root) && (
        <>
          {names.creating?.folder === root && (
            <CreationRow
              level={1}
              kind={names.creating.kind}
              onCommit={(v) => void names.commit(v)}
              onCancel={names.cancel}
            />
          )}
          {tree.getItems().map((item) => {
            // Rows are drawn from the lists themselves: until the tree rebuilds, it may still hold a path that is gone.
            const node = nodeOf(children, item.getId());
            if (!node) return null;
            return (
              <FileTreeRow
                key={node.id}
                item={item}
                node={node}
                open={node.isDirectory && expanded.has(node.id)}
                names={names}
                canPaste={canPaste}
                onAction={(op) => void act(op, node)}
              />
            );
          })}
        </>
      )}
    </div>
  );
}
