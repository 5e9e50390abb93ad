/**
 * A ref that holds `value` as of the last drawn frame, for code that outlives the frame it was
 * handed in: a tree's data source, a handler that reads state after an await. It is set in a
 * layout effect, before any other effect or event of that frame can read it.
 */
import { useLayoutEffect, useRef } from "react";

export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
