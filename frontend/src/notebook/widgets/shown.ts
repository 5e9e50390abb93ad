/**
 * Which widget models a notebook's outputs show: those its widget views name, and every model
 * those reach in turn (children, layouts, the outputs of Output widgets, and the links between them).
 */
import { MIME } from "../outputs/mime";
import { isObject, linkOf, own, referencedId, type WidgetModel } from "./model";

/** Every model id `value` names, through widget views or references, at any depth. */
function namedIn(value: unknown, into: string[]): void {
  if (typeof value === "string") {
    const id = referencedId(value);
    if (id !== null) into.push(id);
  } else if (Array.isArray(value)) {
    for (const v of value) namedIn(v, into);
  } else if (isObject(value)) {
    const view = value[MIME.widgetView];
    if (isObject(view) && typeof view.model_id === "string") into.push(view.model_id);
    for (const v of Object.values(value)) namedIn(v, into);
  }
}

/**
 * The ids of the models among `models` that `outputs` show. A link is shown with either of its
 * ends: it is what keeps a shown widget in step.
 */
export function shownModels(outputs: unknown, models: Record<string, WidgetModel>): Set<string> {
  const shown = new Set<string>();
  const queue: string[] = [];
  namedIn(outputs, queue);
  const links = Object.values(models).flatMap((m) => {
    const link = linkOf(m.state);
    return link ? [{ id: m.modelId, ends: [link.source.modelId, link.target.modelId] }] : [];
  });
  while (queue.length > 0) {
    const id = queue.pop()!;
    const model = own(models, id);
    if (!model || shown.has(id)) continue;
    shown.add(id);
    namedIn(model.state, queue);
    namedIn(model.capturedOutputs, queue);
    for (const link of links) if (link.ends.includes(id)) queue.push(link.id);
  }
  return shown;
}
