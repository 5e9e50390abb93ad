/**
 * A code cell's outputs: rendered once the panel comes within 400 px of the visible area, then
 * kept. Streams and errors with ANSI colours, bundles by the MIME priority.
 */
import { memo, startTransition, useEffect, useMemo, useState, type MouseEvent } from "react";
import { useNearView } from "../view/useNearView";
import { openClickedLink } from "../../services/openAddress";
import { Loader2 } from "lucide-react";
import type { KeptOutput } from "../model";
import { cellOutputStore } from "../outputStore";
import { ansiToHtml, plainText, stripAnsi } from "./ansi";
import { MimeBundleView } from "./MimeBundleView";
import { normalizeOutputs } from "./normalize";
import { drawnOutputs, textPieces, type DrawnOutput } from "./streamRuns";

/**
 * What a view draws of a cell: the store's list object and how many of its outputs. The store
 * grows a list in place, so the length is what tells one frame's outputs from the next.
 */
export type OutputsSnapshot = { list: readonly KeptOutput[]; length: number };

const snapshotOf = (path: string, cellId: string): OutputsSnapshot => {
  const list = cellOutputStore.get(path, cellId);
  return { list, length: list.length };
};

/**
 * A cell redraws its outputs at most this often. A kernel that floods a cell with thousands of
 * small outputs then costs a few renders a second, not one per output or per frame; an output after
 * a quiet spell still shows on the next frame.
 */
const REDRAW_INTERVAL_MS = 100;

/** One cell's outputs as its view draws them. */
export function useCellOutputs(path: string, cellId: string): OutputsSnapshot {
  const [outputs, setOutputs] = useState(() => snapshotOf(path, cellId));
  useEffect(() => {
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let drawnAt = -Infinity;
    const refresh = () =>
      setOutputs((shown) => {
        const next = snapshotOf(path, cellId);
        return next.list === shown.list && next.length === shown.length ? shown : next;
      });
    refresh();
    // Drawing arrived outputs may wait for the user: React renders a transition in slices and sets
    // it aside for typing and clicks.
    const draw = () => {
      timer = null;
      frame = requestAnimationFrame(() => {
        frame = null;
        drawnAt = performance.now();
        startTransition(refresh);
      });
    };
    const unsubscribe = cellOutputStore.subscribe(path, cellId, () => {
      if (frame !== null || timer !== null) return;
      const wait = drawnAt + REDRAW_INTERVAL_MS - performance.now();
      if (wait > 0) timer = setTimeout(draw, wait);
      else draw();
    });
    return () => {
      unsubscribe();
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [path, cellId]);
  return outputs;
}

export function OutputArea({ outputs }: { outputs: OutputsSnapshot }) {
  const { ref, near } = useNearView();
  return (
    <div ref={ref} className="notebook-outputs">
      {near ? (
        <OutputRows list={outputs.list} length={outputs.length} />
      ) : (
        <Loader2 className="m-2 size-4 animate-spin opacity-50" />
      )}
    </div>
  );
}

/** Renders outputs given as `CellOutput` values or as nbformat objects. */
export function OutputList({ outputs }: { outputs: readonly unknown[] }) {
  const list = useMemo(() => normalizeOutputs(outputs), [outputs]);
  return <OutputRows list={list} length={list.length} />;
}

/**
 * Drawn items go into blocks of a fixed size. A block whose items are all drawn never renders or
 * lays out again while its list grows, so a frame costs what arrived in it, not the whole list.
 */
const BLOCK = 128;

function OutputRows({ list, length }: { list: readonly KeptOutput[]; length: number }) {
  const items = useMemo(() => drawnOutputs(list, length), [list, length]);
  if (items.length === 0) return null;
  const blocks = [];
  for (let start = 0; start < items.length; start += BLOCK) {
    const end = Math.min(items.length, start + BLOCK);
    blocks.push(<OutputBlock key={start} items={items.slice(start, end)} full={end - start === BLOCK} />);
  }
  return <div className="flex flex-col gap-1 font-mono text-[13px]">{blocks}</div>;
}

/**
 * The browser skips the layout and paint of full blocks out of view (content-visibility),
 * remembering the size each had when last drawn; their text stays in the page for finding and
 * copying. Only long lists have full blocks, so the few outputs of an ordinary cell lay out as
 * they always do.
 */
const FULL_BLOCK_STYLE = { contentVisibility: "auto", containIntrinsicSize: "auto 1200px" } as const;

/**
 * A block draws again only when one of its items changed. Keys are positions, so the same key can
 * hold other outputs: an updated display, or the outputs after a clear (a waiting clear and a new
 * print, a run again) whose text must not be the old one's.
 */
const sameItems = (a: { items: DrawnOutput[] }, b: { items: DrawnOutput[] }) =>
  a.items.length === b.items.length &&
  a.items.every((item, i) => {
    const other = b.items[i];
    if (item.key !== other.key) return false;
    if (item.kind === "stream") return other.kind === "stream" && item.name === other.name && item.text === other.text;
    return other.kind === "output" && item.output === other.output;
  });

const OutputBlock = memo(function OutputBlock({ items, full }: { items: DrawnOutput[]; full: boolean }) {
  return (
    <div className="flex flex-col gap-1" style={full ? FULL_BLOCK_STYLE : undefined}>
      {items.map((item) =>
        // A stream's view stays while its run grows, so the text it already drew is not drawn again.
        item.kind === "stream" ? (
          <StreamView key={`s${item.start}`} name={item.name} text={item.text} />
        ) : (
          <OutputView key={item.key} output={item.output} />
        ),
      )}
    </div>
  );
}, sameItems);

// Classes rather than inline styles: one attribute per stream block to write, thousands of times.
const STDOUT_CLASS = "break-words whitespace-pre-wrap text-(--foreground)";
const STDERR_CLASS = "break-words whitespace-pre-wrap text-(--crimson-11,crimson)";

/** A link in terminal text goes to the opener, as one in any other output does. */
const sendLinkToOpener = (e: MouseEvent) => openClickedLink(e.nativeEvent);

const StreamView = memo(function StreamView({ name, text }: { name: string; text: string }) {
  const plain = plainText(text);
  const className = name === "stderr" ? STDERR_CLASS : STDOUT_CLASS;
  return plain !== null ? (
    <pre data-output="stream" className={className}>
      <PlainText text={plain} />
    </pre>
  ) : (
    <pre
      data-output="stream"
      className={className}
      onClick={sendLinkToOpener}
      dangerouslySetInnerHTML={{ __html: ansiToHtml(text) }}
    />
  );
});

/** A short text is one text node, as it always was; a long one is drawn in pieces. */
function PlainText({ text }: { text: string }) {
  const pieces = textPieces(text);
  return pieces.length === 1 ? text : pieces.map((piece, i) => <TextPiece key={i} text={piece} />);
}

/**
 * A block of its own: a piece that changes lays out alone, and one out of view is not laid out at
 * all, its height guessed from its lines until it was drawn once. Each piece ends at a line end,
 * which the end of a block does not repeat, so the pieces show the lines the whole text does.
 */
const TextPiece = memo(function TextPiece({ text }: { text: string }) {
  const lines = lineCount(text);
  return (
    <span className="block" style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${lines * 1.5}em` }}>
      {text}
    </span>
  );
});

function lineCount(text: string): number {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0 && at < text.length - 1; at = text.indexOf("\n", at + 1)) lines++;
  return lines;
}

const OutputView = memo(function OutputView({ output }: { output: KeptOutput }) {
  switch (output.type) {
    case "stream":
      return <StreamView name={output.name} text={output.text} />;
    case "error":
      return (
        <div data-output="error">
          <div className="font-bold" style={{ color: "var(--crimson-11, crimson)" }}>
            {output.ename}: {stripAnsi(output.evalue)}
          </div>
          <pre
            className="overflow-x-auto text-xs whitespace-pre-wrap"
            onClick={sendLinkToOpener}
            dangerouslySetInnerHTML={{ __html: ansiToHtml(output.traceback.join("\n")) }}
          />
        </div>
      );
    default:
      return <MimeBundleView data={output.data} metadata={output.metadata} />;
  }
});
