/**
 * Runs a search: a literal query at once on the page; a user's regular expression in a worker
 * that is stopped past a time budget, so that a pathological pattern cannot freeze the page.
 */
import { MAX_MATCHES, searchTexts, type Pattern } from "./pattern";

/** How long a regular expression may search before it is stopped. */
export const REGEX_BUDGET_MS = 500;

export type SearchResult = { kind: "done"; triples: number[] } | { kind: "timeout" };

let workerUrl: string | null = null;

function startWorker(): Worker {
  workerUrl ??= URL.createObjectURL(
    new Blob(
      [`const searchTexts = ${searchTexts.toString()};\nonmessage = (e) => postMessage(searchTexts(...e.data));`],
      {
        type: "text/javascript",
      },
    ),
  );
  return new Worker(workerUrl);
}

/** Searches the texts; regular expressions in a worker under the budget, literals at once. */
export function runSearch(
  texts: string[],
  pattern: Pattern,
  isRegex: boolean,
  budgetMs = REGEX_BUDGET_MS,
): Promise<SearchResult> {
  if (!isRegex || typeof Worker === "undefined") {
    return Promise.resolve({ kind: "done", triples: searchTexts(texts, pattern.source, pattern.flags, MAX_MATCHES) });
  }
  return new Promise((resolve) => {
    const worker = startWorker();
    const timer = setTimeout(() => {
      worker.terminate();
      resolve({ kind: "timeout" });
    }, budgetMs);
    worker.onmessage = (e: MessageEvent<number[]>) => {
      clearTimeout(timer);
      worker.terminate();
      resolve({ kind: "done", triples: e.data });
    };
    worker.onerror = () => {
      clearTimeout(timer);
      worker.terminate();
      resolve({ kind: "done", triples: [] });
    };
    worker.postMessage([texts, pattern.source, pattern.flags, MAX_MATCHES]);
  });
}
