/** The commands of the workspace and the side bar: save, open, close, and which pane shows. */
import type { Dispatch, SetStateAction } from "react";
import { useCommands } from "../services/useCommands";
import { drawNow } from "../services/drawNow";
import { dialog } from "../plugins";
import { asksBeforeClose, closeAllAsksFor, type WorkspaceActor } from "../workspace/machine";
import { workspaceOperations } from "../workspace/operations";
import { quickOpenStore } from "../search/quickOpen";
import { focusSearch } from "../search/focusStore";
import { discardStore } from "./discardQuestion";

/** Registers the workspace and side-bar commands while mounted; `setSidebarOpen` opens and closes the side bar. */
export function useWorkspaceCommands(workspace: WorkspaceActor, setSidebarOpen: Dispatch<SetStateAction<boolean>>) {
  const ops = workspaceOperations(workspace);
  const openFolder = async () => {
    const chosen = await dialog.open({ directory: true, multiple: false, title: "Open Folder" });
    if (typeof chosen === "string") {
      ops.setRootPath(chosen);
      ops.focusFiles();
    }
  };

  useCommands(
    [
      {
        id: "workspace.save_active",
        title: "Save File",
        category: "Workspace",
        isEnabled: () => {
          const c = workspace.getSnapshot().context;
          return c.active !== null && c.entries[c.active]?.dirty === true;
        },
        execute: async () => {
          const c = workspace.getSnapshot().context;
          const e = c.active ? c.entries[c.active] : undefined;
          // A file deleted while open is written again only when the user says so.
          if (e?.deleted) {
            const ok = await dialog
              .confirm(`'${e.name}' was deleted. Save it again?`, { title: "Save", kind: "warning" })
              .catch(() => false);
            if (!ok) return;
          }
          ops.saveActive();
        },
      },
      {
        id: "workspace.quick_open",
        title: "Quick Open File",
        category: "Workspace",
        execute: () => drawNow(() => quickOpenStore.trigger.opened()),
      },
      { id: "workspace.open_folder", title: "Open Folder…", category: "Workspace", execute: openFolder },
      {
        id: "workspace.close_active",
        title: "Close File",
        category: "Workspace",
        isEnabled: () => workspace.getSnapshot().context.active !== null,
        execute: () => {
          const c = workspace.getSnapshot().context;
          const e = c.active ? c.entries[c.active] : undefined;
          if (!e) return;
          if (asksBeforeClose(e))
            discardStore.trigger.asked({ question: { kind: "file", path: e.path, name: e.name } });
          else ops.closeFile(e.path);
        },
      },
      {
        id: "workspace.close_all",
        title: "Close All Files",
        category: "Workspace",
        isEnabled: () => workspace.getSnapshot().context.order.length > 0,
        execute: () => {
          const count = closeAllAsksFor(workspace.getSnapshot().context);
          if (count > 0) discardStore.trigger.asked({ question: { kind: "all", count } });
          else ops.closeAllFiles();
        },
      },
      {
        id: "view.toggle_sidebar",
        title: "Toggle Sidebar",
        category: "View",
        execute: () => setSidebarOpen((o) => !o),
      },
      {
        id: "view.show_files",
        title: "Show Files",
        category: "View",
        execute: () => (setSidebarOpen(true), ops.focusFiles()),
      },
      {
        id: "search.in_files",
        title: "Search in Files",
        category: "View",
        execute: () => drawNow(() => (setSidebarOpen(true), ops.openView("search"), focusSearch())),
      },
      {
        id: "view.show_kernels",
        title: "Show Compute",
        category: "View",
        execute: () => (setSidebarOpen(true), ops.openView("kernels")),
      },
      {
        id: "view.show_settings",
        title: "Show Settings",
        category: "View",
        execute: () => (setSidebarOpen(true), ops.openView("settings")),
      },
    ],
    [workspace, setSidebarOpen],
  );
}
