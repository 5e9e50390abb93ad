/**
 * State that belongs to one value of a key and starts again from its initial value when the key
 * changes: the highlighted row of one result list, the selected cell of one table. The reset is
 * made while drawing, so no effect runs it after a frame drawn with the old key's state.
 */
import { useState, type Dispatch, type SetStateAction } from "react";

export function useKeyedState<K, T>(key: K, initial: T | (() => T)): [T, Dispatch<SetStateAction<T>>] {
  const [held, setHeld] = useState(() => ({ key, value: valueOf(initial) }));
  const [set] = useState(
    () => (update: SetStateAction<T>) =>
      setHeld((h) => ({
        key: h.key,
        value: typeof update === "function" ? (update as (old: T) => T)(h.value) : update,
      })),
  );
  if (!Object.is(held.key, key)) {
    const fresh = { key, value: valueOf(initial) };
    setHeld(fresh);
    return [fresh.value, set];
  }
  return [held.value, set];
}

function valueOf<T>(initial: T | (() => T)): T {
  return typeof initial === "function" ? (initial as () => T)() : initial;
}
