/** The application's global shortcuts: each runs a command of the registry, wherever the focus is. */
import { useHotkeys } from "react-hotkeys-hook";
import { commandRegistry } from "../services/commandRegistry";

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
  useHotkeys(keys, () => void commandRegistry.execute(command, { source: "shortcut" }), {
    preventDefault: true,
    enableOnFormTags: true,
    enableOnContentEditable: true,
  });
  return null;
}

/** Binds every global shortcut while mounted. */
export function GlobalShortcuts() {
  return SHORTCUTS.map(([k, c]) => <GlobalShortcut key={c} keys={k} command={c} />);
}
