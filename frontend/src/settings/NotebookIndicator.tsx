/**
 * The status bar's notebook indicator: the notebook editor's mode, the cell-shortcut reference,
 * and the current cell's kind, shown while the active tab's selection is in a notebook cell.
 */
import { useRef, useState, useSyncExternalStore } from "react";
import { useSelector } from "@xstate/react";
import { Popover } from "radix-ui";
import { Keyboard } from "lucide-react";
import { NotebookEditor } from "../notebook/cells/editor";
import { cellKind } from "../notebook/model";
import { commandRegistry } from "../services/commandRegistry";
import { keyCaps } from "../services/keys";
import { focusCellEditor } from "../notebook/view/cellRegistry";
import { useWorkspace } from "../workspace/runtimePart";
import { cellShortcutGroups, type CellShortcutAction } from "./cellShortcuts";
import { KeyCaps } from "./layout";

const KIND_LABELS = { code: "Code", markdown: "Markdown", raw: "Raw" } as const;
const NONE = () => () => {};

export function NotebookIndicator() {
  const workspace = useWorkspace();
  const editor = useSelector(workspace, (s) => {
    const e = s.context.active ? s.context.entries[s.context.active]?.view?.editor : null;
    return e instanceof NotebookEditor ? e : null;
  });
  const state = useSyncExternalStore(editor ? (l) => editor.subscribe(l) : NONE, () => editor?.getState() ?? null);
  const [open, setOpen] = useState(false);
  // Set when an action closed the popover: the focus then goes to the editor, not back to the button.
  const acted = useRef(false);
  const cell = state?.cells[state.current];
  if (!editor || !state || !cell) return null;

  const run = (action: CellShortcutAction) => {
    if ("command" in action) void commandRegistry.execute(action.command, { source: "menu" });
    else editor.run(action.operation);
    acted.current = true;
    setOpen(false);
    // The editor takes the keys again once the popover has gone: in edit mode the current cell's
    // editor with the cursor in it, in command mode the notebook.
    requestAnimationFrame(() => {
      const { cells, current, commandMode } = editor.getState();
      const cell = cells[current];
      if (!commandMode && cell) focusCellEditor(cell.attrs.id);
      else document.querySelector<HTMLElement>("[data-notebook-scroll][data-command-mode]")?.focus();
    });
  };
  return (
    <div data-testid="notebook-indicator" className="flex items-center gap-2">
      <span className="flex items-center gap-1">
        <span className={`size-1.5 rounded-full ${state.commandMode ? "bg-blue-600" : "bg-current opacity-50"}`} />
        {state.commandMode ? "Command" : "Edit"}
      </span>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger title="Cell shortcuts" aria-label="Show cell shortcuts">
          <Keyboard className="size-3.5" />
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            side="top"
            sideOffset={6}
            onCloseAutoFocus={(e) => {
              if (acted.current) e.preventDefault();
              acted.current = false;
            }}
            className="z-50 max-h-[70vh] w-72 overflow-y-auto rounded border bg-white p-3 text-xs shadow dark:bg-neutral-900"
          >
            <div className="font-medium">Cell shortcuts</div>
            <div className="opacity-60">Esc selects a cell · Enter edits it</div>
            {cellShortcutGroups().map(({ heading, rows }) => (
              <div key={heading} className="mt-2">
                <div className="text-[10px] uppercase opacity-60">{heading}</div>
                {rows.map((r) => (
                  <button
                    key={r.label}
                    className="flex w-full items-center justify-between rounded px-1 py-0.5 hover:bg-black/5 dark:hover:bg-white/10"
                    onClick={() => run(r.action)}
                  >
                    <span>{r.label}</span>
                    <KeyCaps caps={keyCaps([...r.keys])} joined={false} />
                  </button>
                ))}
              </div>
            ))}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <span>{KIND_LABELS[cellKind(cell)]}</span>
    </div>
  );
}
