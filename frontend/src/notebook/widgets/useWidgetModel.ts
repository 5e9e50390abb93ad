/** A view's subscription to one model: it re-renders only when that model's entry changes. */
import { useCallback, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import type { WidgetModel, WidgetState } from "./model";
import { widgetStore } from "./store";

/**
 * Whether `next` differs from `drawn` in the properties `live` names alone: a view that shows those
 * itself, outside React, has nothing to draw again for it.
 */
function onlyLiveChanged(drawn: WidgetModel, next: WidgetModel, live: readonly string[]): boolean {
  if (drawn.modelId !== next.modelId || drawn.capturedOutputs !== next.capturedOutputs) return false;
  const a = drawn.state;
  const b = next.state;
  let keys = 0;
  for (const k in b) {
    keys++;
    if (a[k] !== b[k] && !live.includes(k)) return false;
    if (!Object.hasOwn(a, k)) return false;
  }
  return Object.keys(a).length === keys;
}

/**
 * The model as its view draws it. `liveOf` names, per model, the properties its view keeps up to
 * date itself: a change of only those hands back the model last drawn, so React draws nothing.
 */
export function useWidgetModel(
  modelId: string,
  liveOf: (model: WidgetModel) => readonly string[] = () => [],
): WidgetModel | undefined {
  const subscribe = useCallback((onChange: () => void) => {
    const sub = widgetStore.store.subscribe(onChange);
    return () => sub.unsubscribe();
  }, []);
  const drawn = useRef<WidgetModel | undefined>(undefined);
  return useSyncExternalStore(subscribe, () => {
    const model = widgetStore.model(modelId);
    const last = drawn.current;
    if (model === last) return last;
    const live = model ? liveOf(model) : [];
    if (last && model && live.length > 0 && onlyLiveChanged(last, model, live)) return last;
    drawn.current = model;
    return model;
  });
}

/**
 * Calls `show` with the model's state as the store holds it now, after every render and whenever the
 * store holds a new state of the model: how a view keeps its live properties on its elements
 * without React.
 */
export function useShownLive(modelId: string, show: (state: WidgetState) => void): void {
  const latest = useRef(show);
  const shown = useRef<WidgetState | null>(null);
  useLayoutEffect(() => {
    latest.current = show;
    const model = widgetStore.model(modelId);
    shown.current = model?.state ?? null;
    if (model) show(model.state);
  });
  useLayoutEffect(() => {
    const sub = widgetStore.store.subscribe(() => {
      const model = widgetStore.model(modelId);
      if (!model || model.state === shown.current) return;
      shown.current = model.state;
      latest.current(model.state);
    });
    return () => sub.unsubscribe();
  }, [modelId]);
}

/**
 * Puts `text` into `element` as its one text node, changing that node's data rather than replacing
 * it: the cheapest change a frame can lay out again.
 */
export function showText(element: HTMLElement | null, text: string): void {
  if (!element) return;
  const node = element.firstChild;
  if (node instanceof Text && node === element.lastChild) {
    if (node.data !== text) node.data = text;
  } else element.textContent = text;
}
