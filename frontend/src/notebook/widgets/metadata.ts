/**
 * The widget state a notebook carries in its metadata: "widgets" → the widget-state entry →
 * "state", one entry per model.
 */
import type { JsonValue } from "../../bindings";
import { outputToFile } from "../format/outputFile";
import type { JsonObject } from "../model";
import { isObject, isSafeKey, safeState, type WidgetModel, type WidgetState } from "./model";

export const WIDGET_STATE_MIME = "application/vnd.jupyter.widget-state+json";

/** The keys of a saved entry beside its state, each with the state property that holds it. */
const ENTRY_NAMES: ReadonlyArray<[string, string]> = [
  ["model_name", "_model_name"],
  ["model_module", "_model_module"],
  ["model_module_version", "_model_module_version"],
];

/** The models a notebook's metadata holds, by model id. */
export function readWidgetState(metadata: JsonObject): Record<string, WidgetState> {
  const widgets = metadata.widgets;
  const entry = isObject(widgets) ? widgets[WIDGET_STATE_MIME] : undefined;
  const saved = isObject(entry) ? entry.state : undefined;
  const models: Record<string, WidgetState> = {};
  if (!isObject(saved)) return models;
  for (const [id, model] of Object.entries(saved)) {
    if (!isSafeKey(id) || !isObject(model) || !isObject(model.state)) continue;
    const state = safeState(model.state);
    // The entry's names are kept in the state, where saving takes them from again.
    for (const [key, property] of ENTRY_NAMES)
      if (typeof state[property] !== "string" && typeof model[key] === "string") state[property] = model[key];
    models[id] = state;
  }
  return models;
}

/** A copy of `metadata` whose widget state holds exactly `models`; without models the entry goes. */
export function writeWidgetState(metadata: JsonObject, models: readonly WidgetModel[]): JsonObject {
  const out: JsonObject = { ...metadata };
  const widgets: JsonObject = isObject(out.widgets) ? { ...out.widgets } : {};
  if (models.length === 0) {
    if (!isObject(out.widgets) || !(WIDGET_STATE_MIME in widgets)) return out;
    delete widgets[WIDGET_STATE_MIME];
    if (Object.keys(widgets).length === 0) delete out.widgets;
    else out.widgets = widgets;
    return out;
  }
  const state: JsonObject = {};
  for (const m of models) state[m.modelId] = savedEntry(withCapturedOutputs(m));
  widgets[WIDGET_STATE_MIME] = { version_major: 2, version_minor: 0, state };
  out.widgets = widgets;
  return out;
}

/**
 * An Output widget's captured outputs live beside its state, not in it; a reopened notebook has no
 * kernel to capture them again, so they are saved in the state's "outputs", where the kernel-side
 * Output widget keeps them too and where the view reads them back.
 */
function withCapturedOutputs(m: WidgetModel): WidgetState {
  if (!m.capturedOutputs?.length) return m.state;
  const own = Array.isArray(m.state.outputs) ? m.state.outputs : [];
  return { ...m.state, outputs: [...own, ...m.capturedOutputs.map(outputToFile)] };
}

function savedEntry(state: WidgetState): JsonObject {
  const entry: JsonObject = {};
  for (const [key, property] of ENTRY_NAMES) {
    const value: JsonValue | undefined = state[property];
    if (typeof value === "string") entry[key] = value;
  }
  entry.state = state;
  return entry;
}
