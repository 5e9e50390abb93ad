/** The side bar's panes: the segment buttons, and the files, search, compute or settings pane below them. */
import { useSelector } from "@xstate/react";
import { Cpu, Files, Search, Settings } from "lucide-react";
import { commandRegistry } from "../services/commandRegistry";
import { useWorkspace } from "../workspace/runtimePart";
import { workspaceOperations } from "../workspace/operations";
import { isViewPath } from "../workspace/paths";
import { FileTree } from "../workspace/FileTree";
import { SearchPanel } from "../search/SearchPanel";
import { ComputePane } from "../compute/ComputePane";
import { SettingsPane } from "../settings/SettingsPane";

export function SidePanes() {
  const workspace = useWorkspace();
  const ops = workspaceOperations(workspace);
  const root = useSelector(workspace, (s) => s.context.root);
  const active = useSelector(workspace, (s) => s.context.active);
  const segment = active && isViewPath(active) ? active.slice("view://".length) : "files";
  const segments = [
    { id: "files", title: "Files", icon: Files, run: () => ops.focusFiles() },
    {
      id: "search",
      title: "Search",
      icon: Search,
      run: () => void commandRegistry.execute("workspace.quick_open", { source: "menu" }),
    },
    { id: "kernels", title: "Compute", icon: Cpu, run: () => ops.openView("kernels") },
    { id: "settings", title: "Settings", icon: Settings, run: () => ops.openView("settings") },
  ];

  return (
    <>
      <div className="flex gap-1 border-b p-1">
        {segments.map((s) => (
          <button
            key={s.id}
            title={s.title}
            aria-pressed={segment === s.id}
            className={`flex-1 rounded p-1 ${segment === s.id ? "bg-black/10 dark:bg-white/10" : ""}`}
            onClick={s.run}
          >
            <s.icon className="mx-auto size-4" />
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-1">
        {segment === "files" &&
          (root ? (
            <FileTree
              root={root}
              openFile={ops.openFile}
              onMoved={(from, to) => workspace.send({ type: "document.pathsMoved", from, to })}
              onDeleted={(path) => workspace.send({ type: "document.pathsDeleted", path })}
            />
          ) : (
            <div className="p-4 text-center text-sm">
              <div className="font-medium">No workspace loaded</div>
              <div className="mt-1 opacity-60">Open a folder to start working.</div>
              <button
                className="mt-3 rounded border px-3 py-1"
                onClick={() => void commandRegistry.execute("workspace.open_folder", { source: "menu" })}
              >
                Open folder
              </button>
            </div>
          ))}
        {segment === "search" && <SearchPanel />}
        {segment === "kernels" && <ComputePane />}
        {segment === "settings" && <SettingsPane />}
      </div>
    </>
  );
}
