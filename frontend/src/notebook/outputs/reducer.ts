/** Applying one arriving output to a cell's list, with the pending flag of clear_output(wait). */
import type { CellOutput } from "../../bindings";
import { isKeptOutputType, type KeptOutput } from "../model";

export type Reduced = { outputs: readonly KeptOutput[]; pending: boolean };

/**
 * What one output does to a list: nothing, empty it, put an output at an index of the list
 * (replacing a display), or add one at its end, onto the list itself or onto an empty list when a
 * clear was pending. Both the pure reducer and the store's in-place update follow it.
 */
export type OutputChange =
  | { kind: "none" }
  | { kind: "clear" }
  | { kind: "replace"; at: number; output: KeptOutput }
  | { kind: "append"; onto: "list" | "empty"; output: KeptOutput };

const EMPTY: readonly KeptOutput[] = [];

/** The change one output makes to `outputs`, and the pending flag afterwards. */
export function outputChange(
  outputs: readonly KeptOutput[],
  pending: boolean,
  output: CellOutput,
): { change: OutputChange; pending: boolean } {
  if (output.type === "clear_output") {
    if (output.wait) return { change: { kind: "none" }, pending: true };
    return { change: { kind: outputs.length === 0 ? "none" : "clear" }, pending: false };
  }
  if (!isKeptOutputType(output.type)) return { change: { kind: "none" }, pending };
  const kept = output as KeptOutput;
  if (kept.type === "display_data" && kept.display_id !== null) {
    const at = pending ? -1 : outputs.findIndex((o) => o.type === "display_data" && o.display_id === kept.display_id);
    if (at >= 0) return { change: { kind: "replace", at, output: kept }, pending: false };
    if (kept.update) return { change: { kind: "none" }, pending };
  }
  return { change: { kind: "append", onto: pending ? "empty" : "list", output: kept }, pending: false };
}

/** The list after `change`, built anew; the same list object when nothing changed. */
export function changedList(outputs: readonly KeptOutput[], change: OutputChange): readonly KeptOutput[] {
  switch (change.kind) {
    case "none":
      return outputs;
    case "clear":
      return EMPTY;
    case "replace": {
      const next = outputs.slice();
      next[change.at] = change.output;
      return next;
    }
    case "append":
      return change.onto === "empty" ? [change.output] : [...outputs, change.output];
  }
}

/** Returns the same list object when nothing changed, so views and the dirty flag stay untouched. */
export function reduceOutput(outputs: readonly KeptOutput[], pending: boolean, output: CellOutput): Reduced {
  const r = outputChange(outputs, pending, output);
  return { outputs: changedList(outputs, r.change), pending: r.pending };
}
