/**
 * A code cell's outputs: rendered once the panel comes within 400 px of the visible area, then
 * kept. Streams and errors with ANSI colours, bundles by the MIME priority.
 */
import { memo, useEffect, useMemo, useState } from "react";
import { useNearView } from "../view/useNearView";
import { Loader2 } from "lucide-react";
import type { KeptOutput } from "../model";
import { cellOutputStore } from "../outputStore";
import { ansiToHtml } from "./ansi";
import { MimeBundleView } from "./MimeBundleView";
import { normalizeOutputs } from "./normalize";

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
 * One cell's outputs, redrawn at most once per animation frame: a kernel that floods a cell with
 * thousands of small outputs must not cost one render each.
 */
export function useCellOutputs(path: string, cellId: string): OutputsSnapshot {
  const [outputs, setOutputs] = useState(() => snapshotOf(path, cellId));
  useEffect(() => {
    let frame: number | null = null;
    const refresh = () =>
      setOutputs((shown) => {
        const next = snapshotOf(path, cellId);
        return next.list === shown.list && next.length === shown.length ? shown : next;
      });
    refresh();
    const unsubscribe = cellOutputStore.subscribe(path, cellId, () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        refresh();
      });
    });
    return () => {
      unsubscribe();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [path, cellId]);
  return outputs;
}

export function OutputArea({ outputs }: { outputs: OutputsSnapshot }) {
  const { ref, near } = useNearView();
  return (
    <div ref={ref} className="notebook-outputs">
      {near ? <OutputRows list={outputs.list} length={outputs.length} /> : <Loader2 className="m-2 size-4 animate-spin opacity-50" />}
    </div>
  );
}

/** Renders outputs given as `CellOutput` values or as nbformat objects. */
export function OutputList({ outputs }: { outputs: readonly unknown[] }) {
  const list = useMemo(() => normalizeOutputs(outputs), [outputs]);
  return <OutputRows list={list} length={list.length} />;
}

/**
 * Outputs go into blocks of a fixed size. A block whose outputs are all drawn never renders or
 * lays out again while its list grows, so a frame costs what arrived in it, not the whole list.
 */
const BLOCK = 128;

function OutputRows({ list, length }: { list: readonly KeptOutput[]; length: number }) {
  if (length === 0) return null;
  const blocks = [];
  for (let start = 0; start < length; start += BLOCK) {
    blocks.push(<OutputBlock key={start} list={list} start={start} end={Math.min(length, start + BLOCK)} />);
  }
  return <div className="flex flex-col gap-1 font-mono text-[13px]">{blocks}</div>;
}

const OutputBlock = memo(function OutputBlock({ list, start, end }: { list: readonly KeptOutput[]; start: number; end: number }) {
  const views = [];
  for (let i = start; i < end; i++) views.push(<OutputView key={i} output={list[i]} />);
  return <div className="flex flex-col gap-1">{views}</div>;
});

const OutputView = memo(function OutputView({ output }: { output: KeptOutput }) {
  switch (output.type) {
    case "stream":
      return (
        <pre
          data-output="stream"
          className="break-words whitespace-pre-wrap"
          style={{ color: output.name === "stderr" ? "var(--crimson-11, crimson)" : "var(--foreground)" }}
          dangerouslySetInnerHTML={{ __html: ansiToHtml(output.text) }}
        />
      );
    case "error":
      return (
        <div data-output="error">
          <div className="font-bold" style={{ color: "var(--crimson-11, crimson)" }}>
            {output.ename}: {output.evalue}
          </div>
          <pre className="overflow-x-auto text-xs whitespace-pre-wrap" dangerouslySetInnerHTML={{ __html: ansiToHtml(output.traceback.join("\n")) }} />
        </div>
      );
    default:
      return <MimeBundleView data={output.data} metadata={output.metadata} />;
  }
});
