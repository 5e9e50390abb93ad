/** Output lists in either form (`CellOutput` values or nbformat objects) turned into kept outputs. */
import { isKeptOutputType, type KeptOutput } from "../model";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function normalizeOutputs(list: readonly unknown[]): KeptOutput[] {
  const out: KeptOutput[] = [];
  for (const o of list) {
    if (!isObject(o)) continue;
    if (typeof o.type === "string") {
      // A widget's state is the kernel's to write: a value missing a field its view reads is
      // rebuilt the way a file's output is, rather than breaking the view that draws it.
      if (isKeptOutputType(o.type))
        out.push(isWhole(o) ? (o as KeptOutput) : outputFromNbformat({ ...o, output_type: o.type })!);
      continue;
    }
    const fromFile = outputFromNbformat(o);
    if (fromFile) out.push(fromFile);
  }
  return out;
}

/** Whether a value that names a kept output type carries every field its view reads. */
function isWhole(o: Record<string, unknown>): boolean {
  switch (o.type) {
    case "stream":
      return typeof o.text === "string";
    case "error":
      return (
        typeof o.ename === "string" &&
        typeof o.evalue === "string" &&
        Array.isArray(o.traceback) &&
        o.traceback.every((line) => typeof line === "string")
      );
    default:
      return isObject(o.data) && isObject(o.metadata);
  }
}

/**
 * Results a file gave without a count (null, as tools that strip counts but keep outputs write
 * them): they hold 0 here and are written back with null, so that other tools show no count.
 */
const countless = new WeakSet<KeptOutput>();

/** Whether this result was read without a count and is written back so. */
export const readWithoutCount = (o: KeptOutput): boolean => countless.has(o);

const joined = (v: unknown) => (Array.isArray(v) ? v.join("") : typeof v === "string" ? v : "");
const obj = (v: unknown) => (isObject(v) ? (v as Record<string, never>) : {});

/** An nbformat output object as a kept output; nothing for an output type that is not kept. */
export function outputFromNbformat(o: Record<string, unknown>): KeptOutput | null {
  switch (o.output_type) {
    case "stream":
      return { type: "stream", name: o.name === "stderr" ? "stderr" : "stdout", text: joined(o.text) };
    case "execute_result": {
      const result: KeptOutput = {
        type: "execute_result",
        execution_count: typeof o.execution_count === "number" ? o.execution_count : 0,
        data: obj(o.data),
        metadata: obj(o.metadata),
      };
      if (o.execution_count === null) countless.add(result);
      return result;
    }
    case "display_data":
      return { type: "display_data", data: obj(o.data), metadata: obj(o.metadata), display_id: null, update: false };
    case "error": {
      const tb = o.traceback;
      return {
        type: "error",
        ename: String(o.ename ?? ""),
        evalue: String(o.evalue ?? ""),
        traceback: Array.isArray(tb) ? tb.map(String) : tb === undefined || tb === null ? [] : [String(tb)],
      };
    }
    default:
      return null;
  }
}

/** A value as text: lists joined, null empty, objects as JSON indented by two spaces. */
export function valueText(v: unknown): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : valueText(x))).join("");
  if (typeof v === "string") return v;
  if (v === null || v === undefined) return "";
  if (typeof v === "object") return JSON.stringify(v, null, 2);
  return String(v);
}
