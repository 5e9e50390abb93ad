/**
 * Asks before the page goes while a document holds unsaved changes: a reload or a closed tab of the
 * browser host ends the page, and with it every edit not yet written. The browser asks the question.
 */
import { useEffect } from "react";
import { unsavedCount, type WorkspaceActor } from "../workspace/machine";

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
}
