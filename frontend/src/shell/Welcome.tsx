/** The editor area with no document open. */
import { useEffect, useSyncExternalStore } from "react";
import { commandRegistry } from "../services/commandRegistry";
import { keyCaps } from "../services/keys";

const ACTIONS = [
  { label: "Open Folder", keys: ["Mod", "O"], command: "workspace.open_folder" },
  { label: "Quick Open File", keys: ["Mod", "P"], command: "workspace.quick_open" },
  { label: "Toggle Sidebar", keys: ["Shift", "Mod", "B"], command: "view.toggle_sidebar" },
  { label: "Run All Cells", keys: ["Shift", "Mod", "Enter"], command: "notebook.run_all" },
  { label: "Toggle Theme", keys: ["Shift", "Mod", "L"], command: "theme.toggle" },
];

/** The performance mark set once the welcome screen has first been drawn; start-up traces read it. */
export const WELCOME_PAINTED = "zarvo:welcome-painted";

/** Marks the page's timeline after the frame that first draws the welcome screen, once per page. */
function useMarkFirstPaint() {
  useEffect(() => {
    const marked = () => performance.getEntriesByName(WELCOME_PAINTED, "mark").length > 0;
    if (marked()) return;
    // The animation frame's rendering update draws the screen; a task queued from it runs after that.
    requestAnimationFrame(() => setTimeout(() => marked() || performance.mark(WELCOME_PAINTED)));
  }, []);
}

/** The registered command ids, followed as commands come and go. */
function useRegisteredIds(): string {
  return useSyncExternalStore(
    (onChange) => commandRegistry.subscribe(onChange),
    () =>
      commandRegistry
        .list()
        .map((c) => c.id)
        .join("\n"),
  );
}

/**
 * The welcome screen. "Get started" shows only when the setup dialog it opens is given, and a quick
 * action only while its command is registered: a control that does nothing is not offered.
 */
export function Welcome({ onGetStarted }: { onGetStarted?: () => void }) {
  useMarkFirstPaint();
  const registered = new Set(useRegisteredIds().split("\n"));
  return (
    <div className="relative flex h-full items-center justify-center overflow-hidden">
      <div className="pointer-events-none absolute text-[12rem] font-black opacity-5 select-none">zarvo</div>
      <div className="relative w-96 space-y-6">
        <div className="rounded-lg border p-4">
          <h2 className="font-semibold">Get started with zarvo</h2>
          <p className="mt-1 text-sm opacity-80">
            A native notebook editor. Take a quick tour to learn the essentials.
          </p>
          <div className="mt-3 flex items-center justify-between">
            <div>
              <div className="text-sm font-medium">Quick tour</div>
              <div className="text-xs opacity-60">Takes about 2 minutes.</div>
            </div>
            {onGetStarted && (
              <button
                className="rounded bg-neutral-900 px-3 py-1 text-sm text-white dark:bg-white dark:text-black"
                onClick={onGetStarted}
              >
                Get started
              </button>
            )}
          </div>
        </div>
        <div>
          <h3 className="mb-2 text-xs font-medium uppercase opacity-60">Quick actions</h3>
          {ACTIONS.filter((a) => registered.has(a.command)).map((a) => (
            <button
              key={a.command}
              className="flex w-full items-center justify-between rounded px-2 py-1 text-sm hover:bg-black/5 dark:hover:bg-white/5"
              onClick={() => void commandRegistry.execute(a.command, { source: "menu" })}
            >
              <span>{a.label}</span>
              <span className="flex gap-1">
                {keyCaps(a.keys).map((k, i) => (
                  <kbd key={i} className="rounded border px-1 text-xs">
                    {k}
                  </kbd>
                ))}
              </span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
