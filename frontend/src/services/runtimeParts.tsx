/**
 * The parts of the running application that features reach: the workspace, the kernels, the
 * language servers. The feature that owns a part names it with `runtimePart`; the frame, which
 * creates and wires them, provides them all; a view asks for the one part it needs. Features so
 * depend on the part they use and never on the frame that runs it.
 */
import { createContext, useContext, useMemo, type ReactNode } from "react";

/** A typed name for one part of the running application. */
export type RuntimePart<T> = { readonly name: string; readonly valueType?: (value: T) => T };

export function runtimePart<T>(name: string): RuntimePart<T> {
  return { name };
}

/** One part with the value the frame gives it. */
export type ProvidedPart = { readonly part: RuntimePart<never>; readonly value: unknown };

export function providePart<T>(part: RuntimePart<T>, value: T): ProvidedPart {
  return { part: part as unknown as RuntimePart<never>, value };
}

const PartsContext = createContext<ReadonlyMap<RuntimePart<never>, unknown> | null>(null);

/** Makes `parts` reachable to the views below. */
export function RuntimeParts({ parts, children }: { parts: readonly ProvidedPart[]; children: ReactNode }) {
  const map = useMemo(() => new Map(parts.map(({ part, value }) => [part, value])), [parts]);
  return <PartsContext.Provider value={map}>{children}</PartsContext.Provider>;
}

/** The value the frame provides for `part`. */
export function useRuntimePart<T>(part: RuntimePart<T>): T {
  const parts = useContext(PartsContext);
  if (!parts?.has(part as unknown as RuntimePart<never>))
    throw new Error(`the runtime part '${part.name}' is asked for outside the application frame`);
  return parts.get(part as unknown as RuntimePart<never>) as T;
}
