/** A view's subscription to one model: it re-renders only when that model's entry changes. */
import { useCallback, useSyncExternalStore } from "react";
import type { WidgetModel } from "./model";
import { widgetStore } from "./store";

export function useWidgetModel(modelId: string): WidgetModel | undefined {
  const subscribe = useCallback((onChange: () => void) => {
    const sub = widgetStore.store.subscribe(onChange);
    return () => sub.unsubscribe();
  }, []);
  return useSyncExternalStore(subscribe, () => widgetStore.model(modelId));
}
