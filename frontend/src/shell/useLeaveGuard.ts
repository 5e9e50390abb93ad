/**
 * Asks before the page goes while a document holds unsaved changes. In the browser host a reload or
 * a closed tab ends the page, and with it every edit not yet written: the browser asks the question.
 * In the window the close button only tells the page, which asks the discard question first.
 */
import { useEffect } from "react";
import { inWindowHost } from "../bridge";
import { events } from "../bindings";
import { processPlugin, windowPlugin } from "../plugins";
import { unsavedCount, type WorkspaceActor } from "../workspace/machine";
import { discardStore } from "./discardQuestion";

export function useLeaveGuard(workspace: WorkspaceActor) {
  useEffect(() => {
    const ask = (event: BeforeUnloadEvent) => {
      if (unsavedCount(workspace.getSnapshot().context) === 0) return;
      event.preventDefault();
      // Some engines ask only when the event also carries a return value that is not empty; the
      // text itself is never shown.
      event.returnValue = "unsaved changes";
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [workspace]);
  useEffect(() => (inWindowHost() ? guardWindowClose(workspace) : undefined), [workspace]);
}

/**
 * Hears the window's close button until the returned function stops it: with nothing unsaved the
 * program ends at once, else the discard question for the whole window is asked (a second press
 * while it is open asks the same one, never a second).
 */
export function guardWindowClose(workspace: WorkspaceActor): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  void events.windowCloseRequested
    .listen(() => {
      const count = unsavedCount(workspace.getSnapshot().context);
      if (count === 0) void processPlugin.exit().catch(() => {});
      else discardStore.trigger.asked({ question: { kind: "window", count } });
    })
    .then((u) => {
      if (stopped) return u();
      unlisten = u;
      // Only once the page can hear it does the window stop closing by itself.
      void windowPlugin.listenCloseRequests(true).catch(() => {});
    });
  return () => {
    stopped = true;
    if (!unlisten) return;
    unlisten();
    void windowPlugin.listenCloseRequests(false).catch(() => {});
  };
}
