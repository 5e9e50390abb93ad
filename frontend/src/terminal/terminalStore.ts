/**
 * The terminal panel's tabs: which exist, which is shown, the shell session each one runs, and
 * typing a command line into a shell on another feature's behalf.
 */
import { createStore } from "@xstate/store";
import { commands } from "../bindings";

export type TerminalTab = { id: string; title: string };

export type TerminalContext = {
  open: boolean;
  tabs: TerminalTab[];
  activeId: string | null;
  /** Counts the tabs made in this run; titles are never given twice. */
  nextIndex: number;
  /** Tab id → the core's session id, while the tab's shell runs. */
  sessionIds: Record<string, string>;
  /** Tabs the user has typed in: their shell may be busy or hold a half-typed line. */
  typedIn: Record<string, true>;
};

const INITIAL: TerminalContext = { open: false, tabs: [], activeId: null, nextIndex: 0, sessionIds: {}, typedIn: {} };

function withNewTab(c: TerminalContext): TerminalContext {
  const tab = { id: `term-${c.nextIndex}`, title: `Terminal ${c.nextIndex + 1}` };
  return { ...c, open: true, tabs: [...c.tabs, tab], activeId: tab.id, nextIndex: c.nextIndex + 1 };
}

const opened = (c: TerminalContext): TerminalContext => (c.tabs.length === 0 ? withNewTab(c) : { ...c, open: true });

function without<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _, ...rest } = record;
  return rest;
}

function closeTab(c: TerminalContext, id: string): TerminalContext {
  const index = c.tabs.findIndex((t) => t.id === id);
  if (index < 0) return c;
  const tabs = c.tabs.filter((t) => t.id !== id);
  const activeId = c.activeId === id ? ((tabs[index] ?? tabs[index - 1])?.id ?? null) : c.activeId;
  return {
    ...c,
    tabs,
    activeId,
    open: c.open && tabs.length > 0,
    sessionIds: without(c.sessionIds, id),
    typedIn: without(c.typedIn, id),
  };
}

export function createTerminalStore() {
  return createStore({
    context: INITIAL,
    on: {
      toggle: (c) => (c.open ? { ...c, open: false } : opened(c)),
      openPanel: (c) => opened(c),
      close: (c) => ({ ...c, open: false }),
      addTab: (c) => withNewTab(c),
      activateTab: (c, e: { id: string }) => ({ ...c, activeId: e.id }),
      closeTab: (c, e: { id: string }) => closeTab(c, e.id),
      bindSession: (c, e: { id: string; sessionId: string }) =>
        c.tabs.some((t) => t.id === e.id) ? { ...c, sessionIds: { ...c.sessionIds, [e.id]: e.sessionId } } : c,
      unbindSession: (c, e: { id: string }) =>
        e.id in c.sessionIds ? { ...c, sessionIds: without(c.sessionIds, e.id) } : c,
      typed: (c, e: { id: string }) => (c.typedIn[e.id] ? c : { ...c, typedIn: { ...c.typedIn, [e.id]: true } }),
    },
  });
}

export type TerminalStore = ReturnType<typeof createTerminalStore>;

/** The terminal panel of this page. */
export const terminalStore = createTerminalStore();

/** How long `runInTerminal` waits for a shell before it drops the line. */
export const RUN_IN_TERMINAL_DEADLINE_MS = 10_000;

export type WriteTerminal = (sessionId: string, data: string) => unknown;

const writeToCore: WriteTerminal = (sessionId, data) => commands.writeTerminal(sessionId, data).catch(() => null);

/**
 * Types `text` and a line feed into a shell at rest: the active tab's, unless the user has typed
 * there (a running program or a half-typed line would take the text), in which case a new tab's.
 * Opens the panel; waits up to the deadline for the shell to start, then drops the line. Answers the
 * session the line went to, or null when it was dropped.
 */
export function runInTerminal(
  text: string,
  store: TerminalStore = terminalStore,
  write: WriteTerminal = writeToCore,
): Promise<string | null> {
  store.trigger.openPanel();
  let c = store.getSnapshot().context;
  if (c.activeId !== null && c.typedIn[c.activeId]) {
    store.trigger.addTab();
    c = store.getSnapshot().context;
  }
  const tabId = c.activeId;
  if (tabId === null) return Promise.resolve(null);
  const line = text + "\n";
  const ready = c.sessionIds[tabId];
  if (ready !== undefined) {
    void write(ready, line);
    return Promise.resolve(ready);
  }
  return new Promise((resolve) => {
    const stop = (sessionId: string | null) => {
      clearTimeout(deadline);
      subscription.unsubscribe();
      resolve(sessionId);
    };
    const subscription = store.subscribe((s) => {
      const sessionId = s.context.sessionIds[tabId];
      if (sessionId !== undefined) {
        stop(sessionId);
        void write(sessionId, line);
      } else if (!s.context.tabs.some((t) => t.id === tabId)) stop(null);
    });
    const deadline = setTimeout(() => stop(null), RUN_IN_TERMINAL_DEADLINE_MS);
  });
}
