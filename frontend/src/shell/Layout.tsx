/** The window: side bar with its panes, editor area, status bar; the commands and shortcuts they own. */
import { useEffect, useRef, useState } from "react";
import { useSelector } from "@xstate/react";
import { Dialog } from "radix-ui";
import { EditorThemeProvider } from "../services/editorTheme";
import { useNarrowWindow } from "../services/useNarrowWindow";
import { capturePointer, usePointerDrag } from "../services/usePointerDrag";
import { useWindowTitle } from "../services/windowTitle";
import { readSidebarWidth, SIDEBAR_WIDTH, STORAGE_KEYS, writeKey } from "../services/storage";
import { NotebookCommands } from "../notebook/view/NotebookCommands";
import { FindCommands } from "../editors/FindCommands";
import { ConflictDialog } from "../editors/ConflictDialog";
import { useWorkspace } from "../workspace/runtimePart";
import { lastSegment } from "../workspace/paths";
import { folderRevealStore } from "../workspace/folderReveal";
import { QuickOpenDialog } from "../search/QuickOpenDialog";
import { TerminalCommands, TerminalPanel } from "../terminal/TerminalPanel";
import { SetupDialog } from "../setup/SetupDialog";
import { DiscardDialog, EditorArea } from "./EditorArea";
import { GlobalShortcuts } from "./shortcuts";
import { SidePanes } from "./SidePanes";
import { StatusBar } from "./StatusBar";
import { useLeaveGuard } from "./useLeaveGuard";
import { useWorkspaceCommands } from "./workspaceCommands";

export function Layout() {
  const workspace = useWorkspace();
  const root = useSelector(workspace, (s) => s.context.root);
  const narrow = useNarrowWindow();
  // A narrow window draws the side bar as a sheet over the editor, opened on demand; the wide
  // window's side bar is open at every start.
  const [wideOpen, setWideOpen] = useState(true);
  const [sheetOpen, setSheetOpen] = useState(false);
  const sidebarOpen = narrow ? sheetOpen : wideOpen;
  const setSidebarOpen = narrow ? setSheetOpen : setWideOpen;
  const [width, setWidth] = useState(() => readSidebarWidth());
  const [resizing, setResizing] = useState(false);
  useWindowTitle(root === null ? null : lastSegment(root));
  useWorkspaceCommands(workspace, setSidebarOpen);
  useLeaveGuard(workspace);
  // A folder to show in the files tree needs the side bar drawn.
  useEffect(() => {
    const asked = folderRevealStore.subscribe((s) => s.context.path !== null && setSidebarOpen(true));
    return () => asked.unsubscribe();
  }, [setSidebarOpen]);

  // Where on the divider the pointer took hold: the side bar's edge follows the pointer at that
  // distance, so pressing the divider without moving leaves it under the pointer (and a second
  // press of a double-click lands on it again).
  const grab = useRef(0);
  const dragWidth = (e: PointerEvent) =>
    Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, e.clientX + grab.current));
  usePointerDrag(
    resizing,
    (e) => setWidth(dragWidth(e)),
    (e) => {
      const w = Math.round(dragWidth(e));
      setWidth(w);
      writeKey(STORAGE_KEYS.sidebarWidth, String(w));
      setResizing(false);
    },
  );

  return (
    <EditorThemeProvider>
      <div
        className="flex h-full flex-col bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100"
        style={{ ["--sidebar-width" as string]: `${width}px` }}
      >
        <GlobalShortcuts />
        <NotebookCommands />
        <TerminalCommands />
        <FindCommands />
        <div className="flex min-h-0 flex-1">
          {sidebarOpen && !narrow && (
            <aside className="relative flex shrink-0 flex-col border-r" style={{ width }}>
              <SidePanes />
              <div
                role="separator"
                aria-label="Resize sidebar"
                className="absolute top-0 right-0 hidden h-full w-1 cursor-col-resize md:block"
                onPointerDown={(e) => {
                  capturePointer(e);
                  grab.current = width - e.clientX;
                  setResizing(true);
                }}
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
                  <SidePanes />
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
        <StatusBar />
        <DiscardDialog />
        <ConflictDialog />
        <QuickOpenDialog />
        <SetupDialog />
      </div>
    </EditorThemeProvider>
  );
}
