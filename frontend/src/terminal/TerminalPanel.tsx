/**
 * The terminal panel under the editor: a divider, a header with the tabs, and one body per tab.
 * Hiding the panel keeps every tab's shell and screen; only closing a tab ends its shell.
 */
import { lazy, Suspense, useCallback, useRef } from "react";
import { useSelector } from "@xstate/react";
import { Plus, SquareTerminal, X } from "lucide-react";
import { useWorkspace } from "../workspace/runtimePart";
import { useCommands } from "../services/useCommands";
import { drawNow } from "../services/drawNow";
import { capturePointer, usePointerDrag } from "../services/usePointerDrag";
import { terminalStore } from "./terminalStore";
import { dragHeight, panelHeightStore } from "./panelHeight";
import { KeysWhileLoading } from "./KeysWhileLoading";

// The terminal widget loads with the first tab; the window opens without it.
const TerminalBody = lazy(() => import("./TerminalBody"));

/** The panel's commands, registered while the layout is mounted. */
export function TerminalCommands() {
  useCommands(
    [
      {
        id: "view.toggle_terminal",
        title: "Toggle Terminal",
        category: "View",
        execute: () => drawNow(() => terminalStore.trigger.toggle()),
      },
      {
        id: "terminal.new",
        title: "New Terminal",
        category: "View",
        execute: () => void terminalStore.trigger.addTab(),
      },
    ],
    [],
  );
  return null;
}

function Divider() {
  const resizing = useSelector(panelHeightStore, (s) => s.context.resizing);
  // How far below the pointer the panel's bottom edge was when the divider was taken (the status bar
  // sits under the panel): the divider then stays under the pointer, and letting it go where it was
  // taken keeps the height.
  const grab = useRef(0);
  usePointerDrag(
    resizing,
    (e) => panelHeightStore.trigger.dragged({ height: dragHeight(window.innerHeight - grab.current, e.clientY) }),
    () => panelHeightStore.trigger.resizeEnded(),
  );
  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      aria-label="Resize terminal"
      className="h-1 shrink-0 cursor-row-resize border-t hover:bg-blue-500/40"
      onPointerDown={(e) => {
        e.preventDefault();
        capturePointer(e);
        const height = panelHeightStore.getSnapshot().context.height;
        grab.current = Math.max(0, window.innerHeight - e.clientY - height);
        panelHeightStore.trigger.resizeStarted();
      }}
      onDoubleClick={() => panelHeightStore.trigger.reset()}
    />
  );
}

export function TerminalPanel() {
  const workspace = useWorkspace();
  const root = useSelector(workspace, (s) => s.context.root);
  const { open, tabs, activeId } = useSelector(terminalStore, (s) => s.context);
  const height = useSelector(panelHeightStore, (s) => s.context.height);
  // Keys typed while the widget's code loads, for the shell of the tab shown when it arrives.
  const early = useRef("");
  const dropEarlyInput = useCallback(() => (early.current = ""), []);
  if (tabs.length === 0) return null;
  return (
    <div className="flex shrink-0 flex-col" style={{ display: open ? "flex" : "none" }}>
      <Divider />
      <section
        aria-label="Terminal"
        className="flex flex-col bg-white text-neutral-900 dark:bg-[#1e1e1e] dark:text-neutral-100"
        style={{ ["--terminal-height" as string]: `${height}px`, height: "var(--terminal-height)" }}
      >
        <div className="flex h-7 shrink-0 items-center border-b text-xs">
          <div
            role="tablist"
            aria-label="Terminals"
            className="flex min-w-0 flex-1 overflow-x-auto [scrollbar-width:none]"
          >
            {tabs.map((tab) => (
              <div
                key={tab.id}
                role="tab"
                aria-selected={tab.id === activeId}
                className={`flex h-7 max-w-[200px] min-w-[110px] cursor-default items-center gap-1.5 border-r px-2 ${tab.id === activeId ? "bg-black/5 dark:bg-white/10" : "opacity-70"}`}
                onClick={() => terminalStore.trigger.activateTab({ id: tab.id })}
              >
                <SquareTerminal className="size-3.5 shrink-0" />
                <span className="min-w-0 flex-1 truncate">{tab.title}</span>
                <button
                  aria-label={`Close ${tab.title}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    terminalStore.trigger.closeTab({ id: tab.id });
                  }}
                >
                  <X className="size-3" />
                </button>
              </div>
            ))}
          </div>
          <button
            aria-label="New terminal"
            title="New terminal"
            className="px-1.5"
            onClick={() => terminalStore.trigger.addTab()}
          >
            <Plus className="size-3.5" />
          </button>
          <button
            aria-label="Close panel"
            title="Close panel"
            className="px-1.5"
            onClick={() => terminalStore.trigger.close()}
          >
            <X className="size-3.5" />
          </button>
        </div>
        <div className="relative min-h-0 flex-1 px-1 pt-1">
          <Suspense
            fallback={<KeysWhileLoading shown={open} keep={(data) => (early.current += data)} drop={dropEarlyInput} />}
          >
            {tabs.map((tab) => (
              <TerminalBody
                key={tab.id}
                tabId={tab.id}
                shown={open && tab.id === activeId}
                cwd={root}
                takeEarlyInput={() => {
                  const data = early.current;
                  early.current = "";
                  return data;
                }}
              />
            ))}
          </Suspense>
        </div>
      </section>
    </div>
  );
}
