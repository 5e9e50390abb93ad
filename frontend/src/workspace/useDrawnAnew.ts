import { useLayoutEffect, useRef, useState } from "react";
import type { WorkspaceActor } from "./machine";

/**
 * A view's test for its going: the document is drawn anew when it stays open (under the path it has
 * by then) at another revision (read again) than the one the view was drawn for.
 */
export function useDrawnAnew(workspace: WorkspaceActor, path: string): () => boolean {
  const latest = useRef(path);
  useLayoutEffect(() => void (latest.current = path), [path]);
  const [anew] = useState(() => {
    const revision = workspace.getSnapshot().context.entries[path]?.revision;
    return () => {
      const now = workspace.getSnapshot().context.entries[latest.current];
      return now !== undefined && now.revision !== revision;
    };
  });
  return anew;
}
