/** Output lists in either form (`CellOutput` values or nbformat objects) turned into kept outputs. */
import { isKeptOutputType, type KeptOutput } from "../model";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function normalizeOutputs(list: readonly unknown[]): KeptOutput[] {
  const out: KeptOutput[] = [];
  for (const o of list) {
    if (!isObject(o)) continue;
    if (typeof o.type === "string") {
      if (isKeptOutputType(o.type)) out.push(o as KeptOutput);
      continue;
    }
    const fromFile = outputFromNbformat(o);
    if (fromFile) out.push(fromFile);
  }
  return out;
}

const joined = (v: unknown) => (Array.isArray(v) ? v.join("") : typeof v === "string" ? v : "");
const obj = (v: unknown) => (isObject(v) ? (v as Record<string, never>) : {});

/** An nbformat output object as a kept output; nothing for an output type that is not kept. */
export function outputFromNbformat(o: Record<string, unknown>): KeptOutput | null {
  switch (o.output_type) {
    case "stream":
      return { type: "stream", name: o.name === "stderr" ? "stderr" : "stdout", text: joined(o.text) };
    case "execute_result":
      return {
        type: "execute_result",
        execution_count: typeof o.execution_count === "number" ? o.execution_count : 0,
        data: obj(o.data),
        metadata: obj(o.metadata),
      };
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
