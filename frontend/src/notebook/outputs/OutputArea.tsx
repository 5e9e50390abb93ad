/**
 * A code cell's outputs: rendered once the panel comes within 400 px of the visible area, then
 * kept. Streams and errors with ANSI colours, bundles by the MIME priority.
 */
import { memo, useEffect, useState } from "react";
import { useNearView } from "../view/useNearView";
import { Loader2 } from "lucide-react";
import type { KeptOutput } from "../model";
import { cellOutputStore } from "../outputStore";
import { ansiToHtml } from "./ansi";
import { MimeBundleView } from "./MimeBundleView";
import { normalizeOutputs } from "./normalize";

/**
 * One cell's outputs, redrawn at most once per animation frame: a kernel that floods a cell with
 * thousands of small outputs must not cost one render each.
 */
export function useCellOutputs(path: string, cellId: string): readonly KeptOutput[] {
  const [outputs, setOutputs] = useState(() => cellOutputStore.get(path, cellId));
  useEffect(() => {
    let frame: number | null = null;
    setOutputs(cellOutputStore.get(path, cellId));
    const unsubscribe = cellOutputStore.subscribe(path, cellId, () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        setOutputs(cellOutputStore.get(path, cellId));
      });
    });
    return () => {
      unsubscribe();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [path, cellId]);
  return outputs;
}

export function OutputArea({ outputs }: { outputs: readonly unknown[] }) {
  const { ref, near } = useNearView();
  return (
    <div ref={ref} className="notebook-outputs">
      {near ? <OutputList outputs={outputs} /> : <Loader2 className="m-2 size-4 animate-spin opacity-50" />}
    </div>
  );
}

/** Renders outputs given as `CellOutput` values or as nbformat objects. */
export function OutputList({ outputs }: { outputs: readonly unknown[] }) {
  const list = normalizeOutputs(outputs);
  if (list.length === 0) return null;
  return (
    <div className="flex flex-col gap-1 font-mono text-[13px]">
      {list.map((o, i) => (
        <OutputView key={i} output={o} />
      ))}
    </div>
  );
}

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
