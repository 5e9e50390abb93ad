/** The status bar: the side-bar and terminal toggles, the language servers, the notebook indicator, updates and notifications. */
import { useSelector } from "@xstate/react";
import { Bell, PanelLeft, SquareTerminal } from "lucide-react";
import { Popover } from "radix-ui";
import { commandRegistry } from "../services/commandRegistry";
import { terminalStore } from "../terminal/terminalStore";
import { UpdateButton } from "../update/UpdateButton";
import { NotebookIndicator } from "../settings/NotebookIndicator";
import { LanguageServerMenu } from "../lsp/status/StatusMenu";
import { useLanguageServerManager } from "../lsp/runtimePart";

export function StatusBar() {
  const manager = useLanguageServerManager();
  const terminalOpen = useSelector(terminalStore, (s) => s.context.open);
  return (
    <footer
      className="flex shrink-0 items-center gap-2 border-t px-2 text-xs"
      style={{ height: "var(--status-bar-height)" }}
    >
      <button
        title="Toggle sidebar"
        onClick={() => void commandRegistry.execute("view.toggle_sidebar", { source: "menu" })}
      >
        <PanelLeft className="size-3.5" />
      </button>
      <div className="flex-1" />
      <LanguageServerMenu manager={manager} />
      <NotebookIndicator />
      <UpdateButton />
      <button
        title="Toggle terminal"
        aria-pressed={terminalOpen}
        onClick={() => void commandRegistry.execute("view.toggle_terminal", { source: "menu" })}
      >
        <SquareTerminal className="size-3.5" />
      </button>
      <Popover.Root>
        <Popover.Trigger title="Notifications">
          <Bell className="size-3.5" />
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            className="w-64 rounded border bg-white p-3 text-xs shadow dark:bg-neutral-900"
            sideOffset={6}
          >
            <div className="font-medium">Notifications</div>
            <div className="mt-2 opacity-60">No notifications</div>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </footer>
  );
}
