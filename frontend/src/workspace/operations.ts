/** The workspace operations views call; each becomes one event of the workspace machine. */
import { documentLanguage, fileTypeForKind, fileTypeForPath } from "./fileTypes";
import { fs, path as pathPlugin } from "../plugins";
import type { FileSystem } from "./fileOps";
import type { WorkspaceActor } from "./machine";
import type { ConflictAnswer } from "./types";
import { foldersDownTo, lastSegment, VIEW_PREFIX, viewName } from "./paths";
import { folderRevealStore } from "./folderReveal";
import { flushDocument } from "./flush";

export function workspaceOperations(actor: WorkspaceActor) {
  const opening = (path: string, name: string) => {
    const kind = fileTypeForPath(path).kind;
    return { path, name, kind, language: documentLanguage(path, kind) };
  };
  return {
    setRootPath: (root: string | null) => actor.send({ type: "workspace.rootChanged", root }),
    openFile: ({ path, name }: { path: string; name: string }) =>
      actor.send({ type: "document.openRequested", ...opening(path, name) }),
    openView: (kind: string) =>
      actor.send({ type: "document.openRequested", ...opening(VIEW_PREFIX + kind, viewName(kind)) }),
    focusFiles: () => actor.send({ type: "workspace.filesFocused" }),
    /** Shows a folder of the open folder in the files tree, opened and selected; false for one outside it. */
    revealFolder: (path: string) => {
      const root = actor.getSnapshot().context.root;
      if (root === null || foldersDownTo(root, path) === null) return false;
      actor.send({ type: "workspace.filesFocused" });
      folderRevealStore.trigger.asked({ path });
      return true;
    },
    closeFile: (path: string) => actor.send({ type: "document.closeRequested", path }),
    closeAllFiles: () => actor.send({ type: "document.closeAllRequested" }),
    setActivePath: (path: string) => actor.send({ type: "document.activateRequested", path }),
    setModel: (path: string, model: unknown) => actor.send({ type: "document.modelChanged", path, model }),
    markDirty: (path: string) => actor.send({ type: "document.dirty", path }),
    save: (path: string) => {
      flushDocument(path);
      const entry = actor.getSnapshot().context.entries[path];
      if (entry && fileTypeForKind(entry.kind)?.capabilities.savable)
        actor.send({ type: "document.saveRequested", path });
    },
    saveActive: () => {
      const active = actor.getSnapshot().context.active;
      if (active) flushDocument(active);
      actor.send({ type: "document.saveActiveRequested" });
    },
    /** Opens `path` at a place; `end` (on the same line) makes it a range, as a search match. */
    navigateTo: (path: string, line = 0, character = 0, end?: number) =>
      actor.send({ type: "document.navigationRequested", ...opening(path, lastSegment(path)), line, character, end }),
    consumeNavigation: (path: string) => actor.send({ type: "document.navigationConsumed", path }),
    /** Answers a file changed on disk under unsaved edits; "keep" writes what the editor holds now. */
    answerConflict: (path: string, answer: ConflictAnswer) => {
      if (answer === "keep") flushDocument(path);
      actor.send({ type: "document.conflictAnswered", path, answer });
    },
    /** The window came back to the front. */
    windowFocused: () => actor.send({ type: "workspace.focused" }),
  };
}

/** The file operations' file system, played by the file-access and path plug-ins. */
export const pluginFileSystem: FileSystem = {
  readDir: (p) => fs.readDir(p),
  exists: (p) => fs.exists(p),
  readTextFile: (p) => fs.readTextFile(p),
  writeTextFile: (p, c, o) => fs.writeTextFile(p, c, o),
  mkdir: (p, o) => fs.mkdir(p, o),
  rename: (a, b) => fs.rename(a, b),
  remove: (p, o) => fs.remove(p, o),
  copyFile: (a, b, o) => fs.copyFile(a, b, o),
  join: (...parts) => pathPlugin.join(...parts),
};
