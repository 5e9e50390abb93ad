/** The window: side bar with its panes, editor area, status bar; the commands and shortcuts they own. */
import { useState } from "react";
import { useSelector } from "@xstate/react";
import { useHotkeys } from "react-hotkeys-hook";
import { Bell, Cpu, Files, PanelLeft, Search, Settings, SquareTerminal } from "lucide-react";
import { Dialog, Popover } from "radix-ui";
import { useRuntime } from "./runtime";
import { useAppearance } from "../services/appearance";
import { commandRegistry } from "../services/commandRegistry";
import { useCommands } from "../services/useCommands";
import { EditorThemeProvider } from "../services/editorTheme";
import { useNarrowWindow } from "../services/useNarrowWindow";
import { usePointerDrag } from "../services/usePointerDrag";
import { useWindowTitle } from "../services/windowTitle";
import { NotebookCommands } from "../notebook/view/NotebookCommands";
import { FindCommands } from "../editors/FindCommands";
import { readSidebarWidth, SIDEBAR_WIDTH, STORAGE_KEYS, writeKey } from "../services/storage";
import { workspaceOperations } from "../workspace/operations";
import { isViewPath, lastSegment } from "../workspace/paths";
import { FileTree } from "../workspace/FileTree";
import { DiscardDialog, discardStore, EditorArea } from "./EditorArea";
import { ConflictDialog } from "../editors/ConflictDialog";
import { dialog } from "../plugins";
import { QuickOpenDialog } from "../search/QuickOpenDialog";
import { quickOpenStore } from "../search/quickOpen";
import { SearchPanel } from "../search/SearchPanel";
import { focusSearch } from "../search/focusStore";
import { TerminalCommands, TerminalPanel } from "../terminal/TerminalPanel";
import { terminalStore } from "../terminal/terminalStore";
import { ComputePane } from "../compute/ComputePane";
import { SettingsPane } from "../settings/SettingsPane";
import { SetupDialog } from "../setup/SetupDialog";
import { UpdateButton } from "../update/UpdateButton";
import { NotebookIndicator } from "../settings/NotebookIndicator";
import { LanguageServerMenu } from "../lsp/status/StatusMenu";

const SHORTCUTS: Array<[string, string]> = [
  ["mod+s", "workspace.save_active"],
  ["mod+shift+b", "view.toggle_sidebar"],
  ["mod+o", "workspace.open_folder"],
  ["mod+p", "workspace.quick_open"],
  ["mod+shift+f", "search.in_files"],
  ["mod+shift+l", "theme.toggle"],
  ["mod+shift+enter", "notebook.run_all"],
  ["mod+period", "kernel.interrupt"],
  ["ctrl+backquote", "view.toggle_terminal"],
  ["mod+f", "editor.find"],
  ["mod+alt+f", "editor.find_replace"],
];

function GlobalShortcut({ keys, command }: { keys: string; command: string }) {
  useHotkeys(
    keys,
    () => void commandRegistry.execute(command, { source: "shortcut" }),
    { preventDefault: true, enableOnFormTags: true, enableOnContentEditable: true },
  );
  return null;
}

/** The theme commands, registered for the page's lifetime. */
export function ThemeCommands() {
  const { setTheme } = useAppearance();
  useCommands(
    [
      { id: "theme.set_light", title: "Light Theme", category: "Theme", execute: () => setTheme("light") },
      { id: "theme.set_dark", title: "Dark Theme", category: "Theme", execute: () => setTheme("dark") },
      { id: "theme.set_system", title: "System Theme", category: "Theme", execute: () => setTheme("system") },
      {
        id: "theme.toggle",
        title: "Toggle Light/Dark Theme",
        category: "Theme",
        execute: () => setTheme(document.documentElement.classList.contains("dark") ? "light" : "dark"),
      },
    ],
    [setTheme],
  );
  return null;
}

export function Layout() {
  const runtime = useRuntime();
  const ops = workspaceOperations(runtime.workspace);
  const root = useSelector(runtime.workspace, (s) => s.context.root);
  const active = useSelector(runtime.workspace, (s) => s.context.active);
  const narrow = useNarrowWindow();
  const terminalOpen = useSelector(terminalStore, (s) => s.context.open);
  // A narrow window draws the side bar as a sheet over the editor, opened on demand; the wide
  // window's side bar is open at every start.
  const [wideOpen, setWideOpen] = useState(true);
  const [sheetOpen, setSheetOpen] = useState(false);
  const sidebarOpen = narrow ? sheetOpen : wideOpen;
  const setSidebarOpen = narrow ? setSheetOpen : setWideOpen;
  const [width, setWidth] = useState(() => readSidebarWidth());
  const [resizing, setResizing] = useState(false);
  useWindowTitle(root === null ? null : lastSegment(root));

  const openFolder = async () => {
    const chosen = await dialog.open({ directory: true, multiple: false, title: "Open Folder" });
    if (typeof chosen === "string") {
      ops.setRootPath(chosen);
      ops.focusFiles();
    }
  };

  useCommands(
    [
      { id: "workspace.save_active", title: "Save File", category: "Workspace", isEnabled: () => {
          const c = runtime.workspace.getSnapshot().context;
          return c.active !== null && c.entries[c.active]?.dirty === true;
        }, execute: async () => {
          const c = runtime.workspace.getSnapshot().context;
          const e = c.active ? c.entries[c.active] : undefined;
          // A file deleted while open is written again only when the user says so.
          if (e?.deleted) {
            const ok = await dialog
              .confirm(`'${e.name}' was deleted. Save it again?`, { title: "Save", kind: "warning" })
              .catch(() => false);
            if (!ok) return;
          }
          ops.saveActive();
        } },
      { id: "workspace.quick_open", title: "Quick Open File", category: "Workspace", execute: () => void quickOpenStore.trigger.opened() },
      { id: "workspace.open_folder", title: "Open Folder…", category: "Workspace", execute: openFolder },
      { id: "workspace.close_active", title: "Close File", category: "Workspace", isEnabled: () => runtime.workspace.getSnapshot().context.active !== null, execute: () => {
          const c = runtime.workspace.getSnapshot().context;
          const e = c.active ? c.entries[c.active] : undefined;
          if (!e) return;
          if (e.dirty) discardStore.trigger.asked({ question: { kind: "file", path: e.path, name: e.name } });
          else ops.closeFile(e.path);
        } },
      { id: "workspace.close_all", title: "Close All Files", category: "Workspace", isEnabled: () => runtime.workspace.getSnapshot().context.order.length > 0, execute: () => {
          const c = runtime.workspace.getSnapshot().context;
          const count = c.order.filter((p) => c.entries[p]?.dirty).length;
          if (count > 0) discardStore.trigger.asked({ question: { kind: "all", count } });
          else ops.closeAllFiles();
        } },
      { id: "view.toggle_sidebar", title: "Toggle Sidebar", category: "View", execute: () => setSidebarOpen((o) => !o) },
      { id: "view.show_files", title: "Show Files", category: "View", execute: () => (setSidebarOpen(true), ops.focusFiles()) },
      { id: "search.in_files", title: "Search in Files", category: "View", execute: () => (setSidebarOpen(true), ops.openView("search"), focusSearch()) },
      { id: "view.show_kernels", title: "Show Compute", category: "View", execute: () => (setSidebarOpen(true), ops.openView("kernels")) },
      { id: "view.show_settings", title: "Show Settings", category: "View", execute: () => (setSidebarOpen(true), ops.openView("settings")) },
    ],
    [runtime, setSidebarOpen],
  );

  usePointerDrag(
    resizing,
    (e) => setWidth(Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, e.clientX))),
    (e) => {
      const w = Math.round(Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, e.clientX)));
      setWidth(w);
      writeKey(STORAGE_KEYS.sidebarWidth, String(w));
      setResizing(false);
    },
  );

  const segment = active && isViewPath(active) ? active.slice("view://".length) : "files";
  const segments = [
    { id: "files", title: "Files", icon: Files, run: () => ops.focusFiles() },
    { id: "search", title: "Search", icon: Search, run: () => void commandRegistry.execute("workspace.quick_open", { source: "menu" }) },
    { id: "kernels", title: "Compute", icon: Cpu, run: () => ops.openView("kernels") },
    { id: "settings", title: "Settings", icon: Settings, run: () => ops.openView("settings") },
  ];

  const panes = (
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
              onMoved={(from, to) => runtime.workspace.send({ type: "document.pathsMoved", from, to })}
              onDeleted={(path) => runtime.workspace.send({ type: "document.pathsDeleted", path })}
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

  return (
    <EditorThemeProvider>
      <div
        className="flex h-full flex-col bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100"
        style={{ ["--sidebar-width" as string]: `${width}px` }}
      >
        {SHORTCUTS.map(([k, c]) => (
          <GlobalShortcut key={c} keys={k} command={c} />
        ))}
        <NotebookCommands />
        <TerminalCommands />
        <FindCommands />
        <div className="flex min-h-0 flex-1">
          {sidebarOpen && !narrow && (
            <aside className="relative flex shrink-0 flex-col border-r" style={{ width }}>
              {panes}
              <div
                role="separator"
                aria-label="Resize sidebar"
                className="absolute top-0 right-0 hidden h-full w-1 cursor-col-resize md:block"
                onPointerDown={() => setResizing(true)}
                onDoubleClick={() => {
                  setWidth(SIDEBAR_WIDTH.default);
                  writeKey(STORAGE_KEYS.sidebarWidth, String(SIDEBAR_WIDTH.default));
                }}
              />
            </aside>
          )}
          {narrow && (
            <Dialog.Root open={sheetOpen} onOpenChange={setSheetOpen}>
              <Dialog.Portal>
                <Dialog.Overlay className="fixed inset-0 z-40 bg-black/30" />
                <Dialog.Content
                  aria-describedby={undefined}
                  data-testid="sidebar-sheet"
                  className="fixed inset-y-0 left-0 z-50 flex w-72 flex-col border-r bg-white text-neutral-900 shadow-lg dark:bg-neutral-950 dark:text-neutral-100"
                >
                  <Dialog.Title className="sr-only">Sidebar</Dialog.Title>
                  {panes}
                </Dialog.Content>
              </Dialog.Portal>
            </Dialog.Root>
          )}
          <main className="flex min-w-0 flex-1 flex-col">
            <div className="min-h-0 flex-1">
              <EditorArea />
            </div>
            <TerminalPanel />
          </main>
        </div>
        <footer className="flex shrink-0 items-center gap-2 border-t px-2 text-xs" style={{ height: "var(--status-bar-height)" }}>
          <button title="Toggle sidebar" onClick={() => void commandRegistry.execute("view.toggle_sidebar", { source: "menu" })}>
            <PanelLeft className="size-3.5" />
          </button>
          <div className="flex-1" />
          <LanguageServerMenu manager={runtime.lsp} />
          <NotebookIndicator />
          <UpdateButton />
          <button title="Toggle terminal" aria-pressed={terminalOpen} onClick={() => void commandRegistry.execute("view.toggle_terminal", { source: "menu" })}>
            <SquareTerminal className="size-3.5" />
          </button>
          <Popover.Root>
            <Popover.Trigger title="Notifications">
              <Bell className="size-3.5" />
            </Popover.Trigger>
            <Popover.Portal>
              <Popover.Content className="w-64 rounded border bg-white p-3 text-xs shadow dark:bg-neutral-900" sideOffset={6}>
                <div className="font-medium">Notifications</div>
                <div className="mt-2 opacity-60">No notifications</div>
              </Popover.Content>
            </Popover.Portal>
          </Popover.Root>
        </footer>
        <DiscardDialog />
        <ConflictDialog />
        <QuickOpenDialog />
        <SetupDialog />
      </div>
    </EditorThemeProvider>
  );
}
