/** One entry of the files tree: its row, its context menu, and the new entry's name row below an open folder. */
import { ChevronDown, ChevronRight, Folder, FolderOpen } from "lucide-react";
import type { ItemInstance } from "@headless-tree/core";
import { ContextMenu } from "radix-ui";
import { FileIcon } from "./fileIcons";
import type { TreeNode } from "./fileOps";
import { FileTreeMenu } from "./FileTreeMenu";
import { CreationRow, InlineInput } from "./InlineInput";
import type { NameInputState } from "./useNameInput";

export function FileTreeRow(props: {
  item: ItemInstance<TreeNode>;
  node: TreeNode;
  open: boolean;
  names: NameInputState;
  canPaste: boolean;
  onAction: (op: string) => void;
}) {
  const { item, node, open, names, canPaste, onAction } = props;
  const level = item.getItemMeta().level + 1;
  const commit = (v: string) => void names.commit(v);
  return (
    <div>
      <ContextMenu.Root>
        <ContextMenu.Trigger asChild>
          <div
            {...item.getProps()}
            className={`flex cursor-default items-center gap-1 rounded px-1 py-0.5 outline-none hover:bg-black/5 focus:bg-black/10 dark:hover:bg-white/5 dark:focus:bg-white/10 ${item.isSelected() ? "bg-blue-500/15" : ""} ${item.isMatchingSearch() ? "ring-1 ring-blue-500/50" : ""}`}
            style={{ paddingLeft: level * 8 + (node.isDirectory ? 4 : 2) }}
          >
            <EntryIcons node={node} open={open} />
            {names.renaming === node.id ? (
              <InlineInput indent={0} initial={node.name} onCommit={commit} onCancel={names.cancel} />
            ) : (
              <span className="truncate">{node.name}</span>
            )}
          </div>
        </ContextMenu.Trigger>
        <FileTreeMenu node={node} isRoot={false} canPaste={canPaste} onAction={onAction} />
      </ContextMenu.Root>
      {open && names.creating?.folder === node.id && (
        <CreationRow level={level + 1} kind={names.creating.kind} onCommit={commit} onCancel={names.cancel} />
      )}
    </div>
  );
}

/** A folder's chevron and folder icon, open or closed; a file's place for a chevron and its type's icon. */
function EntryIcons({ node, open }: { node: TreeNode; open: boolean }) {
  if (!node.isDirectory)
    return (
      <>
        <span className="w-3" />
        <FileIcon name={node.name} />
      </>
    );
  return open ? (
    <>
      <ChevronDown className="size-3" />
      <FolderOpen className="size-4" />
    </>
  ) : (
    <>
      <ChevronRight className="size-3" />
      <Folder className="size-4" />
    </>
  );
}
