/** The "Files" pane: the open folder's tree, its context menu and the file operations. */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ChevronDown, ChevronRight, FilePlus, Folder, FolderOpen, FolderPlus, Loader2 } from "lucide-react";
import { useTree } from "@headless-tree/react";
import { fileTreeConfig, nodeOf } from "./treeConfig";
import { FileIcon } from "./fileIcons";
import { ContextMenu } from "radix-ui";
import { copyText, dialog, fs } from "../plugins";
import {
  addToGitignore,
  createEntry,
  duplicateNode,
  listFolder,
  moveEntry,
  pasteEntry,
  type TreeNode,
} from "./fileOps";
import { lastSegment, movedPath, parentPath, relativePath } from "./paths";
import { pluginFileSystem } from "./operations";
import { fileClipboard, reportFailure } from "./fileClipboard";
import { FileTreeMenu } from "./FileTreeMenu";
import { InlineInput } from "./InlineInput";

type Props = {
  root: string;
  openFile: (f: { path: string; name: string }) => void;
  onMoved: (from: string, to: string) => void;
  onDeleted: (path: string) => void;
};

export function FileTree({ root, openFile, onMoved, onDeleted }: Props) {
  const [children, setChildren] = useState<Record<string, TreeNode[]>>({});
  const [expanded, setExpanded] = useState<Set<string>>(new Set([root]));
  const [input, setInput] = useState<{ folder: string; kind: "file" | "folder" | "rename"; node?: TreeNode } | null>(
    null,
  );
  const clip = useSyncExternalStore(
    (onChange) => {
      const sub = fileClipboard.subscribe(onChange);
      return () => sub.unsubscribe();
    },
    () => fileClipboard.getSnapshot().context,
  );

  const refresh = useCallback(async (folder: string) => {
    try {
      const list = await listFolder(pluginFileSystem, folder);
      setChildren((c) => ({ ...c, [folder]: list }));
    } catch (e) {
      reportFailure("Failed to refresh folder", folder, e);
    }
  }, []);
  const refreshParent = (path: string) => refresh(parentPath(path) ?? root);

  useEffect(() => {
    setChildren({});
    setExpanded(new Set([root]));
    void refresh(root);
  }, [root, refresh]);

  const toggle = (id: string) => {
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else {
        next.add(id);
        if (!children[id]) void refresh(id);
      }
      return next;
    });
  };

  // The tree component reads the listed folders through this ref, so it always sees the latest lists.
  const lists = useRef(children);
  lists.current = children;
  const setExpandedItems = (update: string[] | ((old: string[]) => string[])) =>
    setExpanded((s) => {
      const next = new Set(typeof update === "function" ? update([...s]) : update);
      next.add(root);
      for (const id of next) if (!s.has(id) && !lists.current[id]) void refresh(id);
      return next;
    });
  // An open folder that was renamed or moved stays open at its new path, with the open folders below it.
  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  const followMove = (from: string, to: string) => {
    const moved = [...expandedNow.current].filter((id) => movedPath(id, from, to) !== id);
    setExpanded((s) => new Set([...s].map((id) => movedPath(id, from, to))));
    // The lists under the old path name their entries by it: list the folders again at the new one.
    setChildren((c) => Object.fromEntries(Object.entries(c).filter(([id]) => movedPath(id, from, to) === id)));
    for (const id of moved) void refresh(movedPath(id, from, to));
  };

  // The same list while nothing was expanded or collapsed: a new one makes the tree rebuild itself.
  const expandedItems = useMemo(() => [...expanded], [expanded]);
  const tree = useTree<TreeNode>(
    fileTreeConfig({ root, lists: () => lists.current, expanded: expandedItems, setExpandedItems, openFile }),
  );
  useEffect(() => tree.rebuildTree(), [tree, children, expanded]);

  const startCreate = (folder: string, kind: "file" | "folder") => {
    setExpanded((s) => new Set(s).add(folder));
    if (!children[folder]) void refresh(folder);
    setInput({ folder, kind });
  };

  const commit = async (value: string) => {
    const current = input;
    setInput(null);
    if (!current) return;
    const name = value.trim();
    if (current.kind === "rename") {
      const node = current.node!;
      if (!name || name === node.name) return;
      try {
        const folder = parentPath(node.id) ?? root;
        const target = await pluginFileSystem.join(folder, name);
        if (target !== node.id) {
          await moveEntry(pluginFileSystem, node.id, target);
          followMove(node.id, target);
          onMoved(node.id, target);
        }
      } catch (e) {
        reportFailure("Failed to rename", node.id, e);
      }
      await refreshParent(node.id);
      return;
    }
    if (!name) return;
    try {
      const path = await createEntry(pluginFileSystem, current.folder, name, current.kind === "folder");
      if (current.kind === "file") openFile({ path, name: lastSegment(path) });
    } catch (e) {
      reportFailure(`Failed to create ${current.kind}`, name, e);
    }
    await refresh(current.folder);
  };

  const act = async (op: string, node: TreeNode) => {
    const folder = node.isDirectory ? node.id : (parentPath(node.id) ?? root);
    const entry = { path: node.id, name: node.name, isDirectory: node.isDirectory };
    switch (op) {
      case "newFile":
        return startCreate(node.id, "file");
      case "newFolder":
        return startCreate(node.id, "folder");
      case "cut":
        return fileClipboard.trigger.cut({ entry });
      case "copy":
        return fileClipboard.trigger.copied({ entry });
      case "duplicate":
        try {
          await duplicateNode(pluginFileSystem, parentPath(node.id) ?? root, node);
        } catch (e) {
          reportFailure("Failed to duplicate", node.id, e);
        }
        return refreshParent(node.id);
      case "paste": {
        const { entry: source, mode } = fileClipboard.getSnapshot().context;
        if (!source || !mode) return;
        try {
          const moved = await pasteEntry(pluginFileSystem, folder, source, mode);
          if (mode === "cut") {
            fileClipboard.trigger.cleared();
            if (moved !== source.path) {
              followMove(source.path, moved);
              onMoved(source.path, moved);
            }
            await refreshParent(source.path);
          }
        } catch (e) {
          reportFailure("Failed to paste into", folder, e);
        }
        setExpanded((s) => new Set(s).add(folder));
        return refresh(folder);
      }
      case "copyPath":
        return copyText(node.id).catch(() => {});
      case "copyRelativePath":
        return copyText(relativePath(root, node.id)).catch(() => {});
      case "gitignore":
        return addToGitignore(pluginFileSystem, root, node.id).catch((e) =>
          reportFailure("Failed to update .gitignore", node.id, e),
        );
      case "rename":
        return setInput({ folder, kind: "rename", node });
      case "delete": {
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
      }
      case "collapseAll":
        return setExpanded(new Set([root]));
    }
  };

  const inlineInput = (indent: number, initial: string, placeholder?: string, kind?: "file" | "folder") => (
    <InlineInput
      indent={indent}
      initial={initial}
      placeholder={placeholder}
      kind={kind}
      onCommit={(v) => void commit(v)}
      onCancel={() => setInput(null)}
    />
  );

  const creating = input && input.kind !== "rename" ? input : null;
  const creationRow = (level: number) =>
    creating && (
      <div className="flex items-center gap-1 py-0.5">
        {inlineInput(
          level * 8 + 4,
          "",
          creating.kind === "file" ? "File name" : "Folder name",
          creating.kind === "file" ? "file" : "folder",
        )}
      </div>
    );

  const rootNode: TreeNode = { id: root, name: lastSegment(root), isDirectory: true };
  const rootLoading = children[root] === undefined;
  return (
    <div {...tree.getContainerProps("Files")} className="text-xs outline-none">
      <ContextMenu.Root>
        <ContextMenu.Trigger asChild>
          <div className="group flex items-center gap-1 px-1 py-1 font-medium" onClick={() => toggle(root)}>
            {expanded.has(root) ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
            {rootLoading ? (
              <Loader2 data-testid="root-spinner" className="size-4 animate-spin" />
            ) : (
              <Folder className="size-4" />
            )}
            <span className="flex-1 truncate">{rootNode.name}</span>
            <button
              title="New file"
              className="hidden group-focus-within:block group-hover:block"
              onClick={(e) => (e.stopPropagation(), startCreate(root, "file"))}
            >
              <FilePlus className="size-3.5" />
            </button>
            <button
              title="New folder"
              className="hidden group-focus-within:block group-hover:block"
              onClick={(e) => (e.stopPropagation(), startCreate(root, "folder"))}
            >
              <FolderPlus className="size-3.5" />
            </button>
          </div>
        </ContextMenu.Trigger>
        <FileTreeMenu node={rootNode} isRoot canPaste={clip.entry !== null} onAction={(op) => void act(op, rootNode)} />
      </ContextMenu.Root>
      {tree.isSearchOpen() && (
        <input
          {...tree.getSearchInputElementProps()}
          aria-label="Find in files tree"
          className="mx-1 mb-1 w-[calc(100%-0.5rem)] rounded border px-1"
        />
      )}
      {expanded.has(root) && (
        <>
          {creating?.folder === root && creationRow(1)}
          {tree.getItems().map((item) => {
            // Rows are drawn from the lists themselves: until the tree rebuilds, it may still hold a path that is gone.
            const node = nodeOf(children, item.getId());
            if (!node) return null;
            const level = item.getItemMeta().level + 1;
            const open = node.isDirectory && expanded.has(node.id);
            return (
              <div key={node.id}>
                <ContextMenu.Root>
                  <ContextMenu.Trigger asChild>
                    <div
                      {...item.getProps()}
                      className={`flex cursor-default items-center gap-1 rounded px-1 py-0.5 outline-none hover:bg-black/5 focus:bg-black/10 dark:hover:bg-white/5 dark:focus:bg-white/10 ${item.isSelected() ? "bg-blue-500/15" : ""} ${item.isMatchingSearch() ? "ring-1 ring-blue-500/50" : ""}`}
                      style={{ paddingLeft: level * 8 + (node.isDirectory ? 4 : 2) }}
                    >
                      {node.isDirectory ? (
                        open ? (
                          <ChevronDown className="size-3" />
                        ) : (
                          <ChevronRight className="size-3" />
                        )
                      ) : (
                        <span className="w-3" />
                      )}
                      {node.isDirectory ? (
                        open ? (
                          <FolderOpen className="size-4" />
                        ) : (
                          <Folder className="size-4" />
                        )
                      ) : (
                        <FileIcon name={node.name} />
                      )}
                      {input?.kind === "rename" && input.node?.id === node.id ? (
                        inlineInput(0, node.name)
                      ) : (
                        <span className="truncate">{node.name}</span>
                      )}
                    </div>
                  </ContextMenu.Trigger>
                  <FileTreeMenu
                    node={node}
                    isRoot={false}
                    canPaste={clip.entry !== null}
                    onAction={(op) => void act(op, node)}
                  />
                </ContextMenu.Root>
                {open && creating?.folder === node.id && creationRow(level + 1)}
              </div>
            );
          })}
        </>
      )}
    </div>
  );
}
