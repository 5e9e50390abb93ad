/** The tree's one inline name input: a new file or folder in a folder, or a new name for an entry. */
import { useState } from "react";
import { createEntry, moveEntry, namedPath, type TreeNode } from "./fileOps";
import { lastSegment, parentPath } from "./paths";
import { pluginFileSystem } from "./operations";
import { reportFailure } from "./fileClipboard";
import type { FolderLists } from "./useFolderLists";

export type NameInput = { kind: "file" | "folder"; folder: string } | { kind: "rename"; node: TreeNode };

export type NameInputCallbacks = {
  openFile: (f: { path: string; name: string }) => void;
  onMoved: (from: string, to: string) => void;
};

export function useNameInput(folders: FolderLists, { openFile, onMoved }: NameInputCallbacks) {
  const [input, setInput] = useState<NameInput | null>(null);

  const startCreate = (folder: string, kind: "file" | "folder") => {
    folders.expand(folder);
    if (!folders.children[folder]) void folders.refresh(folder);
    setInput({ folder, kind });
  };
  const startRename = (node: TreeNode) => setInput({ kind: "rename", node });
  const cancel = () => setInput(null);

  const rename = async (node: TreeNode, name: string) => {
    if (!name || name === node.name) return;
    try {
      const folder = parentPath(node.id) ?? folders.root;
      const target = await namedPath(pluginFileSystem, folder, name);
      if (target !== node.id) {
        await moveEntry(pluginFileSystem, node.id, target);
        folders.followMove(node.id, target);
        onMoved(node.id, target);
      }
    } catch (e) {
      reportFailure("Failed to rename", node.id, e);
    }
    await folders.refreshParent(node.id);
  };

  const create = async (folder: string, kind: "file" | "folder", name: string) => {
    if (!name) return;
    try {
      const path = await createEntry(pluginFileSystem, folder, name, kind === "folder");
      if (kind === "file") openFile({ path, name: lastSegment(path) });
    } catch (e) {
      reportFailure(`Failed to create ${kind}`, name, e);
    }
    await folders.refresh(folder);
  };

  const commit = async (value: string) => {
    const current = input;
    setInput(null);
    if (!current) return;
    const name = value.trim();
    if (current.kind === "rename") return rename(current.node, name);
    return create(current.folder, current.kind, name);
  };

  return {
    /** The creation under way, if any. */
    creating: input && input.kind !== "rename" ? input : null,
    /** The path of the entry being renamed, if any. */
    renaming: input?.kind === "rename" ? input.node.id : null,
    startCreate,
    startRename,
    commit,
    cancel,
  };
}

export type NameInputState = ReturnType<typeof useNameInput>;
