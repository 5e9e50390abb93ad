/**
 * The window coming back to the front, when another program may have changed files the page shows:
 * documents, the files tree and the views that read their file themselves look at the disk again.
 */
import { useEffect } from "react";
import { fs } from "../plugins";
import { useKeyedState } from "./useKeyedState";

/** Calls `back` each time the window is focused or shown again; returns the function that stops it. */
export function onWindowBack(back: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  const shown = () => document.visibilityState === "visible" && back();
  window.addEventListener("focus", back);
  document.addEventListener("visibilitychange", shown);
  return () => {
    window.removeEventListener("focus", back);
    document.removeEventListener("visibilitychange", shown);
  };
}

/**
 * A number that grows each time the file at `path` is found changed (in size or modification time)
 * when the window comes back; 0 until then. A view that reads its file itself reads it again on it.
 */
export function useDiskRevision(path: string): number {
  const [revision, setRevision] = useKeyedState(path, 0);
  useEffect(() => {
    let live = true;
    let seen: string | null = null;
    const look = () =>
      fs.stat(path).then(
        (s) => {
          const stamp = `${s.size}:${s.mtime}`;
          if (live && seen !== null && stamp !== seen) setRevision((n) => n + 1);
          seen = stamp;
        },
        () => {},
      );
    void look();
    const stop = onWindowBack(() => void look());
    return () => {
      live = false;
      stop();
    };
  }, [path, setRevision]);
  return revision;
}
