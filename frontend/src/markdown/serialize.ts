/**
 * Writes the rich-text document back as GitHub-flavoured Markdown with this editor's additions.
 * Verbatim atoms are written exactly as they were read.
 */
import { escapeAttribute, escapeHtml } from "./html";
import type { DocNode, Mark } from "./nodes";
import { emojiFor } from "./emojiSet";
import { writeBlocks, type SourceMap } from "./source";

/**
 * Writes a document as Markdown text ending in one line feed (empty text for an empty document).
 * With the source map of the text it was read from, unchanged blocks are written as they were read.
 */
export function serializeMarkdown(doc: DocNode, sources: SourceMap | null = null): string {
  const body = writeBlocks(doc.content ?? [], sources, block);
  // Untouched, the file is written as it was, line ends and all, even where they were mixed.
  if (sources && body === sources.text) return sources.asRead;
  const out = body.trim() === "" ? "" : body.replace(/\n+$/, "") + "\n";
  return sources?.lineEnd === "\r\n" ? out.replace(/\r?\n/g, "\r\n") : out;
}

function blocks(nodes: DocNode[], loose: boolean): string {
  const parts = nodes.map(block);
  return parts.join(loose ? "\n\n" : "\n");
}

/** Prefixes every line: `first` on the first, `rest` on the others (empty lines get `rest` trimmed). */
function prefixLines(textBlock: string, first: string, rest: string): string {
  return textBlock
    .split("\n")
    .map((line, i) => (i === 0 ? first + line : line === "" ? rest.trimEnd() : rest + line))
    .join("\n");
}

function quote(textBlock: string): string {
  return textBlock
    .split("\n")
    .map((line) => (line === "" ? ">" : "> " + line))
    .join("\n");
}

function block(node: DocNode): string {
  const children = node.content ?? [];
  switch (node.type) {
    case "paragraph":
      return escapeLineStarts(inline(children));
    case "heading":
      return "#".repeat(Number(node.attrs?.level ?? 1)) + " " + headingText(inline(children, true).replace(/\n/g, " "));
    case "blockquote":
      return quote(blocks(children, true));
    case "alert": {
      const body = blocks(children, true);
      return quote(`[!${String(node.attrs?.type ?? "note").toUpperCase()}]` + (body === "" ? "" : "\n" + body));
    }
    case "bulletList":
    case "orderedList":
    case "taskList":
      return list(node);
    case "codeBlock": {
      const code = (node.content ?? []).map((c) => c.text ?? "").join("");
      const longest = Math.max(2, ...[...code.matchAll(/`+/g)].map((m) => m[0].length));
      const fence = "`".repeat(longest + 1);
      return `${fence}${node.attrs?.language ?? ""}\n${code}${code === "" || code.endsWith("\n") ? "" : "\n"}${fence}`;
    }
    case "horizontalRule":
      return "---";
    case "table":
      return table(node);
    case "image":
      return image(node.attrs ?? {});
    case "mathBlockView": {
      const src = String(node.attrs?.src ?? "").trim();
      // An environment read without "$$" is written without them, as long as it still is one.
      if (
        node.attrs?.environment &&
        /^\\begin\{([A-Za-z]+\*?)\}[\s\S]*\\end\{\1\}$/.test(src) &&
        !/\n[ \t]*\n/.test(src)
      )
        return src;
      return "$$\n" + mathBlockLines(src) + "\n$$";
    }
    case "definitionList":
      return definitionList(node);
    case "details":
      return details(node);
    case "rawBlock":
      return String(node.attrs?.text ?? "");
    case "embeddedVideo":
      return `<iframe src="${escapeAttribute(String(node.attrs?.src ?? ""))}" width="640" height="360"></iframe>`;
    default:
      // A kind without a Markdown form keeps its text as paragraphs rather than losing it.
      return children.length ? blocks(children, true) : "";
  }
}

/**
 * A math block's source with every line that ends in "$$" given TeX's comment sign after it: no
 * reader takes such a line as inside the block, it ends the block there. The comment runs to the
 * line's end, which TeX would have read as a blank anyway, so the formula typesets the same.
 */
function mathBlockLines(src: string): string {
  return src.replace(/\$\$[ \t]*$/gm, "$& %");
}

// Blocks after which a line holding anything at all starts a new block.
const CLOSED_BLOCKS = new Set(["heading", "codeBlock", "horizontalRule", "mathBlockView"]);
// Blocks whose first line ends a paragraph above it.
const INTERRUPTING_BLOCKS = new Set(["heading", "codeBlock", "blockquote", "alert"]);

/**
 * Whether an item's blocks, written one line after the other, read back as the same blocks. A
 * paragraph, list, quote or table runs on into the next line unless that line opens a block that
 * interrupts a paragraph; without a blank line, two paragraphs would read as one.
 */
function joinsTightly(nodes: DocNode[]): boolean {
  return nodes.every((node, i) => {
    const next = nodes[i + 1];
    if (!next || CLOSED_BLOCKS.has(node.type)) return true;
    // A list interrupts a paragraph only from a first item with text ("1." only), as the lexer reads it.
    const listStarts =
      (next.type !== "orderedList" || Number(next.attrs?.start ?? 1) === 1) &&
      Boolean(next.content?.[0]?.content?.[0]?.content?.length);
    const interrupts = next.type.endsWith("List") ? listStarts : INTERRUPTING_BLOCKS.has(next.type);
    return node.type === "paragraph" && interrupts;
  });
}

function list(node: DocNode): string {
  // A tight list whose items cannot be written tight is written loose, which keeps every block.
  const tight = node.attrs?.tight === true && (node.content ?? []).every((item) => joinsTightly(item.content ?? []));
  const start = Number(node.attrs?.start ?? 1);
  const items = (node.content ?? []).map((item, i) => {
    const marker =
      node.type === "orderedList"
        ? `${start + i}. `
        : node.type === "taskList"
          ? `- [${item.attrs?.checked ? "x" : " "}] `
          : "- ";
    // Content continues under the item's text, which begins after the marker ("10. " needs four
    // columns); a task item's text begins after "- ".
    const indent = " ".repeat(node.type === "taskList" ? 2 : marker.length);
    const body = blocks(item.content ?? [], !tight);
    return prefixLines(body === "" ? "" : body, marker, indent).replace(/ +$/, (s) => (body === "" ? "" : s));
  });
  return items.join(tight ? "\n" : "\n\n");
}

function cellText(cell: DocNode): string {
  return (
    (cell.content ?? [])
      .map((p) => inline(p.content ?? [], true))
      .join(" ")
      .replace(/\n/g, " ")
      // Text has its pipes escaped already; a code span or verbatim HTML does not, and a pipe there
      // would end the cell.
      .replace(/(?<!\\)((?:\\\\)*)\|/g, "$1\\|")
  );
}

function table(node: DocNode): string {
  const rows = node.content ?? [];
  if (!rows.length) return "";
  const header = rows[0].content ?? [];
  const line = (cells: string[]) => "| " + cells.join(" | ") + " |";
  const align = header.map((c) => {
    const a = c.attrs?.align;
    return a === "left" ? ":---" : a === "center" ? ":---:" : a === "right" ? "---:" : "---";
  });
  return [
    line(header.map(cellText)),
    line(align),
    ...rows.slice(1).map((r) => line((r.content ?? []).map(cellText))),
  ].join("\n");
}

function image(a: Record<string, unknown>): string {
  const src = String(a.src ?? "");
  const has = (k: string) => a[k] !== null && a[k] !== undefined && a[k] !== "";
  let out: string;
  if (has("width") || has("height")) {
    const attrs = ["src", "alt", "title", "width", "height"]
      .filter((k) => has(k) || k === "src")
      .map((k) => `${k}="${escapeAttribute(String(a[k] ?? ""))}"`);
    out = `<img ${attrs.join(" ")}>`;
    if (has("href")) out = `<a href="${escapeAttribute(String(a.href))}">${out}</a>`;
    return out;
  }
  let alt = escapeText(String(a.alt ?? ""));
  // Inside a link's text the lexer does not take an escaped bracket as text; an entity it does.
  if (has("href")) alt = alt.replace(/\\([[\]])/g, (_, c: string) => (c === "[" ? "&#91;" : "&#93;"));
  out = `![${alt}](${destination(src)}${has("title") ? ` "${String(a.title).replace(/"/g, '\\"')}"` : ""})`;
  if (has("href")) out = `[${out}](${destination(String(a.href))})`;
  return out;
}

function destination(url: string): string {
  return /[\s()<>]/.test(url) ? `<${url.replace(/[<>]/g, (c) => encodeURIComponent(c))}>` : url;
}

// Among marks that start together, the one that runs further opens first; of marks running
// equally far, emphasis goes outside a link ("**[text](url)**", the common form). A code span is
// written innermost, around one text node, with fences that fit its text.
const MARK_ORDER = ["bold", "italic", "strike", "underline", "subscript", "superscript", "link"];
const DELIMITERS: Record<string, [string, string]> = {
  bold: ["**", "**"],
  italic: ["*", "*"],
  strike: ["~~", "~~"],
  underline: ["++", "++"],
  subscript: ["<sub>", "</sub>"],
  superscript: ["<sup>", "</sup>"],
};

function sameMark(a: Mark, b: Mark): boolean {
  return a.type === b.type && JSON.stringify(a.attrs ?? {}) === JSON.stringify(b.attrs ?? {});
}

function sortedMarks(marks: Mark[] = []): Mark[] {
  return [...marks]
    .filter((m) => MARK_ORDER.includes(m.type))
    .sort((a, b) => MARK_ORDER.indexOf(a.type) - MARK_ORDER.indexOf(b.type));
}

function openMark(m: Mark): string {
  if (m.type === "link") return "[";
  return DELIMITERS[m.type][0];
}

/**
 * Code text between backquote fences longer than any run of backquotes inside it, with a blank
 * inside each fence where the text begins or ends with a backquote or with blanks on both sides
 * (reading removes one blank from each side).
 */
export function codeSpan(text: string): string {
  const runs = new Set([...text.matchAll(/`+/g)].map((m) => m[0].length));
  let n = 1;
  while (runs.has(n)) n++;
  const fence = "`".repeat(n);
  const pad = /^`|`$/.test(text) || (/^ [\s\S]* $/.test(text) && text.trim() !== "") ? " " : "";
  return fence + pad + text + pad + fence;
}

function closeMark(m: Mark): string {
  if (m.type === "link") {
    const title = m.attrs?.title ? ` "${String(m.attrs.title).replace(/"/g, '\\"')}"` : "";
    return `](${destination(String(m.attrs?.href ?? ""))}${title})`;
  }
  return DELIMITERS[m.type][1];
}

/**
 * Inline content with its marks; adjacent nodes that share a mark share its delimiters. A hard
 * break is written as "<br>" where two blanks and a line end would not read back as one: in a
 * single-line block (`oneLine`), at the end of the content, or before another break, whose line
 * would hold only blanks and so end the paragraph.
 */
function inline(nodes: DocNode[], oneLine = false): string {
  let out = "";
  const open: Mark[] = [];
  // Bold, italic and strike delimiters are placed as markers first, and settled once their
  // neighbours are known.
  const emphasis: Delimiter[] = [];
  const pairs = new Map<Mark, number>();
  const delimiter = (m: Mark, opening: boolean) => {
    if (!Object.hasOwn(HTML_EMPHASIS, m.type)) return opening ? openMark(m) : closeMark(m);
    if (opening) pairs.set(m, emphasis.length);
    emphasis.push({ type: m.type as Delimiter["type"], opening, pair: pairs.get(m)! });
    return `\uE000${emphasis.length - 1}\uE001`;
  };
  const closeFrom = (i: number) => {
    while (open.length > i) out += delimiter(open.pop()!, false);
  };
  const marksOf = (node: DocNode) =>
    node.type === "text" || node.type === "rawInline" || node.type === "emoji"
      ? sortedMarks(node.marks)
      : sortedMarks(node.marks).filter((m) => m.type === "link");
  const nodeMarks = nodes.map(marksOf);
  const reach = (m: Mark, from: number) => {
    let i = from;
    while (i < nodes.length && nodeMarks[i].some((x) => sameMark(x, m))) i++;
    return i;
  };
  // Blanks at the edge of an emphasised run go outside its delimiters: "** bold**" is no emphasis.
  let trailing = "";
  // Where the last formula's closing dollar ends in `out`, while nothing has been written after it.
  let afterFormula = -1;
  nodes.forEach((node, index) => {
    const marks = nodeMarks[index];
    let keep = 0;
    while (keep < open.length && marks.some((m) => sameMark(m, open[keep]))) keep++;
    closeFrom(keep);
    out += trailing;
    trailing = "";
    const opening = marks
      .filter((m) => !open.some((o) => sameMark(o, m)))
      .map((m) => ({ m, reach: reach(m, index) }))
      .sort((a, b) => b.reach - a.reach || MARK_ORDER.indexOf(a.m.type) - MARK_ORDER.indexOf(b.m.type));
    const code = (node.marks ?? []).some((m) => m.type === "code");
    const plain = node.type === "text" && !code && /\S/.test(node.text ?? "");
    let text = node.text ?? "";
    if (plain && opening.length > 0) {
      const blanks = /^\s*/.exec(text)![0];
      out += blanks;
      text = text.slice(blanks.length);
    }
    for (const { m } of opening) {
      out += delimiter(m, true);
      open.push(m);
    }
    if (plain && marks.length > 0) {
      trailing = /\s*$/.exec(text)![0];
      text = text.slice(0, text.length - trailing.length);
    }
    let written =
      code && node.type === "text"
        ? codeSpan(node.text ?? "")
        : plain
          ? inlineNode({ ...node, text }, false)
          : node.type === "hardBreak" && (oneLine || !lineFollows(nodes, index))
            ? "<br>"
            : inlineNode(node, code);
    const touchesFormula = out.length === afterFormula;
    // A dollar followed by a digit closes no formula ("$5 and $6" are prices), so a digit right after
    // one is written as its character reference. The zero-width spaces before it are not written.
    if (touchesFormula) written = written.replace(/^\u200b*(\d)/, (_, digit: string) => `&#${digit.charCodeAt(0)};`);
    out += written;
    if ((node.type === "mathInline" && written !== "") || (touchesFormula && /^\u200b*$/.test(written)))
      afterFormula = out.length;
  });
  closeFrom(0);
  out += trailing;
  return settleEmphasis(out.replace(/\u200b/g, ""), emphasis);
}

type Delimiter = { type: keyof typeof HTML_EMPHASIS; opening: boolean; pair: number };

const DELIMITER_MARKER = /\uE000(\d+)\uE001/g;
const HTML_EMPHASIS = {
  bold: ["<strong>", "</strong>"],
  italic: ["<em>", "</em>"],
  strike: ["<del>", "</del>"],
} as const;

/**
 * Writes each bold, italic or strike delimiter as "**", "*" or "~~" where it reads back as one: an
 * opening run must be left-flanking and a closing run right-flanking, judged by the characters
 * beside it. Where either end of a span is not ("**"x"**y"), the span is written as an HTML element.
 */
function settleEmphasis(text: string, delimiters: Delimiter[]): string {
  if (!delimiters.length) return text;
  const asHtml = new Set<number>();
  for (const m of text.matchAll(DELIMITER_MARKER)) {
    const d = delimiters[Number(m[1])];
    if (!d) continue;
    // A neighbouring delimiter is punctuation whichever way it is written.
    const before = text[m.index - 1] === "\uE001" ? "*" : (text[m.index - 1] ?? " ");
    const after = text[m.index + m[0].length] === "\uE000" ? "*" : (text[m.index + m[0].length] ?? " ");
    if (!(d.opening ? flanks(before, after) : flanks(after, before))) asHtml.add(d.pair);
  }
  return text.replace(DELIMITER_MARKER, (all, i: string) => {
    const d = delimiters[Number(i)];
    // Text that happens to hold the marker's characters stays as it is.
    if (!d) return all;
    if (asHtml.has(d.pair)) return HTML_EMPHASIS[d.type][d.opening ? 0 : 1];
    return DELIMITERS[d.type][d.opening ? 0 : 1];
  });
}

/**
 * Whether a delimiter run with `outside` on its outer side and `inside` next to its content flanks
 * that content (CommonMark: left-flanking for an opener, right-flanking for a closer).
 */
function flanks(outside: string, inside: string): boolean {
  const blank = (c: string) => /\s/u.test(c);
  const punctuation = (c: string) => /[\p{P}\p{S}]/u.test(c);
  return !blank(inside) && (!punctuation(inside) || blank(outside) || punctuation(outside));
}

/** Whether the hard break at `index` is followed, before any further break, by something that shows. */
function lineFollows(nodes: DocNode[], index: number): boolean {
  for (let i = index + 1; i < nodes.length; i++) {
    const node = nodes[i];
    if (node.type === "hardBreak") return false;
    if (node.type !== "text" || /\S/.test((node.text ?? "").replace(/\u200b/g, ""))) return true;
  }
  return false;
}

function inlineNode(node: DocNode, inCode: boolean): string {
  switch (node.type) {
    case "text":
      return inCode ? (node.text ?? "") : escapeShortcodes(escapeText(node.text ?? ""));
    case "hardBreak":
      return "  \n";
    case "mathInline": {
      const src = String(node.attrs?.src ?? node.content?.map((c) => c.text).join("") ?? "");
      // A bare dollar sign would end the formula; TeX reads "\$" as the dollar sign it means.
      // Blanks at either end would make a reader take the dollars for prices (TeX drops them in
      // mathematics anyway), and a last lone backslash would escape the closing dollar: it is given
      // the blank it escapes, TeX's control space. An empty formula has no form that reads back.
      let tex = src.replace(/(?<!\\)((?:\\\\)*)\$/g, "$1\\$").trim();
      if (/(?<!\\)(?:\\\\)*\\$/.test(tex)) tex += " ";
      return tex ? "$" + tex + "$" : "";
    }
    case "emoji":
      return ":" + String(node.attrs?.name ?? "") + ":";
    case "imageInline":
      return image(node.attrs ?? {});
    case "rawInline":
      return String(node.attrs?.text ?? "");
    default:
      return (node.content ?? []).map((c) => inlineNode(c, inCode)).join("");
  }
}

/** Escapes what would otherwise read as Markdown inside a line of text. */
function escapeText(s: string): string {
  return s
    .replace(/[\\`*_[\]<>|~$]/g, "\\$&")
    .replace(/\+\+/g, "\\+\\+")
    .replace(/&(?=#?[a-zA-Z0-9]+;)/g, "\\&");
}

/**
 * Escapes the opening colon of ":name:" where `name` is a short code of the emoji set: typed as
 * text, it must not read back as the emoji (one the user chose is an `emoji` node). A short code
 * right before a letter or digit reads as text anyway; at the end of the text, what follows is not
 * known, so it is escaped.
 */
function escapeShortcodes(s: string): string {
  if (!s.includes(":")) return s;
  return s.replace(/:([a-z0-9_+-]+):(?![A-Za-z0-9])/g, (all, name: string) => (emojiFor(name) ? "\\" + all : all));
}

/** A heading's text whose trailing hashes would otherwise read as its optional closing sequence. */
function headingText(s: string): string {
  return s.replace(/(^|[ \t])(#+[ \t]*)$/, "$1\\$2");
}

/** Escapes line beginnings that would turn a paragraph into another block. */
function escapeLineStarts(s: string): string {
  return s
    .split("\n")
    .map((line) =>
      line
        // Blanks at a line's start mean nothing in a paragraph, and four of them would make code.
        .replace(/^[ \t]+/, "")
        .replace(/^(\s*)([#>+=-])/, "$1\\$2")
        .replace(/^(\s*\d+)([.)])/, "$1\\$2"),
    )
    .join("\n");
}

function details(node: DocNode): string {
  const [summary, ...rest] = node.content ?? [];
  // The summary sits inside HTML, where Markdown is not read.
  const summaryText = summary ? htmlInline(summary.content ?? []) : "";
  const body = rest.map((r) => blocks(r.content ?? [], true)).join("\n\n");
  return `<details>\n<summary>${summaryText}</summary>\n\n${body}\n\n</details>`;
}

function definitionList(node: DocNode): string {
  const lines = ["<dl>"];
  for (const child of node.content ?? []) {
    if (child.type === "definitionTerm") lines.push("<dt>" + htmlInline(child.content ?? []) + "</dt>");
    else lines.push("<dd>" + htmlBlocks(child.content ?? []) + "</dd>");
  }
  lines.push("</dl>");
  return lines.join("\n");
}

function htmlBlocks(nodes: DocNode[]): string {
  return nodes
    .map((n) => {
      if (n.type === "bulletList" || n.type === "orderedList") {
        const tag = n.type === "bulletList" ? "ul" : "ol";
        const items = (n.content ?? []).map(
          (li) => "<li>" + (li.content ?? []).map((p) => htmlInline(p.content ?? [])).join(" ") + "</li>",
        );
        return `<${tag}>${items.join("")}</${tag}>`;
      }
      return htmlInline(n.content ?? []);
    })
    .join("\n\n");
}

function htmlInline(nodes: DocNode[]): string {
  return nodes
    .map((n) => {
      if (n.type === "hardBreak") return "<br>";
      if (n.type !== "text") return inlineNode(n, false);
      let s = escapeHtml(n.text ?? "");
      if ((n.marks ?? []).some((m) => m.type === "code")) s = `<code>${s}</code>`;
      for (const m of sortedMarks(n.marks).reverse()) {
        if (m.type === "bold") s = `<strong>${s}</strong>`;
        else if (m.type === "italic") s = `<em>${s}</em>`;
        else if (m.type === "link") {
          const title = m.attrs?.title ? ` title="${escapeAttribute(String(m.attrs.title))}"` : "";
          s = `<a href="${escapeAttribute(String(m.attrs?.href ?? ""))}"${title}>${s}</a>`;
        }
      }
      return s;
    })
    .join("");
}
