/** One MIME bundle rendered by the first type of the priority that has a renderer. */
import { useContext, useEffect, useEffectEvent, useMemo, useRef, useState, type ReactNode } from "react";
import katex from "katex";
import { marked } from "marked";
import { openClickedLink } from "../../services/openAddress";
import { embedVega, plot, REFUSED_LOAD } from "./charts";
import { chooseMime, MIME, MIME_PRIORITY } from "./mime";
import { valueText } from "./normalize";
import { sanitizeHtml, sanitizeIsolatedHtml } from "./sanitize";
import { useInsideWidget, WidgetView } from "../widgets/views/WidgetView";
import { LayoutBoundary } from "./LayoutBoundary";
import { errorText } from "../../errorText";
import { OutputLinks } from "./links";

type Props = { value: unknown; data: Record<string, unknown>; metadata: Record<string, unknown>; mime: string };
export type Renderer = (p: Props) => ReactNode;

const TABLE_STYLE =
  ":host{display:block;max-width:100%;overflow-x:auto}table{border-collapse:collapse;table-layout:auto;width:auto;margin:0;font-family:var(--font-mono);font-size:.8125rem;line-height:1.35}th,td{box-sizing:border-box;padding:.3125rem .625rem;border-bottom:1px solid var(--color-border);white-space:nowrap;vertical-align:top;text-align:left}th{font-weight:500;background-color:var(--color-muted);color:var(--color-muted-foreground)}tbody tr:last-child>*{border-bottom:none}";

/**
 * What an output draws stays in its box: painting is clipped to it, and it becomes the box that
 * fixed and absolute placement measure from, so nothing covers the application's own controls.
 * The outputs' HTML can restyle its shadow host (`:host` with `!important` wins over the page), so
 * the containment sits on an element around the host, out of that HTML's reach.
 */
const CONTAINED = { contain: "paint" } as const;
/** Sanitised HTML in the page has no host of its own to scroll it: a wide formula or table scrolls here. */
const CONTAINED_BLOCK = { ...CONTAINED, overflowX: "auto", overflowY: "hidden" } as const;

/**
 * A button that shows a popover or opens a dialog as modal puts it in the top layer, above the
 * whole window and out of reach of any containment: such buttons do nothing in an output.
 */
const TOP_LAYER_INVOKER = "[popovertarget], [commandfor]";

function refuseTopLayer(e: Event) {
  if (e.composedPath().some((n) => n instanceof Element && n.matches(TOP_LAYER_INVOKER))) e.preventDefault();
}

/** Links inside an output go where `open` sends them; forms never submit; nothing opens in the top layer. */
function guardOutput(root: ShadowRoot | HTMLElement, open: (href: string) => void) {
  root.addEventListener("click", (e) => openClickedLink(e, open));
  root.addEventListener("click", refuseTopLayer, true);
  root.addEventListener("submit", (e) => e.preventDefault(), true);
}

function HtmlOutput({ html }: { html: string }) {
  const host = useRef<HTMLDivElement>(null);
  const open = useContext(OutputLinks);
  const openLink = useEffectEvent((href: string) => open(href));
  useEffect(() => {
    const el = host.current!;
    const root = el.shadowRoot ?? el.attachShadow({ mode: "open" });
    if (!el.dataset.guarded) {
      guardOutput(root, (href) => openLink(href));
      el.dataset.guarded = "1";
    }
    const style = `<style>${TABLE_STYLE}</style>`;
    root.innerHTML = style + sanitizeIsolatedHtml(html);
  }, [html]);
  return (
    <div style={CONTAINED}>
      <div ref={host} className="notebook-html-output" data-output="html" />
    </div>
  );
}

/** Sanitised HTML in the page, its links going where outputs' links go, drawn inside its own box. */
export function SanitizedBlock({ html, className }: { html: string; className?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const open = useContext(OutputLinks);
  const openLink = useEffectEvent((href: string) => open(href));
  useEffect(() => guardOutput(ref.current!, (href) => openLink(href)), []);
  return <div ref={ref} className={className} style={CONTAINED_BLOCK} dangerouslySetInnerHTML={{ __html: html }} />;
}

function Chart({ render }: { render: (el: HTMLElement) => Promise<() => void> }) {
  const ref = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let cleanup: (() => void) | null = null;
    let live = true;
    render(ref.current!).then(
      (c) => (live ? (cleanup = c) : c()),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
      cleanup?.();
    };
  }, [render]);
  return (
    <div data-output="chart" className="w-full">
      {error && <div className="text-sm text-red-600">{error}</div>}
      <div ref={ref} className="w-full" />
    </div>
  );
}

function VegaChart({ spec, mode }: { spec: unknown; mode: "vega" | "vega-lite" }) {
  const ref = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let finalize: (() => void) | null = null;
    let live = true;
    embedVega(ref.current!, spec, mode, () => live && setError("Vega render error: " + REFUSED_LOAD)).then(
      (f) => (live ? (finalize = f) : f()),
      (e) => live && setError("Vega render error: " + errorText(e)),
    );
    return () => {
      live = false;
      finalize?.();
    };
  }, [spec, mode]);
  return (
    <div data-output="vega">
      {error && <div className="text-sm text-red-600">{error}</div>}
      <div ref={ref} />
    </div>
  );
}

function PlotlyChart({ value }: { value: Record<string, unknown> }) {
  const render = useMemo(() => (el: HTMLElement) => plot(el, value), [value]);
  return <Chart render={render} />;
}

/**
 * An image is drawn at its natural size, or at the size its metadata gives (a HiDPI figure names
 * half its pixel size), and only ever shrunk to fit: never stretched by the column it sits in.
 */
export function imageStyle(metadata: Record<string, unknown>, mime: string): React.CSSProperties {
  const style: React.CSSProperties = { maxWidth: "100%", height: "auto", alignSelf: "flex-start", display: "block" };
  if (metadata.needs_background === "light") Object.assign(style, { background: "white", padding: 4 });
  if (metadata.needs_background === "dark") Object.assign(style, { background: "black", padding: 4 });
  if (metadata.unconfined === true) style.maxWidth = "none";
  const own = metadata[mime];
  const width = own && typeof own === "object" ? (own as Record<string, unknown>).width : undefined;
  const height = own && typeof own === "object" ? (own as Record<string, unknown>).height : undefined;
  if (typeof width === "number" && Number.isFinite(width) && width > 0) style.width = width;
  else if (typeof height === "number" && Number.isFinite(height) && height > 0)
    Object.assign(style, { height, width: "auto" });
  return style;
}

const image =
  (prefix: string): Renderer =>
  ({ value, metadata, mime }) => (
    <img
      alt="output"
      data-output="image"
      src={prefix + valueText(value).replace(/\s/g, "")}
      style={imageStyle(metadata, mime)}
    />
  );

/** Math delimiters around a whole value, which the typesetter does not take: $$ $$, $ $, \[ \] and \( \). */
const DELIMITED = /^(?:\$\$?([\s\S]*?)\$?\$|\\\[([\s\S]*)\\\]|\\\(([\s\S]*)\\\))$/;

function latex(source: string): string {
  const trimmed = source.trim();
  const delimited = DELIMITED.exec(trimmed);
  const math = delimited ? (delimited[1] ?? delimited[2] ?? delimited[3]) : trimmed;
  return katex.renderToString(math, {
    displayMode: true,
    throwOnError: false,
    output: "html",
    strict: "warn",
    trust: false,
  });
}

const vega =
  (mode: "vega" | "vega-lite"): Renderer =>
  ({ value }) => <VegaChart spec={value} mode={mode} />;

/**
 * A widget drawn as a cell's output lays out on its own. Inside another widget (an Output widget in a
 * row of a box) its box may be sized by its content, which a box contained in size cannot give: there
 * it lays out with its container.
 */
function WidgetOutput({ modelId }: { modelId: string }) {
  const view = <WidgetView modelId={modelId} />;
  return useInsideWidget() ? view : <LayoutBoundary>{view}</LayoutBoundary>;
}

export const RENDERERS: Record<string, Renderer> = {
  [MIME.widgetView]: ({ value }) => {
    const id = (value as Record<string, unknown> | null)?.model_id;
    return typeof id === "string" ? (
      <div data-output="widget">
        <WidgetOutput modelId={id} />
      </div>
    ) : (
      <div>Malformed widget view</div>
    );
  },
  [MIME.plotly]: ({ value }) => <PlotlyChart value={value as Record<string, unknown>} />,
  ...Object.fromEntries(MIME.vega.map((m) => [m, vega("vega")])),
  ...Object.fromEntries(MIME.vegaLite.map((m) => [m, vega("vega-lite")])),
  [MIME.svg]: ({ value, metadata, mime }) => (
    <img
      alt="output"
      data-output="image"
      src={"data:image/svg+xml;utf8," + encodeURIComponent(valueText(value))}
      style={imageStyle(metadata, mime)}
    />
  ),
  [MIME.png]: image("data:image/png;base64,"),
  [MIME.jpeg]: image("data:image/jpeg;base64,"),
  [MIME.gif]: image("data:image/gif;base64,"),
  [MIME.pdf]: ({ value }) => {
    const uri = "data:application/pdf;base64," + valueText(value);
    return (
      <object data={uri} type="application/pdf" width="100%" height={480}>
        <a href={uri} download="output.pdf">
          Download PDF
        </a>
      </object>
    );
  },
  [MIME.html]: ({ value }) => <HtmlOutput html={valueText(value)} />,
  [MIME.markdown]: ({ value }) => (
    <SanitizedBlock
      className="prose dark:prose-invert max-w-none"
      html={sanitizeHtml(marked.parse(valueText(value), { async: false }))}
    />
  ),
  ...Object.fromEntries(
    MIME.latex.map((m) => [m, (({ value }) => <SanitizedBlock html={latex(valueText(value))} />) as Renderer]),
  ),
  [MIME.json]: ({ value }) => <pre className="whitespace-pre-wrap">{JSON.stringify(value, null, 2)}</pre>,
  [MIME.plain]: ({ value }) => (
    <pre data-output="text" className="break-words whitespace-pre-wrap">
      {valueText(value)}
    </pre>
  ),
};

export function MimeBundleView({
  data,
  metadata,
  renderers = RENDERERS,
  priority = MIME_PRIORITY,
}: {
  data: Record<string, unknown>;
  metadata: Record<string, unknown>;
  renderers?: Record<string, Renderer>;
  priority?: readonly string[];
}) {
  const mime = chooseMime(data, (m) => m in renderers, priority);
  if (!mime) return <div className="text-sm opacity-60">[Unsupported output type]</div>;
  const Render = renderers[mime];
  return <Render value={data[mime]} data={data} metadata={metadata} mime={mime} />;
}
