/**
 * Quick open: whether its dialog is open, and the query behind it. The query waits for a quiet
 * time after the last keystroke, asks the core for file names under the root, keeps the previous
 * hits on screen while a newer query runs, and never lists folders.
 */
import { createStore } from "@xstate/store";
import {
  keepPreviousData,
  QueryObserver,
  type QueryClient,
  type QueryObserverOptions,
  type QueryObserverResult,
} from "@tanstack/react-query";
import { commands, type FileHit, type FileSearchResult } from "../bindings";
import { unwrap } from "../services/queryClient";

export const QUICK_OPEN_DEBOUNCE_MS = 150;
export const QUICK_OPEN_MIN_CHARS = 1;
export const QUICK_OPEN_LIMIT = 50;

/** The dialog's open state; `openCount` grows by one at each opening. */
export const quickOpenStore = createStore({
  context: { isOpen: false, openCount: 0 },
  on: {
    opened: (c) => ({ isOpen: true, openCount: c.openCount + 1 }),
    closed: (c) => ({ ...c, isOpen: false }),
  },
});

export type QuickOpenState = {
  /** The text as typed. */
  text: string;
  /** File hits of the last answer, in the order received. */
  results: FileHit[];
  error: string | null;
  searching: boolean;
};

export type FileNameSearch = (root: string, query: string, limit: number) => Promise<FileSearchResult>;

export const coreFileNameSearch: FileNameSearch = async (root, query, limit) =>
  unwrap(await commands.fsSearch(root, query, limit));

type FileNameKey = readonly [string, string | null, string];

const NO_HITS: FileHit[] = [];
const EMPTY: QuickOpenState = { text: "", results: NO_HITS, error: null, searching: false };

export class QuickOpenQuery {
  #observer: QueryObserver<FileSearchResult, Error, FileSearchResult, FileSearchResult, FileNameKey>;
  #search: FileNameSearch;
  #listeners = new Set<() => void>();
  #stopObserving: (() => void) | null = null;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #open = false;
  #root: string | null = null;
  #text = "";
  #debounced = "";
  #state: QuickOpenState = EMPTY;
  #answer: FileSearchResult | undefined;
  #files: FileHit[] = NO_HITS;
  /** Enter pressed before the hits answered the text as typed: opens the first of the answer to come. */
  #accepted: ((hit: FileHit) => void) | null = null;
  /** Whether the hits on screen are the answer (perhaps from the cache) to the text as typed. */
  #answered = false;

  constructor(client: QueryClient, search: FileNameSearch = coreFileNameSearch) {
    this.#search = search;
    this.#observer = new QueryObserver(client, this.#options());
  }

  /** Follows whether the dialog is open and which root is set; closing empties the query. */
  setContext(open: boolean, root: string | null): void {
    if (open === this.#open && root === this.#root) return;
    this.#open = open;
    this.#root = root;
    if (!open) this.#setText("", true);
    this.#refresh();
  }

  /** The text as typed; it is asked for once it stayed the same for the quiet time. */
  setText(text: string): void {
    this.#setText(text, false);
    this.#refresh();
  }

  /**
   * Enter: opens the hit at `index` when the hits on screen answer the text as typed. While they do
   * not yet (the quiet time runs, or the answer is on its way), the hits shown are an older text's:
   * the first hit of the coming answer is opened instead, when it arrives. Typing again or closing
   * the dialog forgets the Enter.
   */
  accept(index: number, open: (hit: FileHit) => void): void {
    const hit = this.#state.results[index];
    if (this.#answered) {
      if (hit) open(hit);
    } else if (this.#state.searching) this.#accepted = open;
  }

  getSnapshot = (): QuickOpenState => this.#state;

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    this.#stopObserving ??= this.#observer.subscribe(() => this.#recompute());
    return () => {
      this.#listeners.delete(listener);
      if (this.#listeners.size === 0) this.dispose();
    };
  };

  dispose(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#stopObserving?.();
    this.#stopObserving = null;
  }

  #setText(text: string, now: boolean): void {
    this.#accepted = null;
    this.#text = text;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    const trimmed = text.trim();
    if (now) this.#debounced = trimmed;
    else if (trimmed !== this.#debounced) {
      this.#timer = setTimeout(() => {
        this.#timer = null;
        this.#debounced = trimmed;
        this.#refresh();
      }, QUICK_OPEN_DEBOUNCE_MS);
    }
  }

  #options(): QueryObserverOptions<FileSearchResult, Error, FileSearchResult, FileSearchResult, FileNameKey> {
    const root = this.#root;
    const query = this.#debounced;
    return {
      queryKey: ["fs_search", root, query],
      queryFn: () => this.#search(root!, query, QUICK_OPEN_LIMIT),
      enabled: this.#open && root !== null && query.length >= QUICK_OPEN_MIN_CHARS,
      refetchOnWindowFocus: false,
      placeholderData: keepPreviousData,
    };
  }

  #refresh(): void {
    this.#observer.setOptions(this.#options());
    this.#recompute();
  }

  /** The answer's file hits, the same list for the same answer. */
  #filesOf(answer: FileSearchResult | undefined): FileHit[] {
    if (answer !== this.#answer) {
      this.#answer = answer;
      this.#files = answer ? answer.hits.filter((h) => !h.isDir) : NO_HITS;
    }
    return this.#files;
  }

  #recompute(): void {
    const result: QueryObserverResult<FileSearchResult, Error> = this.#observer.getCurrentResult();
    const trimmed = this.#text.trim();
    const asking = this.#open && this.#root !== null && trimmed.length >= QUICK_OPEN_MIN_CHARS;
    const active = asking && this.#debounced.length >= QUICK_OPEN_MIN_CHARS;
    const next: QuickOpenState = {
      text: this.#text,
      results: active ? this.#filesOf(result.data) : NO_HITS,
      error: active && result.error ? result.error.message : null,
      searching: (asking && trimmed !== this.#debounced) || (active && result.isFetching),
    };
    this.#answered = active && trimmed === this.#debounced && result.data !== undefined && !result.isPlaceholderData;
    const s = this.#state;
    if (
      s.text !== next.text ||
      s.results !== next.results ||
      s.error !== next.error ||
      s.searching !== next.searching
    ) {
      this.#state = next;
      for (const l of this.#listeners) l();
    }
    const open = this.#accepted;
    if (open && (this.#answered || !next.searching)) {
      this.#accepted = null;
      if (this.#answered && next.results[0]) open(next.results[0]);
    }
  }
}
