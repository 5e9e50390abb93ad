/** The open folder's listed folders and which of them are open, kept in step with renames and moves. */
import { useCallback, useEffect, useRef } from "react";
import { listFolder, type TreeNode } from "./fileOps";
import { movedPath, parentPath } from "./paths";
import { pluginFileSystem } from "./operations";
import { reportFailure } from "./fileClipboard";
import { useKeyedState } from "../services/useKeyedState";
import { useLatest } from "../services/useLatest";
import { onWindowBack } from "../services/windowBack";
import { watchFolder } from "./folderWatch";

export type FolderLists = ReturnType<typeof useFolderLists>;

export function useFolderLists(root: string) {
  // Another folder opened starts with nothing listed and only itself open.
  const [children, setChildren] = useKeyedState<string, Record<string, TreeNode[]>>(root, {});
  const [expanded, setExpanded] = useKeyedState(root, () => new Set([root]));

  const refresh = useCallback(
    async (folder: string) => {
      try {
        const list = await listFolder(pluginFileSystem, folder);
        setChildren((c) => ({ ...c, [folder]: list }));
      } catch (e) {
        reportFailure("Failed to refresh folder", folder, e);
      }
    },
    [setChildren],
  );
  const refreshParent = (path: string) => refresh(parentPath(path) ?? root);

  useEffect(() => void refresh(root), [root, refresh]);

  const toggle = (id: string) => {
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else {
        // Listed again on each opening: another program may have changed the folder since.
        next.add(id);
        void refresh(id);
      }
      return next;
    });
  };
  const expand = (folder: string) => setExpanded((s) => new Set(s).add(folder));
  const collapseAll = () => setExpanded(new Set([root]));

  // The tree component reads the listed folders through this ref, so it always sees the latest lists.
  const lists = useLatest(children);
  const setExpandedItems = (update: string[] | ((old: string[]) => string[])) =>
    setExpanded((s) => {
      const next = new Set(typeof update === "function" ? update([...s]) : update);
      next.add(root);
      for (const id of next) if (!s.has(id)) void refresh(id);
      return next;
    });

  // An open folder that was renamed or moved stays open at its new path, with the open folders below it.
  const expandedNow = useLatest(expanded);

  // Back in front, the open folders are listed again: another program may have added or removed entries.
  useEffect(
    () =>
      onWindowBack(() => {
        for (const id of expandedNow.current) void refresh(id);
      }),
    [expandedNow, refresh],
  );
  // The open folders are watched while they stay open, so a file a cell, the terminal or another
  // program makes, removes or renames shows at once; a folder closed costs nothing.
  const refreshNow = useLatest(refresh);
  const watching = useRef(new Map<string, () => void>());
  useEffect(() => {
    const now = watching.current;
    for (const [folder, stop] of now) {
      if (expanded.has(folder)) continue;
      stop();
      now.delete(folder);
    }
    for (const folder of expanded) {
      if (!now.has(folder))
        now.set(
          folder,
          watchFolder(folder, () => void refreshNow.current(folder)),
        );
    }
  }, [expanded, refreshNow]);
  useEffect(() => {
    const watched = watching.current;
    return () => {
      for (const stop of watched.values()) stop();
      watched.clear();
    };
  }, []);
  const followMove = (from: string, to: string) => {
    const moved = [...expandedNow.current].filter((id) => movedPath(id, from, to) !== id);
    setExpanded((s) => new Set([...s].map((id) => movedPath(id, from, to))));
    // The lists under the old path name their entries by it: list the folders again at the new one.
    setChildren((c) => Object.fromEntries(Object.entries(c).filter(([id]) => movedPath(id, from, to) === id)));
    for (const id of moved) void refresh(movedPath(id, from, to));
  };

  return {
    root,
    children,
    expanded,
    lists,
    refresh,
    refreshParent,
    toggle,
    expand,
    collapseAll,
    setExpandedItems,
    followMove,
  };
}
