/** The open folder's own row at the top of the files tree, with its new-file and new-folder buttons. */
import { ChevronDown, ChevronRight, FilePlus, Folder, FolderPlus, Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { ContextMenu } from "radix-ui";
import type { TreeNode } from "./fileOps";
import { FileTreeMenu } from "./FileTreeMenu";

export function FileTreeRootRow(props: {
  node: TreeNode;
  open: boolean;
  /** True until the folder's first list arrives. */
  loading: boolean;
  canPaste: boolean;
  onToggle: () => void;
  onCreate: (kind: "file" | "folder") => void;
  onAction: (op: string) => void;
}) {
  const { node, open, loading, canPaste, onToggle, onCreate, onAction } = props;
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>
        <div className="group flex items-center gap-1 px-1 py-1 font-medium" onClick={onToggle}>
          {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
          {loading ? (
            <Loader2 data-testid="root-spinner" className="size-4 animate-spin" />
          ) : (
            <Folder className="size-4" />
          )}
          <span className="flex-1 truncate">{node.name}</span>
          <CreateButton title="New file" onClick={() => onCreate("file")}>
            <FilePlus className="size-3.5" />
          </CreateButton>
          <CreateButton title="New folder" onClick={() => onCreate("folder")}>
            <FolderPlus className="size-3.5" />
          </CreateButton>
        </div>
      </ContextMenu.Trigger>
      <FileTreeMenu node={node} isRoot canPaste={canPaste} onAction={onAction} />
    </ContextMenu.Root>
  );
}

/** A button shown while the row is hovered or holds the focus; its click does not reach the row. */
function CreateButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      title={title}
      className="hidden group-focus-within:block group-hover:block"
      onClick={(e) => (e.stopPropagation(), onClick())}
    >
      {children}
    </button>
  );
}
