/**
 * Documentation from a server (hover contents, completion and signature documentation) as HTML:
 * plain text escaped, Markdown through the Markdown parser, and everything through the same
 * sanitiser as outputs, since a server may send any HTML. Links go to the opener's URL check.
 */
import { marked } from "marked";
import { sanitizeHtml } from "../../notebook/outputs/sanitize";
import { opener } from "../../plugins";

export type MarkupContent = { kind: string; value: string };
export type MarkedString = string | { language: string; value: string };
export type HoverContents = MarkupContent | MarkedString | MarkedString[];

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>");
}

function codeHtml(code: string): string {
  return `<pre class="cm-lsp-code"><code>${code.replace(/&/g, "&amp;").replace(/</g, "&lt;")}</code></pre>`;
}

/** One piece of documentation as unsanitised HTML. */
function pieceHtml(content: MarkupContent | MarkedString): string {
  if (typeof content === "string") return marked.parse(content, { async: false });
  if ("language" in content) return codeHtml(content.value);
  if (content.kind === "markdown") return marked.parse(content.value, { async: false });
  return escapeHtml(content.value);
}

/** Sanitised HTML of any documentation shape; empty text when there is nothing to show. */
export function documentationHtml(content: HoverContents | null | undefined): string {
  if (content === null || content === undefined) return "";
  const html = Array.isArray(content) ? content.map(pieceHtml).join("<br>") : pieceHtml(content);
  return sanitizeHtml(html).trim();
}

/** A documentation element; clicking a link asks the opener instead of navigating. */
export function documentationDom(html: string, className: string): HTMLElement {
  const dom = document.createElement("div");
  dom.className = className;
  dom.innerHTML = html;
  dom.addEventListener("click", (e) => {
    const link = (e.target as Element).closest?.("a");
    if (!link) return;
    e.preventDefault();
    const href = link.getAttribute("href") ?? "";
    if (href && !href.startsWith("#")) void opener.openUrl(href).catch((err) => console.error("[lsp] link refused", err));
  });
  return dom;
}
