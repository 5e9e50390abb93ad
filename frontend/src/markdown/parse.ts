/**
 * Reads GitHub-flavoured Markdown into the rich-text document, with mathematics, alerts,
 * definition lists, sized images and underline. What the editor has no kind for (raw HTML,
 * comments, link-reference and footnote definitions, reference links, autolinks) is kept as a
 * verbatim atom and written back unchanged.
 */
import { Marked, type Token, type Tokens, type TokenizerExtension } from "marked";
import { attributes, decodeEntities, escapeAttribute, escapeHtml, parseHtmlImage } from "./html";
import { ALERT_TYPES, paragraph, text, type DocNode, type Mark } from "./nodes";
import { sourceMap, type BlockSource, type SourceMap } from "./source";
import { emojiFor } from "./emojiSet";

const mathBlock: TokenizerExtension = {
  name: "mathBlock",
  level: "block",
  // Searched only up to the next blank line: marked asks this for every paragraph with the whole
  // rest of the text, and a search to the end would make reading quadratic.
  start(src) {
    const end = src.indexOf("\n\n");
    const m = /(?:^|\n) {0,3}\$\$/.exec(end < 0 ? src : src.slice(0, end));
    return m ? m.index + (m[0].startsWith("\n") ? 1 : 0) : undefined;
  },
  tokenizer(src) {
    const m = /^ {0,3}\$\$[ \t]*\n?([\s\S]+?)\n?[ \t]*\$\$[ \t]*(?:\n+|$)/.exec(src);
    // An empty block, as an empty formula is written ("$$", a blank line, "$$"), reads back as itself.
    return m ? { type: "mathBlock", raw: m[0], text: m[1].trim() } : undefined;
  },
};

const mathInline: TokenizerExtension = {
  name: "mathInline",
  level: "inline",
  start: (src) => (src.indexOf("$") >= 0 ? src.indexOf("$") : undefined),
  tokenizer(src) {
    // A formula may run over several lines of one paragraph, as Jupyter reads it; a blank line ends
    // the paragraph. A backslash and the character after it stay together, so that TeX's "\$" (a
    // dollar sign) does not end the formula.
    const m =
      /^\$((?:\\[^\n]|[^\s$\\])(?:(?:\\[^\n]|[^$\n\\]|\n(?![ \t]*(?:\n|$)))*(?:\\[^\n]|[^\s$\\]))?)\$(?!\d)/.exec(src);
    if (m) return { type: "mathInline", raw: m[0], text: m[1] };
    return undefined;
  },
};

/** The first line of the text up to its next blank line that `line` matches, for a block extension's `start`. */
function startOfLine(src: string, line: RegExp): number | undefined {
  // Searched only up to the next blank line, for the same reason as math blocks.
  const end = src.indexOf("\n\n");
  const m = line.exec(end < 0 ? src : src.slice(0, end));
  return m ? m.index + (m[0].startsWith("\n") ? 1 : 0) : undefined;
}

/**
 * A TeX environment standing as a paragraph of its own ("\begin{align}" to "\end{align}"), which
 * Jupyter typesets as display mathematics: held as a math block and written back without "$$".
 */
const mathEnvironment: TokenizerExtension = {
  name: "mathEnvironment",
  level: "block",
  start: (src) => startOfLine(src, /(?:^|\n) {0,3}\\begin\{/),
  tokenizer(src) {
    const m =
      /^ {0,3}(\\begin\{([A-Za-z]+\*?)\}(?:(?!\n[ \t]*\n)[\s\S])*?\\end\{\2\})[ \t]*(?:\n[ \t]*(?:\n+|$)|$)/.exec(src);
    if (m) return { type: "mathEnvironment", raw: m[0], text: m[1] };
    return undefined;
  },
};

/**
 * A footnote definition with its indented continuation lines, kept as written: its label and text
 * must stay together for the reference to find them.
 */
const footnoteDefinition: TokenizerExtension = {
  name: "footnoteDefinition",
  level: "block",
  start: (src) => startOfLine(src, /(?:^|\n) {0,3}\[\^[^\]\s]+\]:/),
  tokenizer(src) {
    const m =
      /^ {0,3}\[\^[^\]\s]+\]:[^\n]*(?:\n(?:[ \t]*\n)*(?: {4}|\t)[^\n]*|\n(?![ \t]*\n)(?! {0,3}(?:\[\^[^\]\s]+\]:|[-*+>#]|\d+[.)]|```|~~~))[^\n]*)*(?:\n+|$)/.exec(
        src,
      );
    if (m) return { type: "footnoteDefinition", raw: m[0], text: m[0] };
    return undefined;
  },
};

/**
 * A collapsible section as this editor writes it: "<details>", a "<summary>" line, the content as
 * Markdown, "</details>". Sections inside sections, or with attributes, stay HTML.
 */
const details: TokenizerExtension = {
  name: "details",
  level: "block",
  start: (src) => startOfLine(src, /(?:^|\n)<details>/),
  tokenizer(src) {
    const m =
      /^<details>[ \t]*\n?[ \t]*<summary>((?:(?!<\/summary>)[^\n])*)<\/summary>[ \t]*\n([\s\S]*?)\n?[ \t]*<\/details>[ \t]*(?:\n+|$)/.exec(
        src,
      );
    if (!m || /<details[\s>]/i.test(m[2])) return undefined;
    return { type: "details", raw: m[0], summary: m[1], text: m[2] };
  },
};

/**
 * A definition list whose descriptions hold several blocks, as this editor writes it: blank lines
 * between a description's paragraphs would otherwise end the HTML block there and leave the list
 * as raw HTML in pieces. Lists without a blank line are HTML blocks as usual.
 */
const spacedDefinitionList: TokenizerExtension = {
  name: "spacedDefinitionList",
  level: "block",
  start: (src) => startOfLine(src, /(?:^|\n) {0,3}<dl[\s>]/i),
  tokenizer(src) {
    const m = /^ {0,3}<dl(?:\s[^>]*)?>[^\n]*\n[\s\S]*?<\/dl>[ \t]*(?:\n+|$)/i.exec(src);
    if (!m || !/\n[ \t]*\n[\s\S]*<\/dl>/i.test(m[0])) return undefined;
    const node = definitionList(m[0].trim());
    return node ? { type: "spacedDefinitionList", raw: m[0], node } : undefined;
  },
};

/** A footnote reference "[^label]", kept as written. */
const footnoteReference: TokenizerExtension = {
  name: "footnoteReference",
  level: "inline",
  start: (src) => (src.indexOf("[^") >= 0 ? src.indexOf("[^") : undefined),
  tokenizer(src) {
    const m = /^\[\^[^\]\s]+\](?!:)/.exec(src);
    if (m) return { type: "footnoteReference", raw: m[0], text: m[0] };
    return undefined;
  },
};

const underline: TokenizerExtension = {
  name: "underline",
  level: "inline",
  start(src) {
    // "++" right after a letter or digit ("C++") never opens underline.
    const m = /(^|[^\w+])\+\+(?=\S)/.exec(src);
    return m ? m.index + m[1].length : undefined;
  },
  tokenizer(src) {
    const m = /^\+\+(?=[^\s+])([\s\S]*?[^\s\\])\+\+(?!\+)/.exec(src);
    if (m) return { type: "underline", raw: m[0], text: m[1], tokens: this.lexer.inlineTokens(m[1]) };
    return undefined;
  },
};

/** ":name:" for a short code of the emoji set, not touching a letter or digit on either side ("10:100:20" stays text). */
const emoji: TokenizerExtension = {
  name: "emoji",
  level: "inline",
  start(src) {
    const m = /(^|[^A-Za-z0-9]):[a-z0-9_+-]+:(?![A-Za-z0-9])/.exec(src);
    return m ? m.index + m[1].length : undefined;
  },
  tokenizer(src) {
    const m = /^:([a-z0-9_+-]+):(?![A-Za-z0-9])/.exec(src);
    if (m && emojiFor(m[1])) return { type: "emoji", raw: m[0], text: m[1] };
    return undefined;
  },
};

const marked = new Marked({
  gfm: true,
  extensions: [
    mathBlock,
    mathEnvironment,
    footnoteDefinition,
    details,
    spacedDefinitionList,
    mathInline,
    footnoteReference,
    underline,
    emoji,
  ],
});

/** Reads Markdown text into a document; an empty text gives one empty paragraph. */
export function parseMarkdown(source: string): DocNode {
  return readMarkdown(source).doc;
}

export type ReadMarkdown = {
  doc: DocNode;
  /** The text as read, line ends normalised. */
  text: string;
  /** For each top-level block of `doc`, the text it was read from (null where unknown). */
  blocks: (BlockSource | null)[];
  /** `blocks` keyed by `doc`'s own blocks, for writing unchanged blocks back as read. */
  sources: SourceMap | null;
  /** For each top-level block of `doc`, where in `text` the Markdown it was read from begins (-1 where unknown). */
  starts: number[];
};

/** Reads Markdown text and records where each top-level block came from. */
export function readMarkdown(source: string): ReadMarkdown {
  const text = source.replace(/\r\n?/g, "\n");
  const tokens = marked.lexer(text);
  const content: DocNode[] = [];
  const sources: (BlockSource | null)[] = [];
  const starts: number[] = [];
  // Each token's text is found from where the previous one ended, so the search stays linear.
  let cursor = 0;
  let previous: { source: BlockSource; end: number } | null = null;
  for (const token of tokens) {
    const at = text.startsWith(token.raw, cursor) ? cursor : text.indexOf(token.raw, cursor);
    const found = at >= 0 && token.raw !== "";
    if (found) cursor = at + token.raw.length;
    const nodes = block(token);
    if (!nodes.length) continue;
    for (const _node of nodes) starts.push(found ? at : -1);
    if (previous && found) previous.source.gap = text.slice(previous.end, at);
    const raw = token.raw.replace(/(\n[ \t]*)+$/, "");
    if (found && raw !== "") {
      const source = { raw, gap: "\n\n" };
      previous = { source, end: at + raw.length };
      nodes.forEach((node, i) => (content.push(node), sources.push(i === 0 && nodes.length === 1 ? source : null)));
    } else {
      previous = null;
      nodes.forEach((node) => (content.push(node), sources.push(null)));
    }
  }
  if (!content.length)
    return { doc: { type: "doc", content: [paragraph()] }, text, blocks: [null], sources: null, starts: [0] };
  const lineEnd = /\r\n/.test(source) ? "\r\n" : "\n";
  return {
    doc: { type: "doc", content },
    text,
    blocks: sources,
    sources: sourceMap(text, content, sources, lineEnd, source),
    starts,
  };
}

function blocks(tokens: Token[]): DocNode[] {
  const out: DocNode[] = [];
  for (const t of tokens) out.push(...block(t));
  return out;
}

function block(t: Token): DocNode[] {
  switch (t.type) {
    case "space":
      return [];
    case "paragraph":
      return [paragraphOrImage(inline((t as Tokens.Paragraph).tokens))];
    case "text": {
      // A tight list item's content.
      const tokens = (t as Tokens.Text).tokens;
      return [paragraphOrImage(tokens ? inline(tokens) : textNodes((t as Tokens.Text).text, []))];
    }
    case "heading":
      return [
        {
          type: "heading",
          attrs: { level: (t as Tokens.Heading).depth },
          content: inline((t as Tokens.Heading).tokens),
        },
      ];
    case "code": {
      const c = t as Tokens.Code;
      const node: DocNode = { type: "codeBlock", attrs: { language: c.lang || null } };
      // Line ends after indented code belong to the blank lines that end it, not to the code.
      const code = c.codeBlockStyle === "indented" ? c.text.replace(/\n+$/, "") : c.text;
      if (code) node.content = [text(code)];
      return [node];
    }
    case "hr":
      return [{ type: "horizontalRule" }];
    case "blockquote":
      return [blockquote(t as Tokens.Blockquote)];
    case "list":
      return [list(t as Tokens.List)];
    case "table":
      return [table(t as Tokens.Table)];
    case "html":
      return [htmlBlock(t.raw)];
    case "def":
      return [raw("rawBlock", t.raw.replace(/\n+$/, ""))];
    case "mathBlock":
      return [{ type: "mathBlockView", attrs: { src: (t as Tokens.Generic).text, displayMode: true } }];
    case "mathEnvironment":
      return [
        { type: "mathBlockView", attrs: { src: (t as Tokens.Generic).text, displayMode: true, environment: true } },
      ];
    case "spacedDefinitionList":
      return [(t as Tokens.Generic).node as DocNode];
    case "details": {
      const summary = htmlInline(String((t as Tokens.Generic).summary).trim(), []);
      const body = blocks(marked.lexer(String((t as Tokens.Generic).text)));
      return [
        {
          type: "details",
          content: [
            summary.length ? { type: "detailsSummary", content: summary } : { type: "detailsSummary" },
            { type: "detailsContent", content: body.length ? body : [paragraph()] },
          ],
        },
      ];
    }
    default:
      return [raw("rawBlock", t.raw.replace(/\n+$/, ""))];
  }
}

/** A verbatim atom; `html` is what it shows, when it has a rendering. */
function raw(type: "rawBlock" | "rawInline", value: string, html: string | null = null): DocNode {
  return { type, attrs: html === null ? { text: value } : { text: value, html } };
}

/** An inline verbatim atom inside the marks around it ("**[a][ref]**" stays bold). */
function rawInline(value: string, html: string | null, marks: Mark[]): DocNode {
  const node = raw("rawInline", value, html);
  return marks.length ? { ...node, marks } : node;
}

/** A paragraph whose only content is an inline image becomes a block image. */
function paragraphOrImage(content: DocNode[]): DocNode {
  if (content.length === 1 && content[0].type === "imageInline") {
    return { type: "image", attrs: { ...content[0].attrs, align: "start" } };
  }
  return paragraph(content);
}

/** Inside list items an image stays inline, in a paragraph of its own. */
function inlineImage(node: DocNode): DocNode {
  if (node.type !== "image") return node;
  const { align: _align, ...attrs } = node.attrs ?? {};
  return paragraph([{ type: "imageInline", attrs }]);
}

function blockquote(t: Tokens.Blockquote): DocNode {
  // Blanks may stand between ">" and the type as well as after it.
  const first = /^[ \t]*\[!([A-Za-z]+)\][ \t]*(?:\n|$)/.exec(t.text);
  const type = first?.[1].toLowerCase();
  if (first && (ALERT_TYPES as readonly string[]).includes(type!)) {
    const content = blocks(marked.lexer(t.text.slice(first[0].length)));
    return { type: "alert", attrs: { type }, content: content.length ? content : [paragraph()] };
  }
  const content = blocks(t.tokens);
  return { type: "blockquote", content: content.length ? content : [paragraph()] };
}

/**
 * An item's blocks without its checkbox, which stands before them in a tight list and inside the
 * first paragraph in a loose one. In a list that is not a task list, the checkbox stays as the text
 * it was written as, so that saving the list does not drop it.
 */
function withoutCheckbox(item: Tokens.ListItem, isTask: boolean): Token[] {
  const asText = (box: Token): Tokens.Text => ({ type: "text", raw: box.raw, text: box.raw, escaped: false });
  if (!isTask) {
    const box = item.tokens.findIndex((x) => x.type === "checkbox");
    if (box >= 0) {
      const next = item.tokens[box + 1];
      const rest = item.tokens.slice(box + 2);
      if (next?.type !== "text")
        return [...item.tokens.slice(0, box), asText(item.tokens[box]), ...item.tokens.slice(box + 1)];
      const merged = { ...next, tokens: [asText(item.tokens[box]), ...(next.tokens ?? [])] } as Token;
      return [...item.tokens.slice(0, box), merged, ...rest];
    }
  }
  return item.tokens
    .filter((x) => x.type !== "checkbox")
    .map((x, n) =>
      n === 0 && x.type === "paragraph" && x.tokens?.[0]?.type === "checkbox"
        ? { ...x, tokens: isTask ? x.tokens.slice(1) : [asText(x.tokens[0]), ...x.tokens.slice(1)] }
        : x,
    );
}

/**
 * The checkbox of an item with no text: the lexer takes a checkbox only when a blank follows it,
 * and the blank at the end of an empty item's line is gone once written.
 */
function emptyCheckbox(item: Tokens.ListItem): boolean | null {
  if (item.task || item.tokens.length !== 1) return null;
  const only = item.tokens[0];
  const box = (only.type === "text" || only.type === "paragraph") && /^\[([ xX])\]$/.exec(only.text);
  return box ? box[1] !== " " : null;
}

function list(t: Tokens.List): DocNode {
  const isTask = t.items.length > 0 && t.items.every((i) => i.task || emptyCheckbox(i) !== null);
  const items = t.items.map((i): DocNode => {
    const empty = isTask ? emptyCheckbox(i) : null;
    const content = empty === null ? blocks(withoutCheckbox(i, isTask)).map(inlineImage) : [];
    const children = content.length ? content : [paragraph()];
    return isTask
      ? { type: "taskItem", attrs: { checked: empty ?? Boolean(i.checked) }, content: children }
      : { type: "listItem", content: children };
  });
  const tight = !t.loose;
  if (isTask) return { type: "taskList", attrs: { tight }, content: items };
  if (t.ordered)
    return { type: "orderedList", attrs: { start: t.start === "" ? 1 : Number(t.start), tight }, content: items };
  return { type: "bulletList", attrs: { tight }, content: items };
}

function table(t: Tokens.Table): DocNode {
  const cell = (type: string, c: Tokens.TableCell, i: number): DocNode => ({
    type,
    attrs: { align: t.align[i] ?? null },
    content: [paragraph(inline(c.tokens))],
  });
  return {
    type: "table",
    content: [
      { type: "tableRow", content: t.header.map((c, i) => cell("tableHeader", c, i)) },
      ...t.rows.map((r) => ({ type: "tableRow", content: r.map((c, i) => cell("tableCell", c, i)) })),
    ],
  };
}

function htmlBlock(source: string): DocNode {
  const trimmed = source.replace(/\n+$/, "");
  if (/^\s*<dl[\s>]/i.test(trimmed) && /<\/dl>\s*$/i.test(trimmed)) {
    const dl = definitionList(trimmed);
    if (dl) return dl;
  }
  const image = parseHtmlImage(trimmed);
  if (image) return { type: "image", attrs: { ...image, align: "start" } };
  return raw("rawBlock", trimmed, trimmed);
}

/** Inline content with neighbouring text nodes of the same marks joined. */
function inline(tokens: Token[], marks: Mark[] = []): DocNode[] {
  const out: DocNode[] = [];
  for (const node of inlineParts(tokens, marks)) {
    const prev = out[out.length - 1];
    if (prev?.type === "text" && node.type === "text" && sameMarks(prev.marks, node.marks)) {
      out[out.length - 1] = { ...prev, text: prev.text! + node.text! };
    } else out.push(node);
  }
  return out;
}

// Neighbouring text of one level shares its marks array, so most comparisons end at the first test.
function sameMarks(a: Mark[] = [], b: Mark[] = []): boolean {
  return (
    a === b || (a.length === b.length && a.every((m, i) => m === b[i] || JSON.stringify(m) === JSON.stringify(b[i])))
  );
}

function inlineParts(tokens: Token[], marks: Mark[]): DocNode[] {
  const out: DocNode[] = [];
  for (let index = 0; index < tokens.length; index++) {
    const t = tokens[index];
    switch (t.type) {
      case "text":
        if ((t as Tokens.Text).tokens) out.push(...inlineParts((t as Tokens.Text).tokens!, marks));
        else out.push(...textNodes((t as Tokens.Text).text, marks));
        break;
      case "escape":
        out.push(text((t as Tokens.Escape).text, marks));
        break;
      case "strong":
        out.push(...inline((t as Tokens.Strong).tokens, [...marks, { type: "bold" }]));
        break;
      case "em":
        out.push(...inline((t as Tokens.Em).tokens, [...marks, { type: "italic" }]));
        break;
      case "del":
        out.push(...inline((t as Tokens.Del).tokens, [...marks, { type: "strike" }]));
        break;
      case "underline":
        out.push(...inline((t as Tokens.Generic).tokens ?? [], [...marks, { type: "underline" }]));
        break;
      case "codespan":
        out.push(text((t as Tokens.Codespan).text, [...marks, { type: "code" }]));
        break;
      case "br":
        out.push({ type: "hardBreak" });
        break;
      case "mathInline":
        out.push({ type: "mathInline", attrs: { src: (t as Tokens.Generic).text } });
        break;
      case "emoji":
        out.push(
          marks.length
            ? { type: "emoji", attrs: { name: (t as Tokens.Generic).text }, marks }
            : { type: "emoji", attrs: { name: (t as Tokens.Generic).text } },
        );
        break;
      case "image": {
        const i = t as Tokens.Image;
        out.push({
          type: "imageInline",
          attrs: {
            src: i.href,
            alt: altText(i.text) || null,
            title: i.title ?? null,
            href: null,
            width: null,
            height: null,
          },
        });
        break;
      }
      case "link":
        out.push(...link(t as Tokens.Link, marks));
        break;
      case "html": {
        if (/^<br\s*\/?>$/i.test(t.raw)) {
          // The form of a break where a Markdown one cannot stand (at the end of a paragraph, in a
          // heading or a table cell). The line end after it is no blank of its own.
          out.push({ type: "hardBreak" });
          const next = tokens[index + 1];
          if (next?.type === "text" && !(next as Tokens.Text).tokens && /^[ \t]*\n/.test(next.raw)) {
            const rest = (next as Tokens.Text).text.replace(/^\s+/, "");
            tokens = [...tokens];
            tokens[index + 1] = { ...next, raw: next.raw.replace(/^\s+/, ""), text: rest } as Tokens.Text;
          }
          break;
        }
        const end = closingTag(tokens, index);
        // Bold, italic or strike whose "**", "*" or "~~" would not read back is written as these elements.
        const emphasis = { "<strong>": "bold", "<em>": "italic", "<del>": "strike" }[t.raw.toLowerCase()];
        if (emphasis && end > index) {
          const inner = marks.some((m) => m.type === emphasis) ? marks : [...marks, { type: emphasis }];
          out.push(...inline(tokens.slice(index + 1, end), inner));
          index = end;
          break;
        }
        // Any other element with its content ("<span …>text</span>") is one atom, so that it shows
        // as the element it is; its content is edited as HTML source, not as rich text. A sized
        // image inside a link ("<a href><img width></a>") is an image like any other.
        const element = tokens
          .slice(index, end + 1)
          .map((x) => x.raw)
          .join("");
        const image = parseHtmlImage(element);
        if (image) out.push({ type: "imageInline", attrs: image });
        else out.push(rawInline(element, element, marks));
        index = end;
        break;
      }
      case "footnoteReference":
        out.push(rawInline(t.raw, `<sup>${escapeHtml(t.raw.slice(2, -1))}</sup>`, marks));
        break;
      default:
        out.push(rawInline(t.raw, null, marks));
    }
  }
  return out;
}

/**
 * An image's description as the plain text it stands for: the lexer leaves its backslash escapes
 * and entities as written, and an alt text read with them would gain a backslash on every save.
 */
function altText(description: string): string {
  return description.replace(
    /\\([!-/:-@[-`{-~])|&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]*);/g,
    (all, escaped: string | undefined) => escaped ?? decodeEntities(all),
  );
}

const VOID_ELEMENTS = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "source",
  "track",
  "wbr",
]);

/** The index of the token closing the element that the HTML token at `start` opens; `start` itself for a lone tag. */
function closingTag(tokens: Token[], start: number): number {
  const open = /^<([A-Za-z][A-Za-z0-9-]*)(?:\s[^>]*)?>$/.exec(tokens[start].raw);
  if (!open || open[0].endsWith("/>") || VOID_ELEMENTS.has(open[1].toLowerCase())) return start;
  const name = open[1].toLowerCase();
  let depth = 0;
  for (let i = start; i < tokens.length; i++) {
    if (tokens[i].type !== "html") continue;
    const tag = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/.exec(tokens[i].raw);
    if (!tag || tag[2].toLowerCase() !== name) continue;
    depth += tag[1] ? -1 : 1;
    if (depth === 0) return i;
  }
  return start;
}

function link(t: Tokens.Link, marks: Mark[]): DocNode[] {
  // Only inline links "[text](href)" are editable; reference links, footnote references and
  // autolinks are kept exactly as written.
  if (!/^!?\[[\s\S]*\]\([\s\S]*\)$/.test(t.raw)) {
    // A bare address takes in the backslashes written before its punctuation ("a\_b" for text
    // "a_b"), which a GitHub reader removes before it finds the address.
    const bare = (s: string) => (/^[<[]/.test(t.raw) ? s : s.replace(/\\([!-/:-@[-`{-~])/g, "$1"));
    return [rawInline(t.raw, `<a href="${escapeAttribute(bare(t.href))}">${escapeHtml(bare(t.text))}</a>`, marks)];
  }
  const image = linkedImage(t);
  if (image) return [{ type: "imageInline", attrs: { ...image.attrs, href: t.href } }];
  const linkMark: Mark = { type: "link", attrs: { href: t.href, title: t.title ?? null } };
  return inline(t.tokens, [...marks, linkMark]);
}

/**
 * The image that is a link's only content. The link's own tokens cannot tell: the lexer drops the
 * backslashes before brackets in a link's text before reading it, so an alt text holding "]" no
 * longer reads as an image there. The text is read again from the link as written.
 */
function linkedImage(t: Tokens.Link): DocNode | null {
  if (!t.raw.startsWith("[![")) {
    const children = inline(t.tokens, []);
    return children.length === 1 && children[0].type === "imageInline" ? children[0] : null;
  }
  const [first] = marked.Lexer.lexInline(t.raw.slice(1), marked.defaults);
  if (first?.type !== "image" || !t.raw.startsWith("](", 1 + first.raw.length)) return null;
  const [image] = inline([first], []);
  return image?.type === "imageInline" ? image : null;
}

const KNOWN_ENTITY = /&(?:nbsp|amp|lt|gt|quot|apos|#39|#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6});/;
const ANY_ENTITY = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]*);/g;

/** Text with its entities: the ones the editor knows decoded, others kept as verbatim atoms. */
function textNodes(source: string, marks: Mark[]): DocNode[] {
  // A soft line break shows as a blank; kept as a line feed, the editor would read it back as a hard break.
  const value = source.includes("\n") ? source.replace(/[ \t]*\n[ \t]*/g, " ") : source;
  if (!value.includes("&")) return value ? [text(value, marks)] : [];
  const out: DocNode[] = [];
  let last = 0;
  let buffer = "";
  for (const m of value.matchAll(ANY_ENTITY)) {
    buffer += value.slice(last, m.index);
    if (KNOWN_ENTITY.test(m[0]) && m[0].length === KNOWN_ENTITY.exec(m[0])![0].length) buffer += decodeEntities(m[0]);
    else {
      if (buffer) out.push(text(buffer, marks));
      buffer = "";
      out.push(rawInline(m[0], m[0], marks));
    }
    last = m.index! + m[0].length;
  }
  buffer += value.slice(last);
  if (buffer) out.push(text(buffer, marks));
  return out;
}

/** An HTML definition list; null when it holds no term with a description. */
function definitionList(html: string): DocNode | null {
  const body = html.replace(/^\s*<dl[^>]*>/i, "").replace(/<\/dl>\s*$/i, "");
  const parts = [...body.matchAll(/<(dt|dd)(?:\s[^>]*)?>([\s\S]*?)<\/\1>/gi)];
  const content: DocNode[] = [];
  let term: string | null = null;
  for (const [, tag, inner] of parts) {
    if (tag.toLowerCase() === "dt") {
      term = inner;
    } else if (term !== null) {
      content.push({ type: "definitionTerm", content: htmlInline(term.trim(), []) });
      const described = descriptionBlocks(inner);
      content.push({ type: "definitionDescription", content: described.length ? described : [paragraph()] });
      term = null;
    } else if (content.length && content[content.length - 1].type === "definitionDescription") {
      // A further description of the same term.
      content.push({ type: "definitionDescription", content: descriptionBlocks(inner) });
    }
  }
  if (!content.length) return null;
  return { type: "definitionList", content };
}

function descriptionBlocks(html: string): DocNode[] {
  const out: DocNode[] = [];
  const re = /<(ul|ol)(?:\s[^>]*)?>([\s\S]*?)<\/\1>/gi;
  let last = 0;
  const prose = (s: string) => {
    for (const para of s.split(/\n\s*\n/)) {
      const trimmed = para.replace(/\s*\n\s*/g, " ").trim();
      if (trimmed) out.push(paragraph(htmlInline(trimmed, [])));
    }
  };
  for (const m of html.matchAll(re)) {
    prose(html.slice(last, m.index));
    const items = [...m[2].matchAll(/<li(?:\s[^>]*)?>([\s\S]*?)<\/li>/gi)].map((li) => ({
      type: "listItem",
      content: [paragraph(htmlInline(li[1].replace(/\s*\n\s*/g, " ").trim(), []))],
    }));
    out.push(
      m[1].toLowerCase() === "ol"
        ? { type: "orderedList", attrs: { start: 1, tight: true }, content: items }
        : { type: "bulletList", attrs: { tight: true }, content: items },
    );
    last = m.index! + m[0].length;
  }
  prose(html.slice(last));
  return out;
}

/** Inline HTML of a definition list: a, b/strong, em/i and code become marks; other tags go. */
function htmlInline(html: string, marks: Mark[]): DocNode[] {
  const out: DocNode[] = [];
  const re = /<(a|b|strong|em|i|code)(\s[^>]*)?>([\s\S]*?)<\/\1>|<br\s*\/?>|<[^>]+>/gi;
  let last = 0;
  const plain = (s: string) => {
    const decoded = decodeEntities(s);
    if (decoded) out.push(text(decoded, marks));
  };
  for (const m of html.matchAll(re)) {
    plain(html.slice(last, m.index));
    last = m.index! + m[0].length;
    if (/^<br/i.test(m[0])) out.push({ type: "hardBreak" });
    if (!m[1]) continue;
    const tag = m[1].toLowerCase();
    const mark: Mark =
      tag === "a"
        ? {
            type: "link",
            attrs: {
              href: attributes("<a" + (m[2] ?? "") + ">").href ?? "",
              title: attributes("<a" + (m[2] ?? "") + ">").title ?? null,
            },
          }
        : { type: tag === "b" || tag === "strong" ? "bold" : tag === "code" ? "code" : "italic" };
    out.push(...htmlInline(m[3], [...marks, mark]));
  }
  plain(html.slice(last));
  return out;
}
