/** Applying one arriving output to a cell's list, with the pending flag of clear_output(wait). */
import type { CellOutput } from "../../bindings";
import type { KeptOutput } from "../model";

export type Reduced = { outputs: readonly KeptOutput[]; pending: boolean };

const KEPT = new Set(["stream", "execute_result", "display_data", "error"]);
const EMPTY: readonly KeptOutput[] = [];

/** Returns the same list object when nothing changed, so views and the dirty flag stay untouched. */
export function reduceOutput(outputs: readonly KeptOutput[], pending: boolean, output: CellOutput): Reduced {
  if (output.type === "clear_output") {
    if (output.wait) return { outputs, pending: true };
    return outputs.length === 0 ? { outputs, pending: false } : { outputs: EMPTY, pending: false };
  }
  if (!KEPT.has(output.type)) return { outputs, pending };
  const kept = output as KeptOutput;
  const base = pending ? EMPTY : outputs;
  if (kept.type === "display_data" && kept.display_id !== null) {
    const at = base.findIndex((o) => o.type === "display_data" && o.display_id === kept.display_id);
    if (at >= 0) {
      const next = base.slice();
      next[at] = kept;
      return { outputs: next, pending: false };
    }
    if (kept.update) return { outputs, pending };
  }
  return { outputs: [...base, kept], pending: false };
}
