/** The context menu of a row of the files tree: the operations that apply to the folder, file or open folder's root. */
import type { ReactNode } from "react";
import { ContextMenu } from "radix-ui";
import { keyHint } from "../services/keys";
import type { TreeNode } from "./fileOps";

export function FileTreeMenu({
  node,
  isRoot,
  canPaste,
  onAction,
}: {
  node: TreeNode;
  isRoot: boolean;
  canPaste: boolean;
  /** Runs the chosen operation, by its name ("newFile", "rename", "delete", ...). */ onAction: (op: string) => void;
}) {
  const item = (label: string, op: string, keys?: string[], disabled = false, destructive = false) => (
    <ContextMenu.Item
      key={op}
      disabled={disabled}
      onSelect={() => onAction(op)}
      className={`flex cursor-default justify-between gap-6 rounded px-2 py-1 outline-none data-[highlighted]:bg-black/10 data-[disabled]:opacity-40 dark:data-[highlighted]:bg-white/10 ${destructive ? "text-red-600" : ""}`}
    >
      <span>{label}</span>
      {keys && <span className="opacity-50">{keyHint(keys)}</span>}
    </ContextMenu.Item>
  );
  const sep = (k: string) => <ContextMenu.Separator key={k} className="my-1 h-px bg-black/10 dark:bg-white/10" />;
  const noPaste = !canPaste;
  const groups: ReactNode[][] = isRoot
    ? [
        [item("New File", "newFile", ["Mod", "N"]), item("New Folder", "newFolder", ["Alt", "Mod", "N"])],
        [item("Paste", "paste", ["Mod", "V"], noPaste)],
        [item("Collapse All", "collapseAll")],
      ]
    : node.isDirectory
      ? [
          [item("New File", "newFile", ["Mod", "N"]), item("New Folder", "newFolder", ["Alt", "Mod", "N"])],
          [
            item("Cut", "cut", ["Mod", "X"]),
            item("Copy", "copy", ["Mod", "C"]),
            item("Duplicate", "duplicate", ["Mod", "D"]),
            item("Paste", "paste", ["Mod", "V"], noPaste),
          ],
          [
            item("Copy Path", "copyPath", ["Alt", "Mod", "C"]),
            item("Copy Relative Path", "copyRelativePath", ["Alt", "Mod", "Shift", "C"]),
          ],
          [item("Add to .gitignore", "gitignore")],
          [item("Rename", "rename", ["F2"]), item("Delete", "delete", ["Alt", "Mod", "Backspace"], false, true)],
          [item("Collapse All", "collapseAll")],
        ]
      : [
          [
            item("Cut", "cut", ["Mod", "X"]),
            item("Copy", "copy", ["Mod", "C"]),
            item("Duplicate", "duplicate", ["Mod", "D"]),
          ],
          [
            item("Copy Path", "copyPath", ["Alt", "Mod", "C"]),
            item("Copy Relative Path", "copyRelativePath", ["Alt", "Mod", "Shift", "C"]),
          ],
          [item("Add to .gitignore", "gitignore")],
          [item("Rename", "rename", ["F2"]), item("Delete", "delete", ["Alt", "Mod", "Backspace"], false, true)],
        ];
  return (
    <ContextMenu.Portal>
      {/* Focus stays where the chosen action put it (the rename and create inputs). */}
      <ContextMenu.Content
        className="z-50 min-w-56 rounded-md border bg-white p-1 text-xs shadow-md dark:bg-neutral-900"
        onCloseAutoFocus={(e) => e.preventDefault()}
      >
        {groups.flatMap((g, i) => (i ? [sep("s" + i), ...g] : g))}
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}
