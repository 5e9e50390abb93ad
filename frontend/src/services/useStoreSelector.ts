/** Follows one value of a small store from a component. */
import { useSyncExternalStore } from "react";

type Subscribable<S> = { getSnapshot(): S; subscribe(listener: (snapshot: S) => void): { unsubscribe(): void } };

/** The selected value, drawn again whenever a change gives another one. */
export function useStoreSelector<S, T>(store: Subscribable<S>, select: (snapshot: S) => T): T {
  return useSyncExternalStore(
    (onChange) => {
      const sub = store.subscribe(onChange);
      return () => sub.unsubscribe();
    },
    () => select(store.getSnapshot()),
  );
}
