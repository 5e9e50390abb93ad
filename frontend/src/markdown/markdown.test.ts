import { describe, expect, it } from "vitest";
import { getSchema } from "@tiptap/core";
import { parseMarkdown, readMarkdown, type ReadMarkdown } from "./parse";
import { fileTypeForKind } from "../workspace/fileTypes";
import { markdownExtensions } from "../richtext/extensions";
import { loadMarkdown, writeMarkdown } from "../richtext/document";
import { serializeMarkdown } from "./serialize";
import type { DocNode } from "./nodes";

const roundTrip = (md: string) => serializeMarkdown(parseMarkdown(md));

describe("Markdown written back unchanged", () => {
  it.each([
    ["a paragraph", "Hello **bold** and *italic* and ~~gone~~ and ++under++ and `code`.\n"],
    ["a heading", "## Section\n"],
    ["a link with a title", 'See [docs](https://example.com "The docs").\n'],
    ["a code mark combined with bold", "**`x`**\n"],
    ["emphasis around a link", "*[a](https://a.org)* and **[b](https://b.org)**\n"],
    ["emphasis inside a link", "[x *a*](https://a.org) [**b** y](https://b.org)\n"],
    ["a link inside a longer bold run", "**see [a](https://a.org) now**\n"],
    ["a bullet list", "- one\n- two\n  - nested\n"],
    ["an ordered list starting at 3", "3. three\n4. four\n"],
    ["a task list", "- [ ] todo\n- [x] done\n"],
    ["a loose list", "- one\n\n- two\n"],
    ["a blockquote", "> quoted\n>\n> more\n"],
    ["a fenced code block", "```python\nprint(1)\n```\n"],
    ["a code block holding a fence", "````md\n```\nx\n```\n````\n"],
    ["a rule", "---\n"],
    ["a table with alignments", "| a | b | c |\n| :--- | :---: | ---: |\n| 1 | 2 | 3 |\n"],
    ["a math block", "$$\nE = mc^2\n$$\n"],
    ["inline math", "Energy $E = mc^2$ here.\n"],
    ["a warning alert in capitals", "> [!WARNING]\n> Careful.\n"],
    ["an image", '![alt text](figures/a.png "Figure")\n'],
    ["a sized image", '<img src="a.png" alt="A" width="300">\n'],
    ["a linked image", "[![logo](logo.png)](https://example.com)\n"],
    ["a hard break", "line one  \nline two\n"],
    ["raw HTML block", '<div align="center">\n  <b>hi</b>\n</div>\n'],
    ["an HTML comment", "<!-- keep me -->\n"],
    ["inline HTML", "Press <kbd>Ctrl</kbd> now.\n"],
    ["a link-reference definition and its use", "See [the site][site].\n\n[site]: https://example.com\n"],
    ["a footnote", "Claim.[^1]\n\n[^1]: Source.\n"],
    ["an autolink", "Go to <https://example.com> or https://example.org.\n"],
    ["an unknown entity", "&copy; 2024\n"],
    [
      "a definition list",
      '<dl>\n<dt><strong>Term</strong></dt>\n<dd>A <a href="https://x.org">linked</a> description</dd>\n</dl>\n',
    ],
    ["nested content under a wide ordered marker", "10. ten\n\n    continued\n"],
  ])("%s", (_name, md) => {
    expect(roundTrip(md)).toBe(md);
  });
});

describe("Markdown written in its normal form", () => {
  it.each([
    ["an alert type in lower case is written in capitals", "> [!warning]\n> Careful.\n", "> [!WARNING]\n> Careful.\n"],
    ["an empty alert gets one empty paragraph", "> [!TIP]\n", "> [!TIP]\n"],
    ["blanks between > and the alert's type", ">   [!note]  \n> Mind this.\n", "> [!NOTE]\n> Mind this.\n"],
    ["a setext heading becomes ATX", "Title\n=====\n", "# Title\n"],
    ["a star list becomes a dash list", "* a\n* b\n", "- a\n- b\n"],
    ["an ordered list is renumbered from its start", "3. a\n3. b\n", "3. a\n4. b\n"],
    ["a math block on one line", "$$ x^2 $$\n", "$$\nx^2\n$$\n"],
    ["an empty document", "", ""],
    ["CRLF line ends; a soft line break becomes a blank", "a\r\nb\r\n", "a b\n"],
  ])("%s", (_name, md, expected) => {
    expect(roundTrip(md)).toBe(expected);
  });
});

function find(node: DocNode, type: string): DocNode | undefined {
  if (node.type === type) return node;
  for (const c of node.content ?? []) {
    const f = find(c, type);
    if (f) return f;
  }
  return undefined;
}

describe("reading Markdown", () => {
  it("a quoted [!warning] line and a quoted text line read as a warning alert with one paragraph", () => {
    const alert = find(parseMarkdown("> [!warning]\n> Be careful.\n"), "alert")!;
    expect(alert.attrs).toEqual({ type: "warning" });
    expect(alert.content).toEqual([{ type: "paragraph", content: [{ type: "text", text: "Be careful." }] }]);
  });

  it("an alert of an unknown type stays a plain blockquote", () => {
    const md = "> [!FOO]\n> text\n";
    expect(parseMarkdown(md).content![0].type).toBe("blockquote");
    expect(roundTrip(md)).toBe("> \\[!FOO\\] text\n");
    const read = readMarkdown(md);
    expect(serializeMarkdown(read.doc, read.sources)).toBe(md);
  });

  it.each([
    ["two prices stay text", "It costs $5 or $6.", false],
    ["a dollar sign followed by a blank opens nothing", "a $ b$ c", false],
    ["a closing dollar before a digit closes nothing", "$x$1", false],
    ["a formula", "so $x^2$ and", true],
  ])("inline math: %s", (_name, md, isMath) => {
    expect(Boolean(find(parseMarkdown(md), "mathInline"))).toBe(isMath);
    if (!isMath) expect(roundTrip(md)).toMatch(/\\\$/);
  });

  it("prices survive a round trip as the same text", () => {
    const doc = parseMarkdown(roundTrip("It costs $5 or $6."));
    expect(doc.content![0].content).toEqual([{ type: "text", text: "It costs $5 or $6." }]);
  });

  it("a paragraph holding only an image is a block image; inside a list item it stays inline", () => {
    expect(parseMarkdown("![a](b.png)").content![0]).toMatchObject({
      type: "image",
      attrs: { src: "b.png", alt: "a", align: "start" },
    });
    const item = find(parseMarkdown("- ![a](b.png)"), "listItem")!;
    expect(JSON.stringify(item)).toContain("image");
  });

  it("an image with a width of 300 is written as an img element with width 300", () => {
    const doc: DocNode = {
      type: "doc",
      content: [
        {
          type: "image",
          attrs: { src: "a&b.png", alt: 'say "hi"', title: null, href: null, width: 300, height: null },
        },
      ],
    };
    expect(serializeMarkdown(doc)).toBe('<img src="a&amp;b.png" alt="say &quot;hi&quot;" width="300">\n');
  });

  it("an ordered list starting at 3 keeps its start", () => {
    expect(parseMarkdown("3. a\n4. b").content![0]).toMatchObject({ type: "orderedList", attrs: { start: 3 } });
  });

  it("a definition list with two terms keeps its bold and link marks", () => {
    const md =
      '<dl>\n<dt><b>One</b></dt>\n<dd>first <a href="https://a.org" title="A">site</a></dd>\n<dt>Two</dt>\n<dd><em>second</em></dd>\n</dl>\n';
    const dl = parseMarkdown(md).content![0];
    expect(dl.type).toBe("definitionList");
    expect(dl.content!.map((c) => c.type)).toEqual([
      "definitionTerm",
      "definitionDescription",
      "definitionTerm",
      "definitionDescription",
    ]);
    expect(dl.content![0].content![0]).toEqual({ type: "text", text: "One", marks: [{ type: "bold" }] });
    const again = roundTrip(md);
    expect(again).toBe(
      '<dl>\n<dt><strong>One</strong></dt>\n<dd>first <a href="https://a.org" title="A">site</a></dd>\n<dt>Two</dt>\n<dd><em>second</em></dd>\n</dl>\n',
    );
    expect(roundTrip(again)).toBe(again);
  });

  it("a definition list without a term and description pair stays raw HTML", () => {
    const md = "<dl>\n<dd>orphan</dd>\n</dl>\n";
    expect(parseMarkdown(md).content![0].type).toBe("rawBlock");
    expect(roundTrip(md)).toBe(md);
  });

  it("a description's lists and paragraphs are read as blocks", () => {
    const dd = find(
      parseMarkdown("<dl>\n<dt>T</dt>\n<dd>one\nline<ul><li>x</li><li>y</li></ul></dd>\n</dl>"),
      "definitionDescription",
    )!;
    expect(dd.content!.map((c) => c.type)).toEqual(["paragraph", "bulletList"]);
    expect(dd.content![0].content).toEqual([{ type: "text", text: "one line" }]);
  });

  it("an empty document is one empty paragraph", () => {
    expect(parseMarkdown("")).toEqual({ type: "doc", content: [{ type: "paragraph" }] });
  });

  it("the zero-width space after an inline formula is not written", () => {
    const doc: DocNode = {
      type: "doc",
      content: [
        {
          type: "paragraph",
          content: [
            { type: "mathInline", attrs: { src: "x" } },
            { type: "text", text: " \u200b after" },
          ],
        },
      ],
    };
    expect(serializeMarkdown(doc)).toBe("$x$  after\n");
  });

  it("C++ is not underline", () => {
    expect(find(parseMarkdown("Use C++ or C++17."), "paragraph")!.content).toEqual([
      { type: "text", text: "Use C++ or C++17." },
    ]);
  });

  it("text with Markdown characters survives edits as the same text", () => {
    const doc: DocNode = {
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "# not a heading *nor* [a](link) 1. x &amp; <b>" }] },
      ],
    };
    expect(parseMarkdown(serializeMarkdown(doc))).toEqual(doc);
  });

  it("a long document round-trips", () => {
    const md = Array.from({ length: 1000 }, (_, i) => `Paragraph ${i} with **bold** and $x_${i}$.`).join("\n\n");
    const doc = parseMarkdown(md);
    expect(doc.content).toHaveLength(1000);
    expect(serializeMarkdown(doc)).toBe(md + "\n");
  });
});

describe("unchanged blocks are written as they were read", () => {
  const source =
    "Title\n=====\n\n* star item\n* another\n\n\n\nA paragraph with &copy; and a_b.\n\n| a |b|\n|-|-|\n|1|2|\n";
  const edits: Array<[string, (doc: DocNode) => void, string]> = [
    ["nothing edited: the same text", () => {}, source],
    [
      "one paragraph edited: its neighbours keep their text and the gaps between them",
      (doc) => (doc.content![2] = { type: "paragraph", content: [{ type: "text", text: "New text." }] }),
      "Title\n=====\n\n* star item\n* another\n\nNew text.\n\n| a |b|\n|-|-|\n|1|2|\n",
    ],
    [
      "a block removed",
      (doc) => doc.content!.splice(1, 1),
      "Title\n=====\n\nA paragraph with &copy; and a_b.\n\n| a |b|\n|-|-|\n|1|2|\n",
    ],
    [
      "blocks swapped keep their own text",
      (doc) => doc.content!.reverse(),
      "| a |b|\n|-|-|\n|1|2|\n\nA paragraph with &copy; and a_b.\n\n* star item\n* another\n\nTitle\n=====\n",
    ],
  ];
  it.each(edits)("%s", (_name, edit, expected) => {
    const read = readMarkdown(source);
    const doc = structuredClone(read.doc);
    edit(doc);
    expect(serializeMarkdown(doc, read.sources)).toBe(expected);
  });

  it("a file with CRLF line ends keeps them, edited or not", () => {
    const md = "# T\r\n\r\nOne\r\ntwo\r\n\r\n* a\r\n";
    const read = readMarkdown(md);
    expect(serializeMarkdown(read.doc, read.sources)).toBe(md);
    const doc = structuredClone(read.doc);
    doc.content![1] = { type: "paragraph", content: [{ type: "text", text: "New" }] };
    expect(serializeMarkdown(doc, read.sources)).toBe("# T\r\n\r\nNew\r\n\r\n* a\r\n");
  });

  it.each([
    ["mixed LF and CRLF", "a\n\nb\r\n\nc\n"],
    ["a lone CR", "x\ry\n"],
    ["CRLF inside a list, LF around it", "# T\n\n* a\r\n* b\r\n\nend\n"],
  ])("a file with %s saved without an edit is written byte for byte", (_name, text) => {
    const type = fileTypeForKind("markdown")!;
    const read = type.parse(text);
    expect(type.serialize(read.model, read.meta)).toBe(text);
    // What the editor of a Markdown tab hands over on a save.
    const loaded = loadMarkdown(getSchema(markdownExtensions({ documentPath: () => null })), read.meta as ReadMarkdown);
    expect(writeMarkdown(loaded.doc, loaded.sources)).toBe(text);
  });

  it("two equal blocks read from different text each keep their own", () => {
    const read = readMarkdown("* a\n\n---\n\n- a\n");
    const doc = structuredClone(read.doc);
    doc.content!.splice(1, 1);
    expect(serializeMarkdown(doc, read.sources)).toBe("* a\n\n- a\n");
  });
});

describe("edited blocks are saved as what the user sees", () => {
  const schema = getSchema(markdownExtensions({ documentPath: () => null }));
  /** Reads a file as the editor does, edits its document, and returns the bytes a save writes. */
  const save = (md: string, edit: (doc: DocNode) => void) => {
    const loaded = loadMarkdown(schema, md);
    const doc = structuredClone(loaded.doc) as DocNode;
    edit(doc);
    return writeMarkdown(doc as never, loaded.sources);
  };
  const firstText = (node: DocNode): DocNode => (node.type === "text" ? node : firstText(node.content![0]));
  const lastCell = (doc: DocNode) => doc.content![0].content!.at(-1)!.content!.at(-1)!;

  it.each<[string, string, (doc: DocNode) => void, string]>([
    [
      "ticking the first box of a loose task list",
      "- [ ] buy milk\n\n- [x] call mum\n",
      (doc) => (doc.content![0].content![0].attrs!.checked = true),
      "- [x] buy milk\n\n- [x] call mum\n",
    ],
    [
      "editing the text of a loose task item",
      "- [x] a\n\n  more\n- [ ] b\n",
      (doc) => (firstText(doc).text += "!"),
      "- [x] a!\n\n  more\n\n- [ ] b\n",
    ],
    [
      "editing a table row whose cell holds an escaped pipe",
      "| cmd | meaning |\n| --- | --- |\n| a \\| b | or |\n",
      (doc) => (firstText(lastCell(doc)).text += "!"),
      "| cmd | meaning |\n| --- | --- |\n| a \\| b | or! |\n",
    ],
  ])("%s", (_name, md, edit, expected) => {
    const saved = save(md, edit);
    expect(saved).toBe(expected);
    // Saving again without an edit changes nothing more.
    expect(save(saved, () => {})).toBe(saved);
  });

  it.each([
    ["a pipe in text", [{ type: "text", text: "a|b" }], "| h |\n| --- |\n| a\\|b |\n"],
    ["a pipe in code", [{ type: "text", text: "a|b", marks: [{ type: "code" }] }], "| h |\n| --- |\n| `a\\|b` |\n"],
    ["a backslash before a pipe", [{ type: "text", text: "a\\|b" }], "| h |\n| --- |\n| a\\\\\\|b |\n"],
  ])("a table cell holding %s keeps its text", (_name, content, expected) => {
    const cell = (type: string, c: DocNode[]) => ({ type, content: [{ type: "paragraph", content: c }] });
    const doc: DocNode = {
      type: "doc",
      content: [
        {
          type: "table",
          content: [
            { type: "tableRow", content: [cell("tableHeader", [{ type: "text", text: "h" }])] },
            { type: "tableRow", content: [cell("tableCell", content as DocNode[])] },
          ],
        },
      ],
    };
    const md = serializeMarkdown(doc);
    expect(md).toBe(expected);
    const row = parseMarkdown(md).content![0].content![1];
    expect(row.content).toHaveLength(1);
    expect(row.content![0].content![0].content).toEqual(content);
  });

  it.each([
    ["Issue #", "## Issue \\#\n"],
    ["C ##", "## C \\##\n"],
    ["#", "## \\#\n"],
    ["C# and F#", "## C# and F#\n"],
    ["a#b", "## a#b\n"],
  ])("a heading whose text is %j keeps its closing hashes", (text, expected) => {
    const doc: DocNode = {
      type: "doc",
      content: [{ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text }] }],
    };
    const md = serializeMarkdown(doc);
    expect(md).toBe(expected);
    expect(parseMarkdown(md).content![0].content).toEqual([{ type: "text", text }]);
  });
});
