/** "editor.find" and "editor.find_replace": open the find bar of the active rich-text document. */
import type { WorkspaceActor } from "../workspace/machine";
import { useWorkspace } from "../workspace/runtimePart";
import { useCommands } from "../services/useCommands";
import type { AppCommand } from "../services/commandRegistry";
import { openFindBar } from "../richtext/find/findStore";

/** Whether the active tab's document has a rich-text editor (a notebook or a Markdown file). */
function richTextActive(runtime: { workspace: WorkspaceActor }): boolean {
  const { active, entries } = runtime.workspace.getSnapshot().context;
  const kind = active ? entries[active]?.kind : undefined;
  return kind === "notebook" || kind === "markdown";
}

export function findCommands(runtime: { workspace: WorkspaceActor }): AppCommand[] {
  const isEnabled = () => richTextActive(runtime);
  return [
    {
      id: "editor.find",
      title: "Find",
      category: "Editor",
      isEnabled,
      execute: () => openFindBar("find"),
    },
    {
      id: "editor.find_replace",
      title: "Find and Replace",
      category: "Editor",
      isEnabled,
      execute: () => openFindBar("replace"),
    },
  ];
}

/** Registers the find commands while mounted. */
export function FindCommands() {
  const workspace = useWorkspace();
  useCommands(findCommands({ workspace }), [workspace]);
  return null;
}
