/** "editor.find" and "editor.find_replace": open the find bar of the active rich-text document. */
import { useRuntime, type AppRuntime } from "../../shell/runtime";
import { useCommands } from "../../shell/useCommands";
import type { AppCommand } from "../../shell/commandRegistry";
import { findStore } from "./findStore";

/** Whether the active tab's document has a rich-text editor (a notebook or a Markdown file). */
function richTextActive(runtime: AppRuntime): boolean {
  const { active, entries } = runtime.workspace.getSnapshot().context;
  const kind = active ? entries[active]?.kind : undefined;
  return kind === "notebook" || kind === "markdown";
}

export function findCommands(runtime: AppRuntime): AppCommand[] {
  const isEnabled = () => richTextActive(runtime);
  return [
    { id: "editor.find", title: "Find", category: "Editor", isEnabled, execute: () => findStore.trigger.opened({ mode: "find" }) },
    { id: "editor.find_replace", title: "Find and Replace", category: "Editor", isEnabled, execute: () => findStore.trigger.opened({ mode: "replace" }) },
  ];
}

/** Registers the find commands while mounted. */
export function FindCommands() {
  const runtime = useRuntime();
  useCommands(findCommands(runtime), [runtime]);
  return null;
}
