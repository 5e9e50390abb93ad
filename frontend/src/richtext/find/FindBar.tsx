/**
 * The find-and-replace bar of a rich-text document's view: searches its prose and (in notebooks)
 * its code cells, highlights and reveals the matches, and replaces prose matches only.
 */
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useSelector } from "@xstate/react";
import { ArrowDown, ArrowUp, CaseSensitive, Regex, WholeWord, X } from "lucide-react";
import { buildPattern, NO_OPTIONS, type FindOptions } from "./pattern";
import { matchesOf, searchSpace, type FindMatch, type FindPart } from "./matches";
import { runSearch } from "./search";
import { findStore } from "./findStore";
import { replaceProse, type FindTarget } from "./target";
import { drawingAnew } from "../../services/redrawnFocus";
import { useKeysReturn, type KeysOwner } from "./keysReturn";
import { keepView, recalledView } from "../../services/viewMemory";

/** The bar's result text: "{active} of {total}", "No results" for a query without matches, or nothing. */
export function resultText(query: string, total: number, active: number, timedOut: boolean): string {
  if (timedOut) return "Search took too long";
  if (total > 0 && active >= 0) return `${active + 1} of ${total}`;
  return query !== "" ? "No results" : "";
}

// A disabled button keeps the focus (see BarButton), so it is marked and not disabled: it must also
// look inert, without the hover of the others.
const ICON_BUTTON_CLASS =
  "inline-flex size-6 items-center justify-center rounded not-aria-disabled:hover:bg-black/10 aria-disabled:opacity-40 aria-pressed:bg-blue-500/25 dark:not-aria-disabled:hover:bg-white/10";
const TEXT_BUTTON_CLASS = "rounded border px-1.5 py-0.5 aria-disabled:opacity-40";

/**
 * The document's path: its bar drawn anew (the document read again) starts from what this one held.
 * `owner` takes the keys back as the bar closes.
 */
type Props = { target: FindTarget; active: boolean; path: string; owner: KeysOwner };

/** What a document's find bar holds of the user's. */
type FindFields = { query: string; replacement: string; options: FindOptions };

export function FindBar({ target, active, path, owner }: Props) {
  const { open, mode, opened } = useSelector(findStore, (s) => s.context);
  const shown = open && active;
  const [kept] = useState(() => recalledView<FindFields>("findBar", path));
  const [query, setQuery] = useState(kept?.query ?? "");
  const [replacement, setReplacement] = useState(kept?.replacement ?? "");
  const [options, setOptions] = useState<FindOptions>(kept?.options ?? NO_OPTIONS);
  useEffect(
    () => keepView<FindFields>("findBar", path, { query, replacement, options }),
    [path, query, replacement, options],
  );
  const [matches, setMatches] = useState<FindMatch[]>([]);
  const [current, setCurrent] = useState(-1);
  const [timedOut, setTimedOut] = useState(false);
  const [edits, setEdits] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const keys = useKeysReturn(bar, shown, owner);
  const keepIndex = useRef<number | null>(null);
  const generation = useRef(0);
  // The parts the matches were found in: replacing checks that the document is still that.
  const searched = useRef<FindPart[]>([]);
  // The user's own edits refresh the matches without selecting one, which would take the cursor.
  const edited = useRef(false);
  const quiet = useRef(false);

  // Each request to open focuses the query with its text selected, in the same task as the
  // request (see `openFindBar`), so the keys typed next land in the query and not the document.
  // A bar drawn anew with its document leaves the keys where they were (see redrawnFocus), and its
  // first matches move no caret, as after the user's own edit: the request it would answer, and the
  // reveal, were the bar's before it.
  const mounting = useRef(true);
  useLayoutEffect(() => {
    const redrawn = mounting.current && drawingAnew(path);
    mounting.current = false;
    if (redrawn) {
      edited.current = true;
      keys.drawnAnew();
    }
    if (!shown || redrawn) return;
    keys.remember();
    input.current?.focus();
    input.current?.select();
    // The path is read at the first drawing only: a renamed document's bar answers no request anew.
  }, [shown, opened]); // eslint-disable-line react-hooks/exhaustive-deps

  // Matches follow the document: each edit searches again, so that none points at moved text.
  useEffect(() => {
    if (!shown) return;
    return target.onChange(() => {
      edited.current = true;
      setEdits((n) => n + 1);
    });
  }, [shown, target]);

  // The matches, recomputed whenever the query, an option or the document changes. A query that
  // makes no pattern has none: `ask` clears them as it is typed.
  useEffect(() => {
    if (!shown) return;
    const run = ++generation.current;
    const afterEdit = edited.current;
    edited.current = false;
    const pattern = buildPattern(query, options);
    if (!pattern) return;
    const parts = target.parts();
    const space = searchSpace(parts);
    void runSearch(space.texts, pattern, options.regex).then((result) => {
      if (run !== generation.current) return;
      const found = result.kind === "done" ? matchesOf(parts, space, result.triples) : [];
      setTimedOut(result.kind === "timeout");
      searched.current = parts;
      setMatches(found);
      // After the user's edit the active match keeps its place; after a replacement, its index.
      const keepPlace = afterEdit && keepIndex.current === null;
      quiet.current = keepPlace;
      const kept = keepIndex.current;
      keepIndex.current = null;
      setCurrent((now) => {
        const at = keepPlace ? now : kept;
        return found.length === 0 ? -1 : at === null ? 0 : Math.max(0, Math.min(at, found.length - 1));
      });
    });
  }, [shown, query, options, edits, target]);

  // Highlights follow the matches; the active one is revealed.
  useEffect(() => {
    if (!shown) return;
    target.highlight(matches, current);
    const reveal = !quiet.current;
    quiet.current = false;
    if (reveal && current >= 0 && matches[current]) target.reveal(matches[current]);
  }, [shown, matches, current, target]);

  // Closing the bar, or the bar going away, removes every highlight.
  useEffect(() => {
    if (!shown) return;
    return () => target.highlight([], -1);
  }, [shown, target]);

  if (!shown) return null;

  const total = matches.length;
  const step = (by: number) => total > 0 && setCurrent((c) => (c + by + total) % total);
  const close = () => {
    keys.giveBack();
    findStore.trigger.closed();
  };
  const activeMatch = matches[current];
  // A replacement is an edit of the bar's own: the matches found again after it are revealed.
  const replace = (which: FindMatch[]) => {
    keepIndex.current = current;
    replaceProse(target, searched.current, which, replacement);
    edited.current = false;
    setEdits((n) => n + 1);
  };
  const replaceOne = () => {
    if (activeMatch?.kind === "prose") replace([activeMatch]);
  };
  const replaceAll = () => replace(matches);
  const ask = (nextQuery: string, nextOptions: FindOptions) => {
    setQuery(nextQuery);
    setOptions(nextOptions);
    if (buildPattern(nextQuery, nextOptions)) return;
    setMatches([]);
    setCurrent(-1);
    setTimedOut(false);
  };
  const toggle = (key: keyof FindOptions) => ask(query, { ...options, [key]: !options[key] });
  const option = (key: keyof FindOptions, label: string, Icon: typeof Regex) => (
    <BarButton label={label} part={`find-${key}`} pressed={options[key]} onClick={() => toggle(key)}>
      <Icon className="size-4" />
    </BarButton>
  );
  // The buttons show short words; what they do in full is their name, read out and shown on hover.
  const replaceName = activeMatch?.kind === "cell" ? "Replace is unavailable inside code cells" : "Replace";
  // Enter and Shift+Enter step through the matches from either field; replacing is the buttons' job.
  // On a button they press it, as the browser has them do.
  const onFieldKey = (e: React.KeyboardEvent) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    step(e.shiftKey ? -1 : 1);
  };
  // Escape closes the bar from whichever of its controls has the keys.
  const onBarKey = (e: React.KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };

  return (
    <div
      ref={bar}
      role="search"
      aria-label="Find"
      className="find-bar pointer-events-auto flex w-[320px] flex-col gap-1 rounded-md border bg-white p-1.5 text-xs shadow-lg dark:bg-neutral-900"
      onKeyDown={onBarKey}
    >
      <div className="flex items-center gap-1">
        <input
          ref={input}
          aria-label="Find"
          data-keys-part="find-query"
          placeholder="Find"
          className="h-6 min-w-0 flex-1 rounded border bg-transparent px-1.5"
          value={query}
          onChange={(e) => ask(e.target.value, options)}
          onKeyDown={onFieldKey}
        />
        <span className="min-w-12 text-center whitespace-nowrap opacity-70" data-testid="find-result">
          {resultText(query, total, current, timedOut)}
        </span>
        {option("caseSensitive", "Match case", CaseSensitive)}
        {option("wholeWord", "Match whole word", WholeWord)}
        {option("regex", "Use regular expression", Regex)}
      </div>
      <div className="flex items-center justify-end gap-1">
        <BarButton
          label="Previous match (Shift+Enter)"
          part="find-previous"
          disabled={total === 0}
          onClick={() => step(-1)}
        >
          <ArrowUp className="size-4" />
        </BarButton>
        <BarButton label="Next match (Enter)" part="find-next" disabled={total === 0} onClick={() => step(1)}>
          <ArrowDown className="size-4" />
        </BarButton>
        <BarButton label="Close (Esc)" part="find-close" onClick={close}>
          <X className="size-4" />
        </BarButton>
      </div>
      {mode === "replace" && (
        <div className="flex items-center gap-1">
          <input
            aria-label="Replace"
            data-keys-part="find-replacement"
            placeholder="Replace"
            className="h-6 min-w-0 flex-1 rounded border bg-transparent px-1.5"
            value={replacement}
            onChange={(e) => setReplacement(e.target.value)}
            onKeyDown={onFieldKey}
          />
          <BarButton
            label={replaceName}
            part="find-replace-one"
            className={TEXT_BUTTON_CLASS}
            disabled={activeMatch?.kind !== "prose"}
            onClick={replaceOne}
          >
            Replace
          </BarButton>
          <BarButton
            label="Replace all (prose only)"
            part="find-replace-all"
            className={TEXT_BUTTON_CLASS}
            disabled={total === 0}
            onClick={replaceAll}
          >
            Replace all
          </BarButton>
        </div>
      )}
    </div>
  );
}

/**
 * A button of the bar, the part `part` of its view for the keys (see redrawnFocus). Disabled, it
 * keeps the focus it has: a bar drawn anew has no matches until it has searched, and a replacement
 * may leave nothing to replace; a button giving up the focus then would drop the keys on the page's
 * body, or hand them to the document drawn anew, where Enter would replace the selected match.
 */
function BarButton(props: {
  label: string;
  part: string;
  onClick: () => void;
  disabled?: boolean;
  pressed?: boolean;
  className?: string;
  children: React.ReactNode;
}) {
  const { label, part, onClick, disabled = false, pressed, className = ICON_BUTTON_CLASS, children } = props;
  return (
    <button
      type="button"
      className={className}
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      aria-disabled={disabled}
      data-keys-part={part}
      onClick={() => disabled || onClick()}
    >
      {children}
    </button>
  );
}
