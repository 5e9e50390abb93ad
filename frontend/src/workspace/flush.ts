/**
 * Editors that keep their content to themselves (the rich-text editor) register how to hand it to
 * the workspace; saving and unmounting call it first so nothing typed is left behind.
 */
const flushers = new Map<string, () => void>();

/** Registers the flush of the document at `path`; the returned function unregisters it. */
export function registerFlush(path: string, flush: () => void): () => void {
  flushers.set(path, flush);
  return () => {
    if (flushers.get(path) === flush) flushers.delete(path);
  };
}

/** Stores the pending content of the document at `path` as its model, when its editor has any. */
export function flushDocument(path: string): void {
  flushers.get(path)?.();
}
