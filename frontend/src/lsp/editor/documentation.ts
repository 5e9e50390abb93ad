/**
 * Documentation from a server (hover contents, completion and signature documentation) as HTML:
 * plain text escaped, Markdown through the Markdown parser, and everything through the same
 * sanitiser as outputs, since a server may send any HTML. Links go to the opener's URL check.
 */
import { Marked } from "marked";
import { Language, LanguageSupport } from "@codemirror/language";
import { classHighlighter, highlightCode } from "@lezer/highlight";
import type { Parser } from "@lezer/common";
import { languageByName, loadLanguage } from "../../editors/languages";
import { sanitizeHtml } from "../../notebook/outputs/sanitize";
import { opener } from "../../plugins";

export type MarkupContent = { kind: string; value: string };
export type MarkedString = string | { language: string; value: string };
export type HoverContents = MarkupContent | MarkedString | MarkedString[];

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>");
}

const escapeCode = (code: string) => code.replace(/&/g, "&amp;").replace(/</g, "&lt;");

/** The parsers of the editor languages loaded so far, by language id. */
const parsers = new Map<string, Parser>();

/** Loads the highlighting of an editor language for documentation written in it. */
export async function prepareHighlighting(languageId: string): Promise<void> {
  const language = languageByName(languageId);
  if (!language || parsers.has(language.id)) return;
  const ext = await loadLanguage(language).catch(() => null);
  const parser = ext instanceof LanguageSupport ? ext.language.parser : ext instanceof Language ? ext.parser : null;
  if (parser) parsers.set(language.id, parser);
}

/** Code as HTML, highlighted when `fence` names the editor's language (or nothing) and its parser is loaded. */
function codeHtml(code: string, fence: string | undefined, editorLanguage: string | undefined): string {
  const named = fence ? languageByName(fence)?.id : editorLanguage;
  const parser = named && named === (editorLanguage && languageByName(editorLanguage)?.id) ? parsers.get(named) : undefined;
  if (!parser) return `<pre class="cm-lsp-code"><code>${escapeCode(code)}</code></pre>`;
  let html = "";
  highlightCode(
    code,
    parser.parse(code),
    classHighlighter,
    (text, classes) => (html += classes ? `<span class="${classes}">${escapeCode(text)}</span>` : escapeCode(text)),
    () => (html += "\n"),
  );
  return `<pre class="cm-lsp-code"><code>${html}</code></pre>`;
}

function markdownHtml(text: string, editorLanguage: string | undefined): string {
  const parser = new Marked({ renderer: { code: ({ text: code, lang }) => codeHtml(code, lang || undefined, editorLanguage) } });
  return parser.parse(text, { async: false });
}

/** One piece of documentation as unsanitised HTML. */
function pieceHtml(content: MarkupContent | MarkedString, editorLanguage: string | undefined): string {
  if (typeof content === "string") return markdownHtml(content, editorLanguage);
  if ("language" in content) return codeHtml(content.value, content.language, editorLanguage);
  if (content.kind === "markdown") return markdownHtml(content.value, editorLanguage);
  return escapeHtml(content.value);
}

/** Sanitised HTML of any documentation shape; empty text when there is nothing to show. */
export function documentationHtml(content: HoverContents | null | undefined, editorLanguage?: string): string {
  if (content === null || content === undefined) return "";
  const html = Array.isArray(content) ? content.map((c) => pieceHtml(c, editorLanguage)).join("<br>") : pieceHtml(content, editorLanguage);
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
