/**
 * One search-in-files panel's searches: each change of the query, root or options retires the
 * previous run (its late messages are dropped and the core is told to stop) and, after a quiet
 * time, starts one streamed search: its first file is shown as soon as it arrives, the later ones
 * at most once per animation frame.
 */
import { Channel, commands, type CommandResult, type FileMatches, type SearchEvent } from "../bindings";
import { EMPTY_RESULT, type SearchResult } from "./summary";
import { errorText } from "../errorText";

export const CONTENT_SEARCH_DEBOUNCE_MS = 150;
export const CONTENT_SEARCH_MIN_CHARS = 2;

export type SearchOptions = { caseSensitive: boolean; wholeWord: boolean; regex: boolean };
export const NO_OPTIONS: SearchOptions = { caseSensitive: false, wholeWord: false, regex: false };

export type SearchInput = { root: string | null; query: string; options: SearchOptions };

/** What the panel needs of the core and of the page's frame clock. */
export type ContentSearchDeps = {
  /** Starts a streamed search whose messages go to `onEvent`; resolves when the search has ended. */
  search(
    root: string,
    query: string,
    options: SearchOptions,
    onEvent: (e: SearchEvent) => void,
  ): Promise<CommandResult<null, string>>;
  /** Stops every running content search. */
  cancel(): Promise<unknown>;
  /** Runs `draw` at the next animation frame; the returned function calls it off. */
  nextFrame(draw: () => void): () => void;
};

/** The core's streamed search and the browser's frames. */
export const coreSearchDeps: ContentSearchDeps = {
  search: (root, query, options, onEvent) =>
    commands.searchInFilesStreaming(
      root,
      query,
      { ...options, maxResults: null, maxPerFile: null },
      new Channel<SearchEvent>(onEvent),
    ),
  cancel: () => commands.cancelContentSearch().catch(() => null),
  nextFrame: (draw) => {
    const id = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(id);
  },
};

/**
 * Shows a panel's result. `arrived` is true when it comes from the core's messages (or its answer),
 * outside any drawing of the page, so the panel may draw it at once.
 */
export type ShowResult = (result: SearchResult, arrived: boolean) => void;

export class ContentSearch {
  #deps: ContentSearchDeps;
  #show: ShowResult;
  #run = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #frame: (() => void) | null = null;
  /** Whether this panel started a search (or is about to) since its last retirement. */
  #live = false;

  constructor(deps: ContentSearchDeps, show: ShowResult) {
    this.#deps = deps;
    this.#show = show;
  }

  /** Searches for `input` after the quiet time, or shows nothing when there is nothing to search. */
  update(input: SearchInput): void {
    this.retire();
    const query = input.query.trim();
    if (input.root === null || query.length < CONTENT_SEARCH_MIN_CHARS) {
      this.#show(EMPTY_RESULT, false);
      return;
    }
    const run = this.#run;
    const root = input.root;
    this.#live = true;
    this.#show({ ...EMPTY_RESULT, searching: true }, false);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.#start(run, root, query, input.options);
    }, CONTENT_SEARCH_DEBOUNCE_MS);
  }

  /**
   * Ends the current run: its timer, its pending redraw and its later messages, and tells the core to
   * stop. A panel that started nothing leaves the core alone, so drawing or leaving an idle panel
   * never stops the search of another.
   */
  retire(): void {
    this.#run += 1;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#frame?.();
    this.#frame = null;
    if (this.#live) void this.#deps.cancel();
    this.#live = false;
  }

  async #start(run: number, root: string, query: string, options: SearchOptions): Promise<void> {
    const files: FileMatches[] = [];
    let total = 0;
    const current = () => run === this.#run;
    const showSoFar = () =>
      this.#show({ files: files.slice(), total, truncated: false, searching: true, error: null }, true);
    const onEvent = (event: SearchEvent) => {
      if (!current()) return;
      if (event.kind === "match") {
        files.push(event.file);
        total += event.file.matches.length;
        // The first file is drawn at once: waiting for a frame would only delay the answer the
        // user is looking at. The ones after it come in bursts and are drawn once per frame.
        if (files.length === 1) return showSoFar();
        this.#frame ??= this.#deps.nextFrame(() => {
          this.#frame = null;
          if (current()) showSoFar();
        });
      } else {
        this.#frame?.();
        this.#frame = null;
        this.#show({ files: files.slice(), total, truncated: event.truncated, searching: false, error: null }, true);
      }
    };
    try {
      const answer = await this.#deps.search(root, query, options, onEvent);
      if (current() && answer.status === "error") this.#fail(String(answer.error));
    } catch (e) {
      if (current()) this.#fail(errorText(e));
    }
  }

  #fail(error: string): void {
    this.#frame?.();
    this.#frame = null;
    this.#show({ ...EMPTY_RESULT, error }, true);
  }
}
