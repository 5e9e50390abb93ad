/**
 * Markdown cells written by other tools: whatever the editor does not touch comes back byte for
 * byte, and what it writes again means what it meant, as a reference renderer (markdown-it with
 * footnotes, HTML on) reads it.
 */
import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import MarkdownIt from "markdown-it";
import footnote from "markdown-it-footnote";
import { getSchema } from "@tiptap/core";
import { markdownExtensions } from "../../richtext/extensions";
import { loadMarkdown, writeMarkdown } from "../../richtext/document";
import type { DocNode } from "../../markdown/nodes";
import { markdownCell, type MarkdownCell, type NotebookMeta } from "../model";
import { mergeCellDown } from "../cells/operations";
import { parseNotebook } from "./parse";
import { serializeNotebook } from "./serialize";
import { cellMarkdown, editedMarkdownCell } from "./markdownCell";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));
const reference = new MarkdownIt({ html: true }).use(footnote);
/** Typed into the text by the edits below; no snippet holds it. */
const MARK = "Ω";

const SNIPPETS: Array<[string, string]> = [
  ["a setext heading of level 1", "Title\n====="],
  ["a setext heading of level 2", "Sub title\n---------"],
  ["an ATX heading with closing hashes", "## Heading ##"],
  ["a full reference link", 'See [the docs][docs] now.\n\n[docs]: https://example.org "Docs"'],
  ["a collapsed reference link", "Use [Example][] here.\n\n[Example]: https://example.org"],
  ["a shortcut reference link", "Use [Example] here.\n\n[Example]: https://example.org"],
  ["an HTML block", '<div align="center">\n  <img src="logo.png" width="80">\n</div>'],
  ["an HTML comment", "<!-- a note for authors -->"],
  ["inline HTML elements", "Press <kbd>Ctrl</kbd>+<kbd>C</kbd> to copy."],
  ["an inline element with style", 'Some <span style="color:red">red text</span> here.'],
  ["a table with alignments", "| Left | Centre | Right |\n|:-----|:------:|------:|\n| a | b | c |\n| dd | ee | ff |"],
  ["a table with a pipe in code", "| Code | Note |\n| --- | --- |\n| `a \\| b` | pipe |"],
  ["a math block", "$$\nE = mc^2\n$$"],
  ["a math block on one line", "$$\\int_0^1 x^2 dx$$"],
  ["an align environment", "\\begin{align}\na &= b + c \\\\\nd &= e\n\\end{align}"],
  ["inline math over two lines", "where $a +\nb$ holds"],
  ["two prices in one line", "It costs $5 and $6 today."],
  ["escapes", "\\*not emphasis\\* and \\_not\\_ and \\# no heading"],
  ["a backslash hard break", "line one\\\nline two"],
  ["a hard break of two blanks", "line one  \nline two"],
  ["nested quotes", "> outer\n>\n> > inner quote\n> > more"],
  ["nested bullet lists", "- one\n  - two\n    - three\n- four"],
  ["nested ordered lists", "1. first\n2. second\n   1. inner\n   2. inner two"],
  ["a loose list", "- a\n\n- b"],
  ["a task list", "- [ ] todo item\n- [x] done item"],
  ["a code span holding backticks", "`` `tick` ``"],
  ["a code span holding a double backtick", "``` a``b ```"],
  ["an autolink", "Visit <https://example.org/path?q=1> today."],
  ["an e-mail autolink", "Mail <someone@example.org> please."],
  ["a footnote", "A claim[^1] here.\n\n[^1]: The footnote text."],
  ["a footnote over two lines", "Text[^note].\n\n[^note]: First line\n    continued here."],
  ["intraword emphasis", "snake_case_name and un*frigging*believable"],
  ["nested emphasis", "***both*** and **bold *italic* inside**"],
  ["underscore emphasis", "__bold__ and _it_"],
  ["code inside emphasis", "**`x`** and *`y`* and ~~`z`~~"],
  ["code inside a link", "[`x`](https://a.b)"],
  ["indented code", "    def f():\n        return 1"],
  ["a fenced code block with tildes", "~~~python\nprint(1)\n~~~"],
  ["entities", "&copy; 2024 &mdash; caf&eacute; &#169; &#x41;"],
  ["a collapsible section", "<details>\n<summary>More</summary>\n\nHidden *text*.\n\n</details>"],
  ["an alert", "> [!WARNING]\n> Careful."],
  ["a linked image whose alt text holds a bracket", "[![a\\]b](logo.png)](https://example.org)"],
  ["breaks written as HTML, one ending the paragraph", "Line one<br>\nLine two<br>"],
  [
    "a sized image inside a link, in a line of text",
    'See <a href="https://example.org"><img src="logo.png" width="80"></a> here.',
  ],
  ["bold and italic written as elements", '<strong>"Quoted"</strong>text and a<em>(side)</em>'],
  ["a formula holding an escaped dollar sign", "Costs $\\$5 + x$ in all."],
  ["a definition list with two paragraphs in a description", "<dl>\n<dt>Term</dt>\n<dd>First.\n\nSecond.</dd>\n</dl>"],
];

/** A notebook as Jupyter writes it: the cell's source as a list of lines. */
function notebookText(sources: string[]): string {
  const cells = sources.map((source, i) => ({
    cell_type: "markdown",
    id: `cell-${i}`,
    metadata: {},
    source: source.split(/(?<=\n)/),
  }));
  return JSON.stringify({ cells, metadata: {}, nbformat: 4, nbformat_minor: 5 }, null, 1) + "\n";
}

function read(text: string): { cells: MarkdownCell[]; meta: NotebookMeta } {
  const parsed = parseNotebook(text);
  if (!parsed.ok) throw new Error(parsed.error);
  return { cells: parsed.model.content as MarkdownCell[], meta: parsed.meta };
}

const savedSources = (text: string): string[] =>
  (JSON.parse(text).cells as Array<{ source: string | string[] }>).map((c) =>
    Array.isArray(c.source) ? c.source.join("") : c.source,
  );

/** The cell after `edit` changed its document in the editor; throws when the edit found nothing to change. */
function edited(cell: MarkdownCell, edit: (doc: DocNode) => boolean): MarkdownCell {
  const loaded = loadMarkdown(schema, cellMarkdown(cell));
  const doc = structuredClone(loaded.doc);
  if (!edit(doc)) throw new Error("nothing to edit");
  schema.nodeFromJSON(doc).check();
  return editedMarkdownCell(cell, writeMarkdown(doc, loaded.sources));
}

/**
 * Types the mark inside the first text (between two letters, where typing changes no markup
 * around it), formula (before a closing "\end{…}") or code of the blocks `from` to `to`.
 */
function typeInto(from: number, to: number) {
  const typed = (s: string) => {
    const at = /\p{L}(?=\p{L})/u.exec(s);
    return at ? s.slice(0, at.index + 1) + MARK + s.slice(at.index + 1) : s + MARK;
  };
  return (doc: DocNode): boolean => {
    const visit = (node: DocNode): boolean => {
      if (node.type === "text" && node.text && !node.marks?.some((m) => m.type === "code")) {
        node.text = typed(node.text);
        return true;
      }
      if ((node.type === "mathBlockView" || node.type === "mathInline") && typeof node.attrs?.src === "string") {
        node.attrs.src = node.attrs.src.replace(/(\\end\{[^}]*\})?$/, MARK + "$1");
        return true;
      }
      if (node.type === "codeBlock" && node.content?.[0]?.text) {
        node.content[0].text += MARK;
        return true;
      }
      return (node.content ?? []).some(visit);
    };
    return (doc.content ?? []).slice(from, to).some(visit);
  };
}

/** The reference rendering, with white space between and inside elements made one blank and the mark gone. */
function meaning(markdown: string): string {
  return (
    reference
      .render(markdown)
      .replaceAll(MARK, "")
      .replace(/\s+/g, " ")
      // Blanks just inside the "$$" of display mathematics mean nothing to TeX.
      .replace(/\$\$ /g, "$$$$")
      .replace(/ \$\$/g, "$$$$")
      .replace(/>\s+</g, "><")
      .replace(/\s+</g, "<")
      .trim()
  );
}

const INTRO = "Intro paragraph.";
const OUTRO = "Outro paragraph.";
const around = (snippet: string) => `${INTRO}\n\n${snippet}\n\n${OUTRO}`;

describe("Markdown cells from other tools", () => {
  it.each(SNIPPETS)("%s is written back byte for byte when untouched", (_name, snippet) => {
    const text = notebookText([snippet, around(snippet) + "\n"]);
    const { cells, meta } = read(text);
    expect(savedSources(serializeNotebook({ content: cells }, meta, {}))).toEqual([snippet, around(snippet) + "\n"]);
  });

  it.each(SNIPPETS)("%s stays byte for byte when another paragraph of its cell is edited", (_name, snippet) => {
    const { cells, meta } = read(notebookText([around(snippet)]));
    const cell = edited(cells[0], typeInto(0, 1));
    const [source] = savedSources(serializeNotebook({ content: [cell] }, meta, {}));
    expect(source).toBe(`I${MARK}ntro paragraph.\n\n${snippet}\n\n${OUTRO}`);
  });

  it.each(SNIPPETS)("%s keeps its meaning when edited inside", (_name, snippet) => {
    const { cells, meta } = read(notebookText([around(snippet)]));
    const blocks = loadMarkdown(schema, cellMarkdown(cells[0])).doc.content!.length;
    let cell: MarkdownCell;
    try {
      cell = edited(cells[0], typeInto(1, blocks - 1));
    } catch {
      // Nothing in it is edited as text (HTML, a comment): it is written as it was read, and
      // its normal form is checked instead.
      cell = edited(cells[0], (doc) => ((doc.content![0].content![0].text += MARK), true));
    }
    const [source] = savedSources(serializeNotebook({ content: [cell] }, meta, {}));
    expect(source.startsWith(INTRO)).toBe(true);
    expect(meaning(source)).toBe(meaning(around(snippet)));
  });

  it.each(SNIPPETS)("%s in the editor's own form means what it meant", (_name, snippet) => {
    const loaded = loadMarkdown(schema, around(snippet));
    expect(meaning(writeMarkdown(loaded.doc, null))).toBe(meaning(around(snippet)));
  });

  it("a notebook of every snippet validates with nbformat untouched and after an edit of each cell", () => {
    const text = notebookText(SNIPPETS.map(([, s]) => around(s)));
    const { cells, meta } = read(text);
    const untouched = serializeNotebook({ content: cells }, meta, {});
    const changed = serializeNotebook({ content: cells.map((c) => edited(c, typeInto(0, 1))) }, meta, {});
    const dir = mkdtempSync(join(tmpdir(), "zarvo-foreign-md-"));
    try {
      for (const [name, body] of [
        ["untouched.ipynb", untouched],
        ["edited.ipynb", changed],
      ]) {
        writeFileSync(join(dir, name), body);
        execFileSync("/usr/bin/python3", [
          "-c",
          "import nbformat, sys; nbformat.validate(nbformat.read(sys.argv[1], 4))",
          join(dir, name),
        ]);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    expect(untouched).toBe(serializeNotebook({ content: read(untouched).cells }, meta, {}));
  });
});

describe("Markdown cell sources", () => {
  it.each([
    ["an indented code block first", "    code line\n    more\n\nText."],
    ["CRLF line ends", "# Title\r\nline\r\n\r\n- a\r\n- b\r\n\r\nSome text.\r\n"],
    ["no final line end", "# Title\n\nSome text."],
    ["blank lines before the content", "\n\n# Title\n\nSome text.\n"],
  ])("with %s, an edit of the last paragraph changes nothing else", (_name, source) => {
    const { cells, meta } = read(notebookText([source]));
    const cell = edited(cells[0], (doc) => {
      const last = doc.content![doc.content!.length - 1];
      last.content![last.content!.length - 1].text += MARK;
      return true;
    });
    const [saved] = savedSources(serializeNotebook({ content: [cell] }, meta, {}));
    expect(saved).toBe(source.replace(/(text\.|Text\.)(\s*)$/, `$1${MARK}$2`));
  });

  it("a cell edited in a CRLF notebook is written with CRLF line ends only", () => {
    const source = "# Title\r\n\r\nSome text.\r\nMore text.\r\n\r\n- a\r\n- b\r\n";
    const { cells, meta } = read(notebookText([source]));
    const [saved] = savedSources(serializeNotebook({ content: [edited(cells[0], typeInto(1, 2))] }, meta, {}));
    expect(saved.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
    expect(meaning(saved)).toBe(meaning(source));
  });

  it("an indented code block first in a cell is shown as code", () => {
    const { cells } = read(notebookText(["    x = 1\n"]));
    expect(loadMarkdown(schema, cellMarkdown(cells[0])).doc.content![0]).toMatchObject({
      type: "codeBlock",
      content: [{ text: "x = 1" }],
    });
  });

  it("attachment images are shown from the cell's data and the attachment is saved with an edit", () => {
    const png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    const file = JSON.parse(notebookText(["Before.\n\n![dot](attachment:a%20b.png)\n"]));
    file.cells[0].attachments = { "a b.png": { "image/png": png } };
    const text = JSON.stringify(file, null, 1) + "\n";
    const { cells, meta } = read(text);
    const image = loadMarkdown(schema, cellMarkdown(cells[0])).doc.content![1];
    expect(image).toMatchObject({
      type: "image",
      attrs: { src: "attachment:a%20b.png", displaySrc: `data:image/png;base64,${png}` },
    });
    const changed = edited(cells[0], typeInto(0, 1));
    const saved = JSON.parse(serializeNotebook({ content: [changed] }, meta, {}));
    expect(saved.cells[0].attachments).toEqual({ "a b.png": { "image/png": png } });
    expect(saved.cells[0].source).toBe(`B${MARK}efore.\n\n![dot](attachment:a%20b.png)\n`);
    // Merged with the cell below, the edited cell still carries its attachment.
    const merged = mergeCellDown({ cells: [changed, markdownCell()], current: 0, commandMode: true });
    if (!merged) throw new Error("cells not merged");
    expect(JSON.parse(serializeNotebook({ content: merged.cells }, meta, {})).cells[0].attachments).toEqual({
      "a b.png": { "image/png": png },
    });
  });
});
