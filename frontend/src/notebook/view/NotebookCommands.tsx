/** The notebook and kernel commands of the application command registry, acting on the active notebook. */
import { useNotebookRuntime, type NotebookRuntime } from "../notebookRuntime";
import { useCommands } from "../../services/useCommands";
import type { AppCommand } from "../../services/commandRegistry";
import { NotebookEditor } from "../cells/editor";
import {
  clearAllOutputs,
  runActive,
  runActiveAdvance,
  runActiveInsertBelow,
  runRange,
  type NotebookContext,
} from "./actions";

function activeNotebook(runtime: NotebookRuntime): NotebookContext | null {
  const { active, entries } = runtime.workspace.getSnapshot().context;
  const editor = active ? entries[active]?.view?.editor : null;
  return active && editor instanceof NotebookEditor ? { runtime, path: active, editor } : null;
}

function kernelLive(runtime: NotebookRuntime, path: string): boolean {
  return Boolean(runtime.kernel.getSnapshot().context.kernels[path]?.getSnapshot().matches("live"));
}

export function notebookCommands(runtime: NotebookRuntime): AppCommand[] {
  const withNotebook = (fn: (ctx: NotebookContext) => void) => () => {
    const ctx = activeNotebook(runtime);
    if (ctx) fn(ctx);
  };
  const hasEditor = () => activeNotebook(runtime) !== null;
  const connected = () => {
    const ctx = activeNotebook(runtime);
    return ctx !== null && kernelLive(runtime, ctx.path);
  };
  const restart = (ctx: NotebookContext) => runtime.kernel.send({ type: "kernel.restartRequested", path: ctx.path });
  const activePath = () => runtime.workspace.getSnapshot().context.active;
  const activeConnected = () => {
    const p = activePath();
    return p !== null && kernelLive(runtime, p);
  };
  const activeRestartable = () => {
    const p = activePath();
    const snapshot = p === null ? undefined : runtime.kernel.getSnapshot().context.kernels[p]?.getSnapshot();
    return Boolean(snapshot && (snapshot.matches("live") || snapshot.matches("dead")));
  };
  return [
    {
      id: "notebook.run_active",
      title: "Run Cell",
      category: "Notebook",
      isEnabled: hasEditor,
      execute: withNotebook(runActive),
    },
    {
      id: "notebook.run_active_advance",
      title: "Run Cell and Select Next",
      category: "Notebook",
      isEnabled: hasEditor,
      execute: withNotebook(runActiveAdvance),
    },
    {
      id: "notebook.run_active_insert_below",
      title: "Run Cell and Insert Below",
      category: "Notebook",
      isEnabled: hasEditor,
      execute: withNotebook(runActiveInsertBelow),
    },
    {
      id: "notebook.run_all",
      title: "Run All Cells",
      category: "Notebook",
      isEnabled: connected,
      execute: withNotebook((c) => runRange(c, "all")),
    },
    {
      id: "notebook.run_above",
      title: "Run Cells Above",
      category: "Notebook",
      isEnabled: connected,
      execute: withNotebook((c) => runRange(c, "above")),
    },
    {
      id: "notebook.run_below",
      title: "Run Cells Below",
      category: "Notebook",
      isEnabled: connected,
      execute: withNotebook((c) => runRange(c, "below")),
    },
    {
      id: "notebook.clear_all_outputs",
      title: "Clear All Outputs",
      category: "Notebook",
      isEnabled: hasEditor,
      execute: withNotebook(clearAllOutputs),
    },
    {
      id: "kernel.interrupt",
      title: "Interrupt Kernel",
      category: "Kernel",
      isEnabled: activeConnected,
      execute: () => runtime.kernel.send({ type: "kernel.interruptRequested", path: activePath()! }),
    },
    {
      id: "kernel.restart",
      title: "Restart Kernel",
      category: "Kernel",
      isEnabled: activeRestartable,
      execute: () => runtime.kernel.send({ type: "kernel.restartRequested", path: activePath()! }),
    },
    {
      id: "kernel.restart_run_all",
      title: "Restart and Run All",
      category: "Kernel",
      isEnabled: connected,
      execute: withNotebook((c) => (restart(c), runRange(c, "all"))),
    },
    {
      id: "kernel.restart_clear",
      title: "Restart and Clear Outputs",
      category: "Kernel",
      isEnabled: activeConnected,
      execute: withNotebook((c) => (restart(c), clearAllOutputs(c))),
    },
    {
      id: "kernel.disconnect",
      title: "Disconnect Kernel",
      category: "Kernel",
      // Whatever the kernel's state (a dead one too), the notebook can be left without it.
      isEnabled: () => {
        const p = activePath();
        return p !== null && runtime.kernel.getSnapshot().context.kernels[p] !== undefined;
      },
      execute: () => runtime.kernel.send({ type: "kernel.stopRequested", path: activePath()! }),
    },
  ];
}

/** Registers the commands while mounted. */
export function NotebookCommands() {
  const runtime = useNotebookRuntime();
  useCommands(notebookCommands(runtime), [runtime]);
  return null;
}
