/** The tab strip, the editor area with at most eight drawn documents, and the discard question. */
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useSelector } from "@xstate/react";
import { AlertDialog } from "radix-ui";
import { Loader2, TriangleAlert } from "lucide-react";
import { useRuntime } from "./runtime";
import { workspaceOperations } from "../workspace/operations";
import { isViewPath } from "../workspace/paths";
import { asksBeforeClose } from "../workspace/machine";
import type { Entry, PendingNavigation } from "../workspace/types";
import { DocumentBoundary, entrySource } from "../workspace/DocumentBoundary";
import { convertFileSrc } from "../bridge";
import { useKeyedState } from "../services/useKeyedState";
import { useDiskRevision } from "../services/windowBack";
import { Welcome } from "./Welcome";
import { onboardingStore } from "../setup/onboardingStore";
import { mountedSet } from "./mounted";
import { TableView } from "../editors/TableGrid";
import { ViewTab } from "./viewTabs";
import { discardStore, discardTexts } from "./discardQuestion";
import { processPlugin } from "../plugins";
import { useFocusReturn } from "../services/focusReturn";
import { focusTabStrip, TabStrip } from "./TabStrip";

// Each editor loads with the first tab that needs it: the code editor with the first code file, the
// rich-text editor with its typesetter and highlighter with the first Markdown file, the notebook
// view (both of them and the output renderers) with the first notebook. The window opens without them.
const CodeEditor = lazy(() => import("../editors/CodeEditor").then((m) => ({ default: m.CodeEditor })));
const MarkdownView = lazy(() => import("../editors/MarkdownView").then((m) => ({ default: m.MarkdownView })));
const NotebookView = lazy(() => import("../notebook/view/NotebookView").then((m) => ({ default: m.NotebookView })));

const spinner = <Loader2 className="m-auto mt-16 size-6 animate-spin opacity-50" />;

function unsupportedText(name: string) {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return <>This file type is not supported yet.</>;
  return (
    <>
      <span className="font-medium">{name.slice(dot)}</span> files are not supported yet.
    </>
  );
}

function Document({ entry }: { entry: Entry }) {
  const runtime = useRuntime();
  const ops = workspaceOperations(runtime.workspace);
  const navigation = useSelector(runtime.workspace, (s) => s.context.pendingNavigation);
  if (entry.status === "loading") return spinner;
  if (entry.status === "error") {
    return (
      <div className="m-8 rounded border p-4">
        <TriangleAlert className="size-5 text-amber-500" />
        <div className="font-medium">Couldn't open {entry.name}</div>
        <div className="text-sm opacity-70">{entry.error || "Zarvo could not load this file."}</div>
      </div>
    );
  }
  return (
    <DocumentBoundary name={entry.name} source={() => entrySource(entry.model, entry.meta)}>
      <Suspense fallback={spinner}>{view(entry, navigation, ops)}</Suspense>
    </DocumentBoundary>
  );
}

function view(entry: Entry, navigation: PendingNavigation | null, ops: ReturnType<typeof workspaceOperations>) {
  switch (entry.kind) {
    case "code":
      return (
        <CodeEditor
          path={entry.path}
          text={String(entry.model ?? "")}
          navigation={navigation}
          onChange={(text) => ops.setModel(entry.path, text)}
          onNavigated={() => ops.consumeNavigation(entry.path)}
        />
      );
    case "markdown":
      return <MarkdownView entry={entry} />;
    case "table":
      return <TableView path={entry.path} />;
    case "notebook":
      return entry.view ? <NotebookView entry={entry} /> : null;
    case "image":
      return <ImageView path={entry.path} />;
    case "unsupported":
      return <div className="m-8 text-sm opacity-70">{unsupportedText(entry.name)}</div>;
    case "view":
      return <ViewTab path={entry.path} />;
    default:
      return <div className="m-8 text-sm opacity-70">{entry.error || "Failed to load file."}</div>;
  }
}

function ImageView({ path }: { path: string }) {
  // Another address for each change on disk, so the page does not keep showing the image it had.
  const revision = useDiskRevision(path);
  const [failed, setFailed] = useKeyedState(`${revision}:${path}`, false);
  if (failed) return <div className="m-8 text-sm opacity-70">Could not display this image.</div>;
  return (
    <div className="flex h-full items-center justify-center p-4">
      <img
        src={convertFileSrc(path) + (revision ? `?revision=${revision}` : "")}
        className="max-h-full max-w-full object-contain"
        onError={() => setFailed(true)}
      />
    </div>
  );
}

export function EditorArea() {
  const runtime = useRuntime();
  const ops = workspaceOperations(runtime.workspace);
  const { order, entries, active } = useSelector(runtime.workspace, (s) => s.context);
  // The documents drawn, most recently active first: worked out anew only when a tab is switched,
  // opened or closed, from the list as it stood before.
  const [drawn, setDrawn] = useState(() => ({ active, order, mounted: mountedSet([], active, order) }));
  let mounted = drawn.mounted;
  if (drawn.active !== active || drawn.order !== order) {
    mounted = mountedSet(drawn.mounted, active, order);
    setDrawn({ active, order, mounted });
  }
  // Drawn in the tabs' order, not by recency: an element moved within the page loses the scroll of
  // everything inside it (a notebook's cells, a code editor) and reloads the frames it holds, so a
  // tab switch must move none of them.
  const layered = order.filter((path) => mounted.includes(path));
  const scrolls = useRef(new Map<string, number>());
  const layers = useRef(new Map<string, HTMLDivElement>());

  const activeKind = active ? entries[active]?.kind : undefined;
  // Read as the tab comes: a Markdown tab opened at a place scrolls there itself (MarkdownView), and
  // may have done so before the frame below, which must not put back where the tab stood before.
  const arrival = useSelector(runtime.workspace, (s) =>
    s.context.pendingNavigation?.path === s.context.active ? s.context.pendingNavigation : null,
  );
  const restore = arrival === null || activeKind !== "markdown";
  useEffect(() => {
    if (!active) return;
    const id = requestAnimationFrame(() => {
      const layer = layers.current.get(active);
      if (layer && restore) layer.scrollTop = scrolls.current.get(active) ?? 0;
    });
    return () => cancelAnimationFrame(id);
    // Only the tab's coming is answered: the place being taken later must not bring the scroll back.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, activeKind]);

  const closeTab = (path: string) => {
    // As the document stands now: a save pressed just before may already hold every edit.
    const now = runtime.workspace.getSnapshot().context.entries[path];
    if (asksBeforeClose(now)) {
      discardStore.trigger.asked({ question: { kind: "file", path, name: now!.name } });
      return false;
    }
    ops.closeFile(path);
    return true;
  };

  if (order.length === 0) return <Welcome onGetStarted={() => onboardingStore.trigger.opened()} />;
  return (
    <div className="flex h-full flex-col">
      <TabStrip order={order} entries={entries} active={active} onActivate={ops.setActivePath} onClose={closeTab} />
      <div className="relative flex-1">
        {layered.map((path) =>
          entries[path] ? (
            <div
              key={path}
              ref={(el) => void (el ? layers.current.set(path, el) : layers.current.delete(path))}
              className="absolute inset-0 overflow-auto"
              style={{ visibility: path === active ? "visible" : "hidden" }}
              onScroll={(e) => path === active && scrolls.current.set(path, e.currentTarget.scrollTop)}
            >
              {/* A document read again (another program changed its file) is drawn anew. */}
              {isViewPath(path) || entries[path] ? (
                <Document key={entries[path].revision ?? 0} entry={entries[path]} />
              ) : null}
            </div>
          ) : null,
        )}
      </div>
    </div>
  );
}

const closedTabFocus = (gone: HTMLElement) => void (gone.getAttribute("role") === "tab" && focusTabStrip());

export function DiscardDialog() {
  const runtime = useRuntime();
  const ops = workspaceOperations(runtime.workspace);
  const [question, setQuestion] = useState(discardStore.getSnapshot().context.question);
  useEffect(() => {
    const sub = discardStore.subscribe((s) => setQuestion(s.context.question));
    return () => sub.unsubscribe();
  }, []);
  const texts = question ? discardTexts(question) : null;
  // Cancelled, the keys go back to the editor or the tab the question was asked from; a tab closed
  // from the keyboard leaves them in the strip.
  const back = useFocusReturn(closedTabFocus);
  const confirm = () => {
    if (question?.kind === "file") ops.closeFile(question.path);
    else if (question?.kind === "all") ops.closeAllFiles();
    else if (question?.kind === "window") void processPlugin.exit().catch(() => {});
    discardStore.trigger.dropped();
  };
  return (
    <AlertDialog.Root open={question !== null} onOpenChange={(open) => !open && discardStore.trigger.dropped()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 bg-black/30" />
        <AlertDialog.Content
          onOpenAutoFocus={back.onOpenAutoFocus}
          onCloseAutoFocus={back.onCloseAutoFocus}
          className="fixed top-1/3 left-1/2 w-96 -translate-x-1/2 rounded-lg border bg-white p-4 dark:bg-neutral-900"
        >
          <AlertDialog.Title className="font-semibold">Discard unsaved changes?</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm opacity-80">{texts?.body}</AlertDialog.Description>
          <div className="mt-4 flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded border px-3 py-1 text-sm">Cancel</AlertDialog.Cancel>
            <AlertDialog.Action className="rounded bg-red-600 px-3 py-1 text-sm text-white" onClick={confirm}>
              {texts?.action}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
