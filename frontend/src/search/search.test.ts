import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import type { CommandResult, FileHit, FileMatches, FileSearchResult, SearchEvent } from "../bindings";
import { matchPieces, queryPieces, utf16Offset, type TextPiece } from "./textRanges";
import { EMPTY_RESULT, summaryText, type SearchResult } from "./summary";
import { ContentSearch, NO_OPTIONS, type ContentSearchDeps } from "./contentSearch";
import { QuickOpenQuery, quickOpenStore } from "./quickOpen";

/** The pieces as one text, highlighted runs in brackets. */
const marked = (pieces: TextPiece[]) => pieces.map((p) => (p.hit ? `[${p.text}]` : p.text)).join("");

describe("columns counted in scalar values", () => {
  it.each([
    ["abc", 1, 1],
    ["abc", 9, 3],
    ["😀x", 1, 2],
    ["😀😀needle", 2, 4],
    ["a😀b", 3, 4],
    // A lone surrogate counts as one value, as the core's replacement of it does.
    ["\ud83dx", 1, 1],
  ])("column %#: %j at %i is UTF-16 offset %i", (text, scalars, offset) => {
    expect(utf16Offset(text, scalars)).toBe(offset);
  });

  it.each([
    ["a match after an emoji lands on its characters", "😀 find me", 2, 6, "😀 [find] me"],
    ["an end past the line highlights to the end", "let x", 4, 99, "let [x]"],
    ["a start past the line highlights nothing", "ab", 5, 9, "ab"],
    ["a match at the start", "word rest", 0, 4, "[word] rest"],
    ["a match 16 characters in shows the whole line", "0123456789abcde find", 16, 20, "0123456789abcde [find]"],
    [
      "a match far into a long line shows after the 16 characters before it",
      "a".repeat(3000) + "needle" + "b".repeat(10),
      3000,
      3006,
      "…" + "a".repeat(16) + "[needle]" + "b".repeat(10),
    ],
    [
      "emoji before a far match count as one character each",
      "x".repeat(20) + "😀".repeat(16) + "hit",
      36,
      39,
      "…" + "😀".repeat(16) + "[hit]",
    ],
    [
      "the cut never leaves a combining mark without its letter",
      "x".repeat(20) + "e\u0301" + "y".repeat(15) + "hit",
      37,
      40,
      "…" + "e\u0301" + "y".repeat(15) + "[hit]",
    ],
  ])("%s", (_name, text, start, end, expected) => {
    expect(marked(matchPieces(text, start, end))).toBe(expected);
  });

  it.each([
    ["src/Note/notes.md", "note", "src/[Note]/[note]s.md"],
    ["aaaaa", "aa", "[aa][aa]a"],
    ["a.b(c)", ".b(", "a[.b(]c)"],
    ["nothing", "zz", "nothing"],
  ])("quick open marks %j for %j", (text, query, expected) => {
    expect(marked(queryPieces(text, query))).toBe(expected);
  });
});

const file = (rel: string, count: number): FileMatches => ({
  path: "/w/" + rel,
  rel,
  matches: Array.from({ length: count }, (_, i) => ({ lineNumber: i + 1, lineText: "hit", colStart: 0, colEnd: 3 })),
});

describe("summary line", () => {
  const result = (files: FileMatches[], extra: Partial<SearchResult> = {}): SearchResult => ({
    ...EMPTY_RESULT,
    files,
    total: files.reduce((n, f) => n + f.matches.length, 0),
    ...extra,
  });
  it.each([
    ["", result([file("a", 1)]), null],
    ["   ", EMPTY_RESULT, null],
    ["ab", { ...EMPTY_RESULT, searching: true }, "Searching…"],
    ["a", EMPTY_RESULT, "No results."],
    ["ab", result([file("a", 1)]), "1 result in 1 file"],
    ["ab", result([file("a", 3), file("b", 2)]), "5 results in 2 files"],
    ["ab", result([file("a", 1), file("b", 1)], { searching: true }), "2 results in 2 files…"],
    ["ab", result([file("a", 2000)], { truncated: true }), "2000 results in 1 file (truncated)"],
  ])("%j with %j says %j", (query, r, text) => {
    expect(summaryText(query, r)).toBe(text);
  });
});

/** A core that records searches and cancels; each search's channel is played by the test. */
function fakeCore() {
  const searches: Array<{
    query: string;
    emit: (e: SearchEvent) => void;
    answer: (r: CommandResult<null, string>) => void;
    fail: (e: Error) => void;
  }> = [];
  const frames: Array<() => void> = [];
  let cancels = 0;
  const deps: ContentSearchDeps = {
    search: (_root, query, _options, onEvent) =>
      new Promise((answer, fail) => searches.push({ query, emit: onEvent, answer, fail })),
    cancel: async () => void (cancels += 1),
    nextFrame: (draw) => {
      frames.push(draw);
      return () => frames.splice(frames.indexOf(draw) >>> 0, 1);
    },
  };
  const shown: SearchResult[] = [];
  const panel = new ContentSearch(deps, (r) => shown.push(r));
  const drawFrame = () => frames.splice(0).forEach((f) => f());
  return { panel, searches, shown, drawFrame, cancels: () => cancels, last: () => shown[shown.length - 1] };
}

describe("search in files runs", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  const input = (query: string, root: string | null = "/w") => ({ root, query, options: NO_OPTIONS });

  it("one search per pause, 150 ms after the last keystroke, for the whole text", () => {
    const core = fakeCore();
    core.panel.update(input("ab"));
    vi.advanceTimersByTime(100);
    core.panel.update(input("abc"));
    vi.advanceTimersByTime(149);
    expect(core.searches).toHaveLength(0);
    expect(core.last()).toEqual({ ...EMPTY_RESULT, searching: true });
    vi.advanceTimersByTime(1);
    expect(core.searches.map((s) => s.query)).toEqual(["abc"]);
    // The change told the core to stop what this panel had started before anything new starts.
    expect(core.cancels()).toBe(1);
  });

  it.each([
    ["a single character", input("a")],
    ["spaces around one character", input("  a ")],
    ["no root", input("abc", null)],
    ["an emptied input", input("")],
  ])("%s searches nothing and shows nothing", (_name, next) => {
    const core = fakeCore();
    core.panel.update(input("abc"));
    vi.advanceTimersByTime(150);
    core.panel.update(next);
    vi.advanceTimersByTime(1000);
    expect(core.searches).toHaveLength(1);
    expect(core.cancels()).toBe(1);
    expect(core.last()).toEqual(EMPTY_RESULT);
    expect(summaryText(next.query, core.last())).toBe(next.query.trim() === "" ? null : "No results.");
  });

  it("the first file shows at once, the later ones at most once per frame; done ends the search", () => {
    const core = fakeCore();
    core.panel.update(input("abc"));
    vi.advanceTimersByTime(150);
    const run = core.searches[0];
    run.emit({ kind: "match", file: file("a.txt", 2) });
    expect(core.last()).toMatchObject({ total: 2, searching: true, truncated: false });
    expect(core.last().files.map((f) => f.rel)).toEqual(["a.txt"]);
    const before = core.shown.length;
    run.emit({ kind: "match", file: file("b.txt", 1) });
    run.emit({ kind: "match", file: file("d.txt", 1) });
    expect(core.shown.length).toBe(before);
    core.drawFrame();
    expect(core.shown.length).toBe(before + 1);
    expect(core.last()).toMatchObject({ total: 4, searching: true, truncated: false });
    expect(core.last().files.map((f) => f.rel)).toEqual(["a.txt", "b.txt", "d.txt"]);
    run.emit({ kind: "match", file: file("c.txt", 4) });
    run.emit({ kind: "done", truncated: true });
    expect(core.last()).toMatchObject({ total: 8, searching: false, truncated: true, error: null });
    core.drawFrame();
    expect(summaryText("abc", core.last())).toBe("8 results in 4 files (truncated)");
  });

  it("late messages of a retired run never reach the screen", () => {
    const core = fakeCore();
    core.panel.update(input("abc"));
    vi.advanceTimersByTime(150);
    const old = core.searches[0];
    old.emit({ kind: "match", file: file("old.txt", 1) });
    // Waiting for its frame when the run is retired.
    old.emit({ kind: "match", file: file("old2.txt", 1) });
    const retiredAt = core.shown.length;
    core.panel.update(input("abcd"));
    core.drawFrame();
    old.emit({ kind: "match", file: file("older.txt", 1) });
    old.emit({ kind: "done", truncated: true });
    old.answer({ status: "error", error: "cancelled" });
    expect(core.shown.slice(retiredAt).every((r) => r.files.length === 0)).toBe(true);
    expect(core.last()).toEqual({ ...EMPTY_RESULT, searching: true });
    vi.advanceTimersByTime(150);
    core.searches[1].emit({ kind: "match", file: file("new.txt", 1) });
    core.searches[1].emit({ kind: "done", truncated: false });
    expect(core.last().files.map((f) => f.rel)).toEqual(["new.txt"]);
  });

  it.each([
    [
      "an error value",
      (s: ReturnType<typeof fakeCore>["searches"][0]) =>
        s.answer({ status: "error", error: "regex parse error: unclosed group" }),
      "regex parse error: unclosed group",
    ],
    [
      "a failed call",
      (s: ReturnType<typeof fakeCore>["searches"][0]) => s.fail(new Error("connection closed")),
      "connection closed",
    ],
  ])("%s shows the empty result with its text", async (_name, end, text) => {
    const core = fakeCore();
    core.panel.update(input("(ab"));
    vi.advanceTimersByTime(150);
    end(core.searches[0]);
    await vi.runAllTimersAsync();
    expect(core.last()).toEqual({ ...EMPTY_RESULT, error: text });
  });

  it("retiring the panel cancels its search and its pending start", () => {
    const core = fakeCore();
    core.panel.update(input("abc"));
    core.panel.retire();
    vi.advanceTimersByTime(1000);
    expect(core.searches).toHaveLength(0);
    expect(core.cancels()).toBe(1);
  });

  it("an idle panel drawn or left alone does not stop the searches of others", () => {
    const core = fakeCore();
    core.panel.update(input(""));
    core.panel.update(input("a"));
    core.panel.retire();
    expect(core.cancels()).toBe(0);
  });
});

describe("quick open query", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  const hit = (rel: string, isDir = false): FileHit => ({ path: "/w/" + rel, rel, name: rel.split("/").pop()!, isDir });

  function setup() {
    const asked: Array<{
      root: string;
      query: string;
      limit: number;
      answer: (r: FileSearchResult) => void;
      fail: (e: Error) => void;
    }> = [];
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const query = new QuickOpenQuery(
      client,
      (root, q, limit) => new Promise((answer, fail) => asked.push({ root, query: q, limit, answer, fail })),
    );
    const unsubscribe = query.subscribe(() => {});
    return { query, asked, unsubscribe, state: () => query.getSnapshot() };
  }

  it("asks once the text has been still for 150 ms, with one character already", async () => {
    const { query, asked, state } = setup();
    query.setContext(true, "/w");
    query.setText("n");
    query.setText("no");
    expect(state()).toMatchObject({ text: "no", searching: true, results: [] });
    await vi.advanceTimersByTimeAsync(149);
    expect(asked).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked.map((a) => [a.root, a.query, a.limit])).toEqual([["/w", "no", 50]]);
    expect(state().searching).toBe(true);
    asked[0].answer({ hits: [hit("deep/dir", true), hit("deep/dir/notes.md"), hit("no.txt")], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    // Folders are never listed; files keep the order they came in.
    expect(state()).toMatchObject({ searching: false, error: null });
    expect(state().results.map((h) => h.rel)).toEqual(["deep/dir/notes.md", "no.txt"]);

    // A newer query keeps the older hits on screen until it is answered.
    query.setText("not");
    await vi.advanceTimersByTimeAsync(150);
    expect(state().searching).toBe(true);
    expect(state().results.map((h) => h.rel)).toEqual(["deep/dir/notes.md", "no.txt"]);
    asked[1].answer({ hits: [hit("deep/dir/notes.md")], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().results.map((h) => h.rel)).toEqual(["deep/dir/notes.md"]);

    // An answer asked before is shown from the cache at once.
    query.setText("no");
    await vi.advanceTimersByTimeAsync(150);
    expect(state().results.map((h) => h.rel)).toEqual(["deep/dir/notes.md", "no.txt"]);
  });

  it.each([
    ["a closed dialog", false, "/w", "abc"],
    ["no root", true, null, "abc"],
    ["blank text", true, "/w", "   "],
  ])("%s asks nothing and is not searching", async (_name, open, root, text) => {
    const { query, asked, state } = setup();
    query.setContext(open, root);
    query.setText(text);
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toHaveLength(0);
    expect(state().searching).toBe(false);
  });

  it("Enter before the answer opens the answer's first file when it comes, never an older text's hit", async () => {
    const { query, asked, state } = setup();
    const opened: string[] = [];
    const open = (h: FileHit) => opened.push(h.rel);
    query.setContext(true, "/w");

    // Typed and Enter at once: nothing is on screen yet; the answer's first file opens when it comes.
    query.setText("rep");
    query.accept(0, open);
    await vi.advanceTimersByTimeAsync(150);
    expect(opened).toEqual([]);
    asked[0].answer({ hits: [hit("rep", true), hit("rep/report.py"), hit("rep2.py")], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual(["rep/report.py"]);

    // The hits on screen answer "rep"; Enter on "repz" waits for its own answer, which has none.
    query.setText("repz");
    expect(state().results.map((h) => h.rel)).toEqual(["rep/report.py", "rep2.py"]);
    query.accept(1, open);
    await vi.advanceTimersByTimeAsync(150);
    asked[1].answer({ hits: [], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual(["rep/report.py"]);

    // Typing again after Enter forgets it; with the answer on screen, Enter opens the highlighted hit.
    query.setText("re");
    query.accept(0, open);
    query.setText("rep2");
    await vi.advanceTimersByTimeAsync(150);
    asked[2].answer({ hits: [hit("rep2.py"), hit("rep2/x.py")], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual(["rep/report.py"]);
    query.accept(1, open);
    expect(opened).toEqual(["rep/report.py", "rep2/x.py"]);

    // An answer from the cache is the text's own even while it is asked again: Enter takes the row chosen.
    query.setText("rep");
    await vi.advanceTimersByTimeAsync(150);
    expect(state()).toMatchObject({ searching: true });
    query.accept(1, open);
    expect(opened).toEqual(["rep/report.py", "rep2/x.py", "rep2.py"]);
  });

  it("an error value becomes the list's text", async () => {
    const { query, asked, state } = setup();
    query.setContext(true, "/nope");
    query.setText("x");
    await vi.advanceTimersByTimeAsync(150);
    asked[0].fail(new Error("not a directory: /nope"));
    await vi.advanceTimersByTimeAsync(0);
    expect(state()).toMatchObject({ error: "not a directory: /nope", searching: false, results: [] });
  });

  it("an answer arriving after the choice neither reopens the dialog nor shows old hits", async () => {
    const { query, asked, state } = setup();
    quickOpenStore.trigger.opened();
    query.setContext(quickOpenStore.getSnapshot().context.isOpen, "/w");
    query.setText("a");
    await vi.advanceTimersByTimeAsync(150);
    asked[0].answer({ hits: [hit("a.txt")], truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    query.setText("ab");
    await vi.advanceTimersByTimeAsync(150);
    // The user chooses the hit on screen while "ab" is still asked.
    quickOpenStore.trigger.closed();
    query.setContext(quickOpenStore.getSnapshot().context.isOpen, "/w");
    asked[1].answer({ hits: [hit("ab.txt")], truncated: false });
    await vi.advanceTimersByTimeAsync(1000);
    expect(quickOpenStore.getSnapshot().context.isOpen).toBe(false);
    expect(state()).toEqual({ text: "", results: [], error: null, searching: false });
    const opens = quickOpenStore.getSnapshot().context.openCount;
    quickOpenStore.trigger.opened();
    query.setContext(true, "/w");
    expect(quickOpenStore.getSnapshot().context.openCount).toBe(opens + 1);
    expect(state()).toEqual({ text: "", results: [], error: null, searching: false });
  });
});
