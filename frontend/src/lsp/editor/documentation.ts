/**
 * Documentation from a server (hover contents, completion and signature documentation) as HTML:
 * plain text escaped, Markdown through the Markdown parser, and everything through the same
 * sanitiser as outputs, since a server may send any HTML. Links go to the opener's URL check.
 */
import { Marked } from "marked";
import { Language, LanguageSupport } from "@codemirror/language";
import { classHighlighter, highlightCode } from "@lezer/highlight";
import type { Parser } from "@lezer/common";
import { languageByName, loadLanguage } from "../../services/languages";
import { sanitizeHtml } from "../../richtext/sanitize";
import { openClickedLink } from "../../services/openAddress";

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

type Token = { text: string; classes: string };

/** Code cut into highlighted tokens; one plain token when no parser is loaded. */
function tokens(code: string, parser: Parser | undefined): Token[] {
  if (!parser) return [{ text: code, classes: "" }];
  const out: Token[] = [];
  highlightCode(
    code,
    parser.parse(code),
    classHighlighter,
    (text, classes) => out.push({ text, classes }),
    () => out.push({ text: "\n", classes: "" }),
  );
  return out;
}

/** The tokens' characters from `from` to `to` as HTML. */
function tokensHtml(list: readonly Token[], from: number, to: number): string {
  let html = "";
  let at = 0;
  for (const t of list) {
    const text = t.text.slice(Math.max(0, from - at), Math.max(0, to - at));
    at += t.text.length;
    if (text) html += t.classes ? `<span class="${t.classes}">${escapeCode(text)}</span>` : escapeCode(text);
  }
  return html;
}

/** The parser of the editor's language when `named` (a fence's name, or nothing) names it too. */
function parserFor(named: string | undefined, editorLanguage: string | undefined): Parser | undefined {
  const id = named ? languageByName(named)?.id : editorLanguage && languageByName(editorLanguage)?.id;
  return id && id === (editorLanguage && languageByName(editorLanguage)?.id) ? parsers.get(id) : undefined;
}

/** Code as HTML, highlighted when `fence` names the editor's language (or nothing) and its parser is loaded. */
function codeHtml(code: string, fence: string | undefined, editorLanguage: string | undefined): string {
  return `<pre class="cm-lsp-code"><code>${tokensHtml(tokens(code, parserFor(fence, editorLanguage)), 0, code.length)}</code></pre>`;
}

/**
 * A signature's label as HTML, highlighted in the editor's language (once its highlighting is
 * prepared), with the characters of `emphasis` in one strong element.
 */
export function labelHtml(
  label: string,
  editorLanguage: string | undefined,
  emphasis: [number, number] | null,
): string {
  const list = tokens(label, parserFor(undefined, editorLanguage));
  if (!emphasis) return tokensHtml(list, 0, label.length);
  const [from, to] = emphasis;
  return `${tokensHtml(list, 0, from)}<strong>${tokensHtml(list, from, to)}</strong>${tokensHtml(list, to, label.length)}`;
}

function markdownHtml(text: string, editorLanguage: string | undefined): string {
  const parser = new Marked({
    renderer: { code: ({ text: code, lang }) => codeHtml(code, lang || undefined, editorLanguage) },
  });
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
  const html = Array.isArray(content)
    ? content.map((c) => pieceHtml(c, editorLanguage)).join("<br>")
    : pieceHtml(content, editorLanguage);
  return sanitizeHtml(html).trim();
}

/** A documentation element; clicking a link asks the opener instead of navigating. */
export function documentationDom(html: string, className: string): HTMLElement {
  const dom = document.createElement("div");
  dom.className = className;
  dom.innerHTML = html;
  dom.addEventListener("click", openClickedLink);
  return dom;
}
