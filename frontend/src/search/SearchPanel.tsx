/** The search-in-files panel: query, options, summary and the matches grouped by file. */
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useSelector } from "@xstate/react";
import { CaseSensitive, ChevronDown, ChevronRight, Regex, WholeWord } from "lucide-react";
import { useWorkspace } from "../workspace/runtimePart";
import { Highlighted } from "./Highlighted";
import { workspaceOperations } from "../workspace/operations";
import type { FileMatches } from "../bindings";
import { ContentSearch, coreSearchDeps, NO_OPTIONS, type SearchOptions } from "./contentSearch";
import { EMPTY_RESULT, summaryText } from "./summary";
import { searchFocusStore } from "./focusStore";
import { matchPieces, utf16Offset } from "./textRanges";

const TOGGLES: Array<{ key: keyof SearchOptions; title: string; icon: typeof CaseSensitive }> = [
  { key: "caseSensitive", title: "Match case", icon: CaseSensitive },
  { key: "wholeWord", title: "Match whole word", icon: WholeWord },
  { key: "regex", title: "Use regular expression", icon: Regex },
];

export function SearchPanel() {
  const workspace = useWorkspace();
  const root = useSelector(workspace, (s) => s.context.root);
  const focusNonce = useSelector(searchFocusStore, (s) => s.context.searchFocusNonce);
  const [query, setQuery] = useState("");
  const [options, setOptions] = useState<SearchOptions>(NO_OPTIONS);
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [result, setResult] = useState(EMPTY_RESULT);
  // What the core sends is drawn in the same task: the first file right away, the later ones in
  // the frame their batch is due.
  const [search] = useState(
    () => new ContentSearch(coreSearchDeps, (r, arrived) => (arrived ? flushSync(() => setResult(r)) : setResult(r))),
  );
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => search.update({ root, query, options }), [search, root, query, options]);
  useEffect(() => () => search.retire(), [search]);
  // In the task of the request (see `search.in_files`), so the keys typed next land in the input.
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [focusNonce]);

  // Stable, so that a redraw while matches stream in draws only the files that are new.
  const fold = useCallback(
    (path: string) =>
      setFolded((f) => {
        const next = new Set(f);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
    [],
  );
  const open = useCallback(
    (path: string, line: number, character: number, end: number) =>
      workspaceOperations(workspace).navigateTo(path, line, character, end),
    [workspace],
  );
  const summary = summaryText(query, result);

  return (
    <div data-testid="search-panel" className="flex h-full min-h-0 flex-col text-sm">
      <div className="p-2">
        <div className="flex items-center rounded border focus-within:border-blue-500">
          <input
            ref={input}
            aria-label="Search in files"
            className="min-w-0 flex-1 bg-transparent px-2 py-1 outline-none"
            placeholder="Search in files…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {TOGGLES.map((t) => (
            <button
              key={t.key}
              title={t.title}
              aria-pressed={options[t.key]}
              className={`m-0.5 rounded p-0.5 ${options[t.key] ? "bg-blue-500/20 text-blue-700 dark:text-blue-300" : "opacity-60"}`}
              onClick={() => setOptions((o) => ({ ...o, [t.key]: !o[t.key] }))}
            >
              <t.icon className="size-4" />
            </button>
          ))}
        </div>
        {summary !== null && (
          <div data-testid="search-summary" className="mt-1.5 text-xs opacity-70">
            {summary}
          </div>
        )}
        {result.error !== null && <div className="mt-1 text-xs text-red-600 dark:text-red-400">{result.error}</div>}
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        {root === null ? (
          <div className="p-3 text-xs opacity-60">Open a folder to search.</div>
        ) : (
          result.files.map((file) => (
            <FileGroup key={file.path} file={file} folded={folded.has(file.path)} onFold={fold} onOpen={open} />
          ))
        )}
      </div>
    </div>
  );
}

const FileGroup = memo(function FileGroup({
  file,
  folded,
  onFold,
  onOpen,
}: {
  file: FileMatches;
  folded: boolean;
  onFold: (path: string) => void;
  onOpen: (path: string, line: number, character: number, end: number) => void;
}) {
  const Chevron = folded ? ChevronRight : ChevronDown;
  return (
    <div data-testid="search-group">
      <button
        className="flex w-full items-center gap-1 px-1 py-0.5 text-left hover:bg-black/5 dark:hover:bg-white/5"
        aria-expanded={!folded}
        onClick={() => onFold(file.path)}
      >
        <Chevron className="size-3.5 shrink-0 opacity-60" />
        <span className="min-w-0 flex-1 truncate font-medium">{file.rel}</span>
        <span className="rounded-full bg-black/10 px-1.5 text-[10px] dark:bg-white/10">{file.matches.length}</span>
      </button>
      {!folded &&
        file.matches.map((m, i) => (
          <button
            key={i}
            data-testid="search-match"
            className="flex w-full gap-2 py-px pr-1 pl-5 text-left text-xs hover:bg-black/5 dark:hover:bg-white/5"
            onClick={() =>
              onOpen(
                file.path,
                Math.max(0, m.lineNumber - 1),
                utf16Offset(m.lineText, m.colStart),
                utf16Offset(m.lineText, m.colEnd),
              )
            }
          >
            <span className="w-8 shrink-0 text-right font-mono opacity-50">{m.lineNumber}</span>
            <span className="min-w-0 truncate whitespace-pre">
              <Highlighted pieces={matchPieces(m.lineText, m.colStart, m.colEnd)} />
            </span>
          </button>
        ))}
    </div>
  );
});
