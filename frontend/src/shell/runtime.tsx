/**
 * The application runtime: the long-lived machines of one mounted application, the routing of
 * events between them and their subscriptions to the core's events. Features reach the workspace,
 * the kernels and the language servers as runtime parts, which `RuntimeProvider` gives them.
 */
import { createContext, useContext, useMemo, type ReactNode } from "react";
import { createActor } from "xstate";
import type { QueryClient } from "@tanstack/react-query";
import { events, type KernelFrontendEvent } from "../bindings";
import { workspaceMachine, type WorkspaceActor } from "../workspace/machine";
import { documentMachine } from "../workspace/documentMachine";
import { captureUsage } from "../services/usage";
import { frameBatch } from "../services/frameBatch";
import { rediscover, rescanAllDiscovery, RUNNING_KERNEL_STATES } from "../services/queries";
import { kernelInstall } from "../setup/kernelInstall";
import { onWindowBack } from "../services/windowBack";
import { hasHost } from "../bridge";
import { pageUpdates } from "../update/pageUpdates";
import { cellOutputStore } from "../notebook/outputStore";
import { widgetStore } from "../notebook/widgets/store";
import { LanguageServerManager } from "../lsp/manager";
import { bridgeCore } from "../lsp/core";
import { extendClient } from "../lsp/editor/features";
import { workspaceOperations } from "../workspace/operations";
import { workspacePart } from "../workspace/runtimePart";
import { languageServersPart } from "../lsp/runtimePart";
import { kernelsPart } from "../notebook/kernel/runtimePart";
import { providePart, RuntimeParts } from "../services/runtimeParts";
import {
  deliverKernelEvents,
  kernelSupervisorMachine,
  type KernelSupervisorActor,
} from "../notebook/kernel/supervisorMachine";
import { notebookCells } from "../notebook/kernelCells";
import { notebookDocumentType } from "../notebook/fileType";
import { registerFileType } from "../workspace/fileTypes";

export type AppRuntime = {
  workspace: WorkspaceActor;
  kernel: KernelSupervisorActor;
  lsp: LanguageServerManager;
  isDisposed: boolean;
  start(): void;
  dispose(): void;
};

export function createAppRuntime(queryClient: QueryClient): AppRuntime {
  const workspace = createActor(workspaceMachine.provide({ actors: { document: documentMachine } }));
  registerFileType(notebookDocumentType);
  const kernel = createActor(kernelSupervisorMachine, { input: { notebooks: notebookCells(workspace) } });
  const lsp = new LanguageServerManager(bridgeCore, {
    workspaceRoot: () => workspace.getSnapshot().context.root,
    activePath: () => workspace.getSnapshot().context.active,
    openFile: (path, line, character) => workspaceOperations(workspace).navigateTo(path, line, character),
    usage: (event, properties) => captureUsage(event, properties),
    extendClient,
  });
  const undo: Array<() => void> = [];
  let started = false;

  const runtime: AppRuntime = {
    workspace,
    kernel,
    lsp,
    isDisposed: false,
    start() {
      if (started || runtime.isDisposed) return;
      started = true;
      workspace.start();
      kernel.start();
      lsp.init();
      undo.push(routeEvents(runtime));
      undo.push(wireNativeEvents(runtime, queryClient));
      undo.push(checkDiskOnFocus(runtime));
      undo.push(rediscoverAfterInstalls(queryClient));
      captureUsage("app_started");
      // Once per page load, and only where a host can answer: a plain browser has no updater.
      if (hasHost()) void pageUpdates.check();
    },
    dispose() {
      if (runtime.isDisposed) return;
      runtime.isDisposed = true;
      for (const u of undo.splice(0).reverse()) u();
      lsp.dispose();
      kernel.stop();
      workspace.stop();
    },
  };
  return runtime;
}

function routeEvents({ workspace, kernel, lsp }: AppRuntime): () => void {
  const subs = [
    workspace.on("document.opened", (e) =>
      lsp.send({ type: "lsp.documentOpened", path: e.path, language: e.language }),
    ),
    workspace.on("document.closed", (e) => {
      lsp.send({ type: "lsp.documentClosed", path: e.path });
      kernel.send({ type: "kernel.detachRequested", path: e.path });
    }),
    workspace.on("document.saved", (e) => lsp.send({ type: "lsp.documentSaved", path: e.path })),
    workspace.on("document.moved", (e) => {
      cellOutputStore.movePaths(e.from, e.to);
      widgetStore.movePaths(e.from, e.to);
      kernel.send({ type: "kernel.pathsMoved", from: e.from, to: e.to });
    }),
    kernel.on("kernel.environmentChanged", (e) =>
      lsp.send({ type: "lsp.environmentChanged", path: e.path, env: e.env }),
    ),
  ];
  // Another tab in front may be a notebook of another environment: the packages watched follow it.
  let active = workspace.getSnapshot().context.active;
  const activeSub = workspace.subscribe((snapshot) => {
    if (snapshot.context.active === active) return;
    active = snapshot.context.active;
    lsp.send({ type: "lsp.activeDocumentChanged" });
  });
  return () => {
    subs.forEach((s) => s.unsubscribe());
    activeSub.unsubscribe();
  };
}

/** Another program may have changed open files while the window was in the background. */
function checkDiskOnFocus({ workspace }: AppRuntime): () => void {
  return onWindowBack(() => workspace.send({ type: "workspace.focused" }));
}

/**
 * An install typed into a shell on the user's behalf changes what discovery finds: once it has run,
 * every view that shows environments or kernels is brought up to date, also when the view that
 * started it has been closed meanwhile.
 */
function rediscoverAfterInstalls(queryClient: QueryClient): () => void {
  let running = kernelInstall.store.getSnapshot().context.running;
  const sub = kernelInstall.store.subscribe(({ context }) => {
    if (running && !context.running) rediscover(queryClient);
    running = context.running;
  });
  return () => sub.unsubscribe();
}

function wireNativeEvents({ kernel }: AppRuntime, queryClient: QueryClient): () => void {
  let disposed = false;
  const unlistens: Array<() => void> = [];
  const keep = (p: Promise<() => void>) =>
    p
      .then((u) => (disposed ? u() : unlistens.push(u)))
      .catch((e) => console.error("[runtime] event subscription failed", e));
  // A cell that prints as fast as it can sends thousands of events a second: they reach the
  // machines and the notebook once per frame, so the page keeps time to answer the user.
  const kernelEvents = frameBatch<KernelFrontendEvent>((batch) => {
    deliverKernelEvents(kernel, batch);
    // A kernel's busy, idle or dead state reaches its notebook's own actor, not the supervisor's
    // snapshot, so the list of running kernels would keep the state it had when the kernel started.
    // Only the list that shows the states is asked again: a widget dragged makes a busy and an idle
    // every frame, and the notebook's toolbar has no use for them.
    if (batch.some((e) => e.type === "status_changed"))
      void queryClient.invalidateQueries({ queryKey: RUNNING_KERNEL_STATES, exact: true });
  });
  keep(events.kernelEvent.listen((e) => kernelEvents.push(e.payload.event)));
  keep(
    events.pathResolved.listen(() => {
      for (const key of [["shellEnvStatus"], ["kernelspecs"], ["environments"]])
        void queryClient.invalidateQueries({ queryKey: key });
    }),
  );
  // A package installed into the active environment (from a terminal, say) can add a kernel to it
  // or change who installed one: the views that list them ask again instead of waiting out their time.
  keep(events.lspEnvironmentChanged.listen(() => rescanAllDiscovery(queryClient)));
  // The supervisor's observers hear every event it handles; only a new snapshot is a change.
  let seen = kernel.getSnapshot();
  const sub = kernel.subscribe((snapshot) => {
    if (snapshot === seen) return;
    seen = snapshot;
    void queryClient.invalidateQueries({ queryKey: ["runningKernels"] });
  });
  return () => {
    disposed = true;
    kernelEvents.dispose();
    sub.unsubscribe();
    unlistens.splice(0).forEach((u) => u());
  };
}

const RuntimeContext = createContext<AppRuntime | null>(null);

/**
 * Gives the features the page's runtime. The page owns it, not a component: it starts once before the
 * first frame and lives as long as the page, through strict mode's second mount and a crash screen.
 */
export function RuntimeProvider({ runtime, children }: { runtime: AppRuntime; children: ReactNode }) {
  const parts = useMemo(
    () => [
      providePart(workspacePart, runtime.workspace),
      providePart(kernelsPart, runtime.kernel),
      providePart(languageServersPart, runtime.lsp),
    ],
    [runtime],
  );
  return (
    <RuntimeContext.Provider value={runtime}>
      <RuntimeParts parts={parts}>{children}</RuntimeParts>
    </RuntimeContext.Provider>
  );
}

export function useRuntime(): AppRuntime {
  const r = useContext(RuntimeContext);
  if (!r) throw new Error("useRuntime outside RuntimeProvider");
  return r;
}
