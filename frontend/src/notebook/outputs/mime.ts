/** The MIME types an output bundle may carry, the order in which one is chosen, and the choice. */

export const MIME = {
  widgetView: "application/vnd.jupyter.widget-view+json",
  plotly: "application/vnd.plotly.v1+json",
  vega: [
    "application/vnd.vega.v5+json",
    "application/vnd.vega.v4+json",
    "application/vnd.vega.v3+json",
    "application/vnd.vega+json",
  ],
  vegaLite: [
    "application/vnd.vegalite.v5+json",
    "application/vnd.vegalite.v4+json",
    "application/vnd.vegalite.v3+json",
    "application/vnd.vega-lite+json",
  ],
  svg: "image/svg+xml",
  png: "image/png",
  jpeg: "image/jpeg",
  gif: "image/gif",
  pdf: "application/pdf",
  html: "text/html",
  markdown: "text/markdown",
  latex: ["text/latex", "application/x-latex"],
  json: "application/json",
  plain: "text/plain",
} as const;

export const MIME_PRIORITY = [
  "application/vnd.jupyter.widget-view+json",
  "application/vnd.plotly.v1+json",
  "application/vnd.vega.v5+json",
  "application/vnd.vegalite.v5+json",
  "application/vnd.vega.v4+json",
  "application/vnd.vega.v3+json",
  "application/vnd.vegalite.v4+json",
  "application/vnd.vegalite.v3+json",
  "application/vnd.vega+json",
  "application/vnd.vega-lite+json",
  "image/svg+xml",
  "image/png",
  "image/jpeg",
  "image/gif",
  "application/pdf",
  "text/html",
  "text/markdown",
  "text/latex",
  "application/x-latex",
  "application/json",
  "text/plain",
] as const;

/** The first type of the priority whose value is present (not null) and that has a renderer. */
export function chooseMime(
  data: Record<string, unknown>,
  hasRenderer: (mime: string) => boolean,
  priority: readonly string[] = MIME_PRIORITY,
): string | null {
  for (const mime of priority) {
    const v = data[mime];
    if (v !== undefined && v !== null && hasRenderer(mime)) return mime;
  }
  return null;
}
