/**
 * Widget models as the store holds them: the properties the kernel last sent (buffers inline as
 * base64 texts), references between models, and the links that keep properties in step.
 */
import type { JsonValue } from "../../bindings";
import type { KeptOutput } from "../model";

export type WidgetState = { [key: string]: JsonValue };

export type WidgetModel = {
  modelId: string;
  state: WidgetState;
  /** Outputs captured while this model was an Output widget's capture target. */
  capturedOutputs?: readonly KeptOutput[];
};

/**
 * Keys that would reach an object's prototype rather than the object. Nothing the kernel or a file
 * sends may use them as a property, a path step or a model id.
 */
const REFUSED_KEYS = new Set(["__proto__", "constructor", "prototype"]);

export const isSafeKey = (key: string) => !REFUSED_KEYS.has(key);

export const isObject = (v: unknown): v is { [key: string]: JsonValue } =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A copy of `state` without the refused keys. */
export function safeState(state: unknown): WidgetState {
  const out: WidgetState = {};
  if (!isObject(state)) return out;
  for (const [k, v] of Object.entries(state)) if (isSafeKey(k)) out[k] = v;
  return out;
}

const REFERENCE = "IPY_MODEL_";

/** The model id a property value refers to, or null when it is no reference. */
export function referencedId(value: unknown): string | null {
  return typeof value === "string" && value.startsWith(REFERENCE) ? value.slice(REFERENCE.length) : null;
}

/** The model ids in a "children" list; entries that are not references are skipped. */
export function childIds(state: WidgetState): string[] {
  const children = state.children;
  if (!Array.isArray(children)) return [];
  return children.map(referencedId).filter((id): id is string => id !== null);
}

export type LinkEnd = { modelId: string; property: string };
export type Link = { source: LinkEnd; target: LinkEnd; bidirectional: boolean };

function linkEnd(value: unknown): LinkEnd | null {
  if (!Array.isArray(value) || value.length !== 2 || typeof value[1] !== "string") return null;
  const modelId = referencedId(value[0]);
  return modelId === null ? null : { modelId, property: value[1] };
}

/** The link a model stands for, when it is a LinkModel or DirectionalLinkModel with both ends. */
export function linkOf(state: WidgetState): Link | null {
  const name = state._model_name;
  if (name !== "LinkModel" && name !== "DirectionalLinkModel") return null;
  const source = linkEnd(state.source);
  const target = linkEnd(state.target);
  return source && target ? { source, target, bidirectional: name === "LinkModel" } : null;
}

/** Structural equality of JSON values. */
export function sameValue(a: JsonValue | undefined, b: JsonValue | undefined): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as JsonValue[];
    return a.length === other.length && a.every((v, i) => sameValue(v, other[i]));
  }
  const ka = Object.keys(a);
  const ob = b as { [key: string]: JsonValue };
  return (
    ka.length === Object.keys(ob).length &&
    ka.every((k) => Object.hasOwn(ob, k) && sameValue((a as { [key: string]: JsonValue })[k], ob[k]))
  );
}

/** The entry under `key`: only the record's own entries, never something of its prototype. */
export function own<T>(record: Record<string, T>, key: string): T | undefined {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}
