/** Views that hold other widgets or outputs: Output, boxes, grids, tabs and accordions. */
import { useMemo } from "react";
import { OutputList } from "../../outputs/OutputArea";
import { childIds, referencedId, type WidgetState } from "../model";
import { useWidgetModel } from "../useWidgetModel";
import type { ViewProps } from "./props";
import { childTitle, gridColumns, num } from "./props";
import { buttonClass } from "./Described";
import { WidgetView } from "./WidgetView";

export function OutputView({ modelId, state, name }: ViewProps & { name: string }) {
  const captured = useWidgetModel(modelId)?.capturedOutputs;
  const outputs = useMemo(
    () => [...(Array.isArray(state.outputs) ? state.outputs : []), ...(captured ?? [])],
    [state.outputs, captured],
  );
  return (
    <div data-widget={name}>
      <OutputList outputs={outputs} />
    </div>
  );
}

const Children = ({ state }: { state: WidgetState }) =>
  childIds(state).map((id, i) => <WidgetView key={`${i}:${id}`} modelId={id} />);

export function BoxView({ state, name, column }: ViewProps & { name: string; column: boolean }) {
  return (
    <div data-widget={name} className={column ? "flex flex-col gap-1" : "flex flex-row flex-wrap items-start gap-2"}>
      <Children state={state} />
    </div>
  );
}

export function GridBoxView({ state, name }: ViewProps & { name: string }) {
  // "layout" is an object of its own, or a reference to the layout model that holds it.
  const layoutId = referencedId(state.layout);
  const layoutModel = useWidgetModel(layoutId ?? "");
  const layout =
    layoutId !== null
      ? layoutModel?.state
      : typeof state.layout === "object" && !Array.isArray(state.layout)
        ? (state.layout as WidgetState | null)
        : null;
  return (
    <div data-widget={name} className="grid gap-2" style={{ gridTemplateColumns: gridColumns(layout ?? undefined) }}>
      <Children state={state} />
    </div>
  );
}

export function TabView({ state, update, name }: ViewProps & { name: string }) {
  const children = childIds(state);
  const selected = num(state, "selected_index", 0);
  return (
    <div data-widget={name} className="flex flex-col gap-2">
      <div role="tablist" className="flex border-b border-(--border,#ccc)">
        {children.map((_, i) => (
          <button
            key={i}
            type="button"
            role="tab"
            aria-selected={i === selected}
            className={
              "px-3 py-1 text-sm " + (i === selected ? "border-b-2 border-blue-600 font-medium" : "opacity-70")
            }
            onClick={() => update({ selected_index: i })}
          >
            {childTitle(state, i)}
          </button>
        ))}
      </div>
      {children[selected] !== undefined && (
        <div role="tabpanel">
          <WidgetView modelId={children[selected]} />
        </div>
      )}
    </div>
  );
}

export function AccordionView({ state, update, name }: ViewProps & { name: string }) {
  const children = childIds(state);
  const open = typeof state.selected_index === "number" ? state.selected_index : null;
  return (
    <div data-widget={name} className="flex flex-col gap-1">
      {children.map((id, i) => (
        <section key={`${i}:${id}`} className="rounded border border-(--border,#ccc)">
          <button
            type="button"
            aria-expanded={i === open}
            className={buttonClass(false) + " w-full rounded-none border-0 text-left"}
            onClick={() => update({ selected_index: i === open ? null : i })}
          >
            {childTitle(state, i)}
          </button>
          {i === open && (
            <div className="p-2">
              <WidgetView modelId={id} />
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
