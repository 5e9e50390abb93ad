/**
 * Placing a comm message's binary buffers into a widget's state: buffer i goes to the path at
 * "buffer_paths"[i], objects and lists being made on the way.
 */
import type { JsonValue } from "../../bindings";
import { isObject, isSafeKey, type WidgetState } from "./model";

type Container = { [key: string]: JsonValue } | JsonValue[];

/**
 * A copy of `state` with every buffer at its path; `state` itself is left as it is. A path that is
 * no list, has no buffer, or would step onto a prototype key or more than one past a list's end
 * is skipped whole, so no allocation is ever sized by the kernel.
 */
export function placeBuffers(state: WidgetState, bufferPaths: unknown, buffers: readonly string[]): WidgetState {
  if (!Array.isArray(bufferPaths)) return state;
  let root = state;
  bufferPaths.forEach((path, i) => {
    if (i >= buffers.length || !Array.isArray(path) || path.length === 0) return;
    const placed = placeOne(root, path, buffers[i]);
    if (placed) root = placed;
  });
  return root;
}

/** The root with one buffer placed, copying every container on the path; null when refused. */
function placeOne(root: WidgetState, path: unknown[], buffer: string): WidgetState | null {
  const copy = { ...root };
  let container: Container = copy;
  for (let step = 0; step < path.length; step++) {
    const key = path[step];
    const last = step === path.length - 1;
    const slot = slotOf(container, key);
    if (slot === null) return null;
    if (last) {
      write(container, slot, buffer);
      break;
    }
    const existing = read(container, slot);
    const nextIsIndex = typeof path[step + 1] === "number";
    let next: Container;
    if (Array.isArray(existing)) next = [...existing];
    else if (isObject(existing)) next = { ...existing };
    // A missing list element, like any missing step, is made an empty object, unless a list index follows.
    else next = nextIsIndex ? [] : {};
    write(container, slot, next);
    container = next;
  }
  return copy;
}

type Slot = { index: number } | { key: string };

function slotOf(container: Container, key: unknown): Slot | null {
  if (Array.isArray(container)) {
    if (typeof key !== "number" || !Number.isInteger(key) || key < 0 || key > container.length) return null;
    return { index: key };
  }
  if (typeof key === "number") return Number.isInteger(key) && key >= 0 ? { key: String(key) } : null;
  if (typeof key !== "string" || !isSafeKey(key)) return null;
  return { key };
}

function read(container: Container, slot: Slot): JsonValue | undefined {
  if ("index" in slot) return (container as JsonValue[])[slot.index];
  return Object.hasOwn(container, slot.key) ? (container as { [key: string]: JsonValue })[slot.key] : undefined;
}

function write(container: Container, slot: Slot, value: JsonValue) {
  if ("index" in slot) (container as JsonValue[])[slot.index] = value;
  else (container as { [key: string]: JsonValue })[slot.key] = value;
}
