/** The operations of the files tree's context menu, run on the entry the menu was opened on. */
import { useSyncExternalStore } from "react";
import { copyText, dialog, fs } from "../plugins";
import { addToGitignore, duplicateNode, pasteEntry, type TreeNode } from "./fileOps";
import { parentPath, relativePath } from "./paths";
import { pluginFileSystem } from "./operations";
import { fileClipboard, reportFailure } from "./fileClipboard";
import type { FolderLists } from "./useFolderLists";
import type { NameInputState } from "./useNameInput";

export type TreeActionCallbacks = {
  onMoved: (from: string, to: string) => void;
  onDeleted: (path: string) => void;
};

/** Whether an entry was cut or copied, so that "Paste" can be offered. */
export function useCanPaste(): boolean {
  const clip = useSyncExternalStore(
    (onChange) => {
      const sub = fileClipboard.subscribe(onChange);
      return () => sub.unsubscribe();
    },
    () => fileClipboard.getSnapshot().context,
  );
  return clip.entry !== null;
}

/** The runner of a menu operation, by its name ("newFile", "rename", "delete", ...). */
export function useTreeActions(
  folders: FolderLists,
  names: NameInputState,
  { onMoved, onDeleted }: TreeActionCallbacks,
) {
  const { root, refresh, refreshParent } = folders;

  const paste = async (folder: string) => {
    const { entry: source, mode } = fileClipboard.getSnapshot().context;
    if (!source || !mode) return;
    try {
      const moved = await pasteEntry(pluginFileSystem, folder, source, mode);
      if (mode === "cut") {
        fileClipboard.trigger.cleared();
        if (moved !== source.path) {
          folders.followMove(source.path, moved);
          onMoved(source.path, moved);
        }
        await refreshParent(source.path);
      }
    } catch (e) {
      reportFailure("Failed to paste into", folder, e);
    }
    folders.expand(folder);
    return refresh(folder);
  };

  const remove = async (node: TreeNode) => {
    const ok = await dialog
      .confirm(`Are you sure you want to delete '${node.name}'? This cannot be undone.`, {
        title: "Delete",
        kind: "warning",
      })
      .catch(() => false);
    if (!ok) return;
    try {
      await fs.remove(node.id, { recursive: node.isDirectory });
      onDeleted(node.id);
    } catch (e) {
      reportFailure("Failed to delete", node.id, e);
    }
    return refreshParent(node.id);
  };

  const duplicate = async (node: TreeNode) => {
    try {
      await duplicateNode(pluginFileSystem, parentPath(node.id) ?? root, node);
    } catch (e) {
      reportFailure("Failed to duplicate", node.id, e);
    }
    return refreshParent(node.id);
  };

  return async (op: string, node: TreeNode) => {
    const folder = node.isDirectory ? node.id : (parentPath(node.id) ?? root);
    const entry = { path: node.id, name: node.name, isDirectory: node.isDirectory };
    switch (op) {
      case "newFile":
        return names.startCreate(node.id, "file");
      case "newFolder":
        return names.startCreate(node.id, "folder");
      case "cut":
        return fileClipboard.trigger.cut({ entry });
      case "copy":
        return fileClipboard.trigger.copied({ entry });
      case "duplicate":
        return duplicate(node);
      case "paste":
        return paste(folder);
      case "copyPath":
        return copyText(node.id).catch(() => {});
      case "copyRelativePath":
        return copyText(relativePath(root, node.id)).catch(() => {});
      case "gitignore":
        return addToGitignore(pluginFileSystem, root, node.id).catch((e) =>
          reportFailure("Failed to update .gitignore", node.id, e),
        );
      case "rename":
        return names.startRename(node);
      case "delete":
        return remove(node);
      case "collapseAll":
        return folders.collapseAll();
    }
  };
}
