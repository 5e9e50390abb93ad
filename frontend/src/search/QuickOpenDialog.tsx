/** The quick-open dialog: find a file of the open folder by name and open it in a tab. */
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useSelector } from "@xstate/react";
import { useQueryClient } from "@tanstack/react-query";
import { Dialog } from "radix-ui";
import { useWorkspace } from "../workspace/runtimePart";
import { Highlighted } from "./Highlighted";
import { workspaceOperations } from "../workspace/operations";
import { FileIcon } from "../workspace/fileIcons";
import { keyCaps } from "../services/keys";
import { useKeyedState } from "../services/useKeyedState";
import { useFocusReturn } from "../services/focusReturn";
import type { FileHit } from "../bindings";
import { QuickOpenQuery, quickOpenStore, type QuickOpenState } from "./quickOpen";
import { queryPieces } from "./textRanges";

function emptyLine(state: QuickOpenState, root: string | null): { text: string; error?: boolean } {
  if (root === null) return { text: "Open a folder to search files." };
  if (state.error !== null) return { text: state.error, error: true };
  if (state.text.trim() === "") return { text: "Type to search files." };
  return { text: state.searching ? "Searching…" : "No files found." };
}

const countText = (n: number) => (n === 0 ? "No results" : n === 1 ? "1 result" : `${n} results`);

function Hint({ keys, label }: { keys: string[]; label: string }) {
  return (
    <span className="flex items-center gap-1">
      {keyCaps(keys).map((k) => (
        <kbd key={k} className="rounded border px-1 font-mono text-[10px]">
          {k}
        </kbd>
      ))}
      {label}
    </span>
  );
}

export function QuickOpenDialog() {
  const workspace = useWorkspace();
  const root = useSelector(workspace, (s) => s.context.root);
  const isOpen = useSelector(quickOpenStore, (s) => s.context.isOpen);
  const client = useQueryClient();
  const [query] = useState(() => new QuickOpenQuery(client));
  const state = useSyncExternalStore(query.subscribe, query.getSnapshot);
  const [highlighted, setHighlighted] = useKeyedState(state.results, 0);
  const list = useRef<HTMLDivElement>(null);
  // What held the focus when the dialog opened: closed without a choice, the keys go back there.
  const back = useFocusReturn();
  useEffect(() => {
    const opened = quickOpenStore.subscribe((s) => {
      if (s.context.isOpen) back.remember();
    });
    return () => opened.unsubscribe();
  }, [back]);

  useEffect(() => query.setContext(isOpen, root), [query, isOpen, root]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${highlighted}"]`)?.scrollIntoView({ block: "nearest" });
  }, [highlighted]);

  const choose = (hit: FileHit | undefined) => {
    if (!hit || !quickOpenStore.getSnapshot().context.isOpen) return;
    // The chosen file's tab takes over; the place the dialog was opened from is left behind.
    back.forget();
    quickOpenStore.trigger.closed();
    workspaceOperations(workspace).openFile({ path: hit.path, name: hit.name });
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const n = state.results.length;
    if (e.key === "ArrowDown" && n > 0) setHighlighted((h) => (h + 1) % n);
    else if (e.key === "ArrowUp" && n > 0) setHighlighted((h) => (h - 1 + n) % n);
    else if (e.key === "Enter") query.accept(highlighted, choose);
    else return;
    e.preventDefault();
  };
  const trimmed = state.text.trim();
  const empty = emptyLine(state, root);

  return (
    <Dialog.Root
      open={isOpen}
      onOpenChange={(open) => (open ? quickOpenStore.trigger.opened() : quickOpenStore.trigger.closed())}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/20" />
        <Dialog.Content
          data-testid="quick-open"
          onCloseAutoFocus={back.onCloseAutoFocus}
          className="fixed top-[12%] left-1/2 z-50 flex max-h-[60vh] w-[min(640px,90vw)] -translate-x-1/2 flex-col overflow-hidden rounded-lg border bg-white text-neutral-900 shadow-xl dark:bg-neutral-900 dark:text-neutral-100"
        >
          <Dialog.Title className="sr-only">Search files</Dialog.Title>
          <Dialog.Description className="sr-only">Search files by name in the workspace.</Dialog.Description>
          <input
            autoFocus
            role="combobox"
            aria-expanded
            aria-controls="quick-open-list"
            aria-activedescendant={state.results.length > 0 ? `quick-open-${highlighted}` : undefined}
            className="border-b bg-transparent px-3 py-2.5 text-sm outline-none"
            placeholder="Search files…"
            value={state.text}
            onChange={(e) => query.setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <div
            ref={list}
            id="quick-open-list"
            role="listbox"
            aria-label="Files"
            className="min-h-0 flex-1 overflow-auto p-1"
          >
            {state.results.length === 0 ? (
              <div
                className={`px-3 py-6 text-center text-sm ${empty.error ? "text-red-600 dark:text-red-400" : "opacity-60"}`}
              >
                {empty.text}
              </div>
            ) : (
              state.results.map((hit, i) => (
                <div
                  key={hit.path}
                  id={`quick-open-${i}`}
                  role="option"
                  aria-selected={i === highlighted}
                  data-index={i}
                  className={`flex cursor-default items-center gap-2 rounded px-2 py-1 ${i === highlighted ? "bg-black/10 dark:bg-white/10" : ""}`}
                  onMouseMove={() => setHighlighted(i)}
                  onClick={() => choose(hit)}
                >
                  <FileIcon name={hit.name} className="size-4 shrink-0" />
                  <div className="min-w-0">
                    <div className="truncate font-semibold">{hit.name}</div>
                    <div dir="ltr" className="truncate text-xs opacity-60">
                      <Highlighted pieces={queryPieces(hit.rel, trimmed)} />
                    </div>
                  </div>
                </div>
              ))
            )}
          </div>
          <div className="flex items-center gap-3 border-t px-3 py-1.5 text-[11px] opacity-70">
            <span className="flex-1">{countText(state.results.length)}</span>
            <Hint keys={["ArrowUp", "ArrowDown"]} label="navigate" />
            <Hint keys={["Enter"]} label="open" />
            <Hint keys={["Escape"]} label="close" />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
