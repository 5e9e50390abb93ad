/**
 * The chart renderers, each fetched as its own asset on first use. Vega runs with a loader that
 * refuses every load, so a chart cannot read local files or reach the network, and with
 * the expression interpreter, which needs no code generated at run time.
 */

export async function plot(el: HTMLElement, value: Record<string, unknown>): Promise<() => void> {
  const { default: Plotly } = await import("plotly.js-dist-min");
  const config = { responsive: true, ...((value.config as object) ?? {}) };
  await Plotly.newPlot(el, value.data ?? [], value.layout ?? {}, config);
  return () => Plotly.purge(el);
}

export const REFUSED_LOAD = "Loading data from outside the notebook is not allowed in outputs";

/** `onRefused` hears of every refused load, which the chart's own data flow would only log. */
export async function embedVega(
  el: HTMLElement,
  spec: unknown,
  mode: "vega" | "vega-lite",
  onRefused: () => void,
): Promise<() => void> {
  const [{ default: embed }, { expressionInterpreter }] = await Promise.all([
    import("vega-embed"),
    import("vega-interpreter"),
  ]);
  const refuse = () => {
    onRefused();
    return Promise.reject(new Error(REFUSED_LOAD));
  };
  const loader = { load: refuse, sanitize: refuse, http: refuse, file: refuse };
  const result = await embed(el, spec as never, {
    mode,
    actions: false,
    renderer: "canvas",
    loader: loader as never,
    ast: true,
    expr: expressionInterpreter as never,
  });
  return () => result.finalize();
}
