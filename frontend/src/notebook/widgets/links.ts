/**
 * Link propagation: a change of one model's properties carried along every LinkModel (both ways)
 * and DirectionalLinkModel (source to target) until nothing differs any more.
 */
import type { JsonValue } from "../../bindings";
import { linkOf, own, sameValue, type Link, type WidgetModel, type WidgetState } from "./model";

export type Change = { modelId: string; property: string; value: JsonValue };

export type Propagation = {
  models: Record<string, WidgetModel>;
  /** The propagated changes, one partial state per model, in the order the models were first changed. */
  sends: Array<{ modelId: string; state: WidgetState }>;
};

/**
 * Links whose values never agree (two properties of one model linked to one property of another)
 * would chase each other for ever; past this many steps per link the propagation stops.
 */
const STEPS_PER_LINK = 1000;

/** The models after `changes` went along the links, and the changes that are to be sent. */
export function propagate(models: Record<string, WidgetModel>, changes: readonly Change[]): Propagation {
  const links: Link[] = [];
  for (const m of Object.values(models)) {
    const link = linkOf(m.state);
    if (link) links.push(link);
  }
  if (links.length === 0) return { models, sends: [] };
  let next = models;
  const sends = new Map<string, WidgetState>();
  const queue = [...changes];
  let budget = STEPS_PER_LINK * links.length;
  for (let at = 0; at < queue.length; at++) {
    if (--budget < 0) {
      console.error("[widgets] link propagation stopped: the linked values never agree");
      break;
    }
    const { modelId, property, value } = queue[at];
    for (const link of links) {
      const ends = [];
      if (link.source.modelId === modelId && link.source.property === property) ends.push(link.target);
      if (link.bidirectional && link.target.modelId === modelId && link.target.property === property)
        ends.push(link.source);
      for (const end of ends) {
        const other = own(next, end.modelId);
        if (!other || sameValue(other.state[end.property], value)) continue;
        if (next === models) next = { ...models };
        next[end.modelId] = { ...other, state: { ...other.state, [end.property]: value } };
        sends.set(end.modelId, { ...sends.get(end.modelId), [end.property]: value });
        queue.push({ modelId: end.modelId, property: end.property, value });
      }
    }
  }
  return { models: next, sends: [...sends].map(([modelId, state]) => ({ modelId, state })) };
}
