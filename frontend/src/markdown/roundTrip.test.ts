/**
 * A block the user edits is written in its normal form, not as it was read: that form, read again,
 * must give the document the user saw. Each case reads Markdown as the editor does, writes the
 * document as an edited block, checks the bytes, and reads them back.
 */
import { describe, expect, it } from "vitest";
import katex from "katex";
import { getSchema } from "@tiptap/core";
import { markdownExtensions } from "../richtext/extensions";
import { loadMarkdown, writeMarkdown } from "../richtext/document";
import type { DocNode } from "./nodes";
import { decodeEntities } from "./html";
import type { MarkdownCell } from "../notebook/model";
import { parseNotebook } from "../notebook/format/parse";
import { serializeNotebook } from "../notebook/format/serialize";
import { cellMarkdown, editedMarkdownCell } from "../notebook/format/markdownCell";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));

/** The document as the editor holds it, with unset attributes left out so that cases read short. */
function shown(node: DocNode): DocNode {
  const out: DocNode = { type: node.type };
  const attrs = Object.entries(node.attrs ?? {}).filter(([, v]) => v !== null);
  if (attrs.length) out.attrs = Object.fromEntries(attrs);
  if (node.text !== undefined) out.text = node.text;
  if (node.marks?.length) out.marks = node.marks.map((m) => shown(m as DocNode) as never);
  if (node.content?.length) out.content = node.content.map(shown);
  return out;
}

const load = (md: string) => loadMarkdown(schema, md).doc;
/** What a save writes for the document once the user has edited every block. */
const save = (doc: DocNode) => writeMarkdown(doc, null);

type Case = [name: string, markdown: string, blocks: DocNode[], written: string];

function roundTrips(cases: Case[]) {
  it.each(cases)("%s", (_name, md, blocks, written) => {
    const doc = load(md);
    expect(shown(doc).content).toEqual(blocks);
    expect(save(doc)).toBe(written);
    expect(shown(load(written))).toEqual(shown(doc));
  });
}

const p = (...content: DocNode[]): DocNode => ({ type: "paragraph", content });
const t = (text: string, ...marks: string[]): DocNode =>
  marks.length ? { type: "text", text, marks: marks.map((type) => ({ type })) } : { type: "text", text };

describe("a linked image keeps its alt text", () => {
  roundTrips([
    [
      "a block image whose alt holds a closing bracket",
      "[![a\\]b](x.png)](https://e.org)",
      [{ type: "image", attrs: { src: "x.png", alt: "a]b", href: "https://e.org", align: "start" } }],
      "[![a&#93;b](x.png)](https://e.org)\n",
    ],
    [
      "an inline image whose alt holds both brackets",
      'see [![\\[a\\] b\\]](x.png "T")](https://e.org) here',
      [
        p(
          t("see "),
          {
            type: "imageInline",
            attrs: { src: "x.png", alt: "[a] b]", title: "T", href: "https://e.org" },
          },
          t(" here"),
        ),
      ],
      'see [![&#91;a&#93; b&#93;](x.png "T")](https://e.org) here\n',
    ],
  ]);
});

describe("an image keeps the alt text the user gave it", () => {
  it.each([
    ["a]b", "![a\\]b](x.png)", "[![a&#93;b](x.png)](https://e.org)"],
    ["[a", "![\\[a](x.png)", "[![&#91;a](x.png)](https://e.org)"],
    ["a*b_c_", "![a\\*b\\_c\\_](x.png)", "[![a\\*b\\_c\\_](x.png)](https://e.org)"],
    ["a\\b &amp; <c>", "![a\\\\b \\&amp; \\<c\\>](x.png)", "[![a\\\\b \\&amp; \\<c\\>](x.png)](https://e.org)"],
    ["&#91;", "![\\&#91;](x.png)", "[![\\&#91;](x.png)](https://e.org)"],
  ])("%j, with and without a link", (alt, plain, linked) => {
    for (const [href, written] of [
      [null, plain],
      ["https://e.org", linked],
    ]) {
      const image: DocNode = { type: "imageInline", attrs: { src: "x.png", alt, href } };
      const doc = load("x");
      doc.content![0].content = [t("see "), image];
      expect(save(doc)).toBe(`see ${written}\n`);
      // Saved again after reopening, the text does not grow.
      expect(save(load(save(doc)))).toBe(save(doc));
      expect(shown(load(save(doc)))).toEqual({ type: "doc", content: [p(t("see "), shown(image))] });
    }
  });
});

describe("a hard break keeps its place", () => {
  const br: DocNode = { type: "hardBreak" };
  roundTrips([
    ["between two lines", "one  \ntwo", [p(t("one"), br, t("two"))], "one  \ntwo\n"],
    ["ending a paragraph", "one<br>", [p(t("one"), br)], "one<br>\n"],
    [
      "ending a bold paragraph",
      "**one**<br/>\n\nnext",
      [p(t("one", "bold"), br), p(t("next"))],
      "**one**<br>\n\nnext\n",
    ],
    ["two in a row", "one<br>  \ntwo", [p(t("one"), br, br, t("two"))], "one<br>  \ntwo\n"],
    ["before a line end that follows it", "one<br>\ntwo", [p(t("one"), br, t("two"))], "one  \ntwo\n"],
    [
      "ending an item of a tight list",
      "- one<br>\n- two",
      [
        {
          type: "bulletList",
          attrs: { tight: true },
          content: [
            { type: "listItem", content: [p(t("one"), br)] },
            { type: "listItem", content: [p(t("two"))] },
          ],
        },
      ],
      "- one<br>\n- two\n",
    ],
    [
      "in a heading",
      "## one<br>two",
      [{ type: "heading", attrs: { level: 2 }, content: [t("one"), br, t("two")] }],
      "## one<br>two\n",
    ],
    [
      "in a table cell",
      "| h |\n| --- |\n| a<br>b |",
      [
        {
          type: "table",
          content: [
            {
              type: "tableRow",
              content: [{ type: "tableHeader", attrs: { colspan: 1, rowspan: 1 }, content: [p(t("h"))] }],
            },
            {
              type: "tableRow",
              content: [{ type: "tableCell", attrs: { colspan: 1, rowspan: 1 }, content: [p(t("a"), br, t("b"))] }],
            },
          ],
        },
      ],
      "| h |\n| --- |\n| a<br>b |\n",
    ],
  ]);

  it("a break the user ends a paragraph with is saved where it reads back", () => {
    const doc = load("one");
    doc.content![0].content!.push({ type: "hardBreak" });
    expect(save(doc)).toBe("one<br>\n");
    expect(shown(load(save(doc)))).toEqual({ type: "doc", content: [p(t("one"), br)] });
  });
});

describe("an item of a tight list keeps its blocks apart", () => {
  const list = (tight: boolean, ...items: DocNode[][]): DocNode => ({
    type: "bulletList",
    attrs: { tight },
    content: items.map((content) => ({ type: "listItem", content })),
  });
  const tightList = (...items: DocNode[][]) => list(true, ...items);
  /** Cases of an item the user gave a second block by pressing Enter twice inside it. */
  it.each<[string, DocNode[], string, boolean]>([
    ["two paragraphs", [p(t("a")), p(t("b"))], "- a\n\n  b\n\n- c\n", false],
    [
      "a paragraph after a nested list",
      [p(t("a")), tightList([p(t("n"))]), p(t("b"))],
      "- a\n\n  - n\n\n  b\n\n- c\n",
      false,
    ],
    [
      "a paragraph after a quote",
      [p(t("a")), { type: "blockquote", content: [p(t("q"))] }, p(t("b"))],
      "- a\n\n  > q\n\n  b\n\n- c\n",
      false,
    ],
    ["a nested list", [p(t("a")), tightList([p(t("n"))])], "- a\n  - n\n- c\n", true],
    [
      "a nested list whose first item is empty",
      [p(t("a")), tightList([p()], [p(t("n"))])],
      "- a\n\n  -\n  - n\n\n- c\n",
      false,
    ],
    [
      "a nested ordered list from 3",
      [
        p(t("a")),
        {
          type: "orderedList",
          attrs: { start: 3, tight: true },
          content: [{ type: "listItem", content: [p(t("n"))] }],
        },
      ],
      "- a\n\n  3. n\n\n- c\n",
      false,
    ],
    [
      "a code block, then a paragraph",
      [p(t("a")), { type: "codeBlock", attrs: { language: "py" }, content: [t("x = 1")] }, p(t("b"))],
      "- a\n  ```py\n  x = 1\n  ```\n  b\n- c\n",
      true,
    ],
  ])("%s", (_name, item, written, staysTight) => {
    const doc: DocNode = { type: "doc", content: [tightList(item, [p(t("c"))])] };
    const held = schema.nodeFromJSON(doc).toJSON() as DocNode;
    expect(save(held)).toBe(written);
    expect(shown(load(written))).toEqual(shown({ type: "doc", content: [list(staysTight, item, [p(t("c"))])] }));
  });
});

describe("a task list keeps its boxes", () => {
  const task = (checked: boolean, ...content: DocNode[]): DocNode => ({
    type: "taskItem",
    attrs: { checked },
    content,
  });
  const item = (content: DocNode[]): DocNode => ({ type: "listItem", content });
  const tasks = (...items: DocNode[]): DocNode => ({ type: "taskList", attrs: { tight: true }, content: items });

  it.each<[string, DocNode, string]>([
    ["a new empty item after a ticked one", tasks(task(true, p(t("done"))), task(false, p())), "- [x] done\n- [ ]\n"],
    ["a list of one empty ticked item", tasks(task(true, p())), "- [x]\n"],
    ["an empty item first", tasks(task(false, p()), task(true, p(t("b")))), "- [ ]\n- [x] b\n"],
  ])("%s", (_name, list, written) => {
    const doc = schema.nodeFromJSON({ type: "doc", content: [list] }).toJSON() as DocNode;
    expect(save(doc)).toBe(written);
    expect(shown(load(written))).toEqual(shown(doc));
  });

  it("keeps the box of an item in a list that is not a task list as text", () => {
    const doc = load("- [x] a\n- b\n");
    expect(shown(doc).content).toEqual([
      { type: "bulletList", attrs: { tight: true }, content: [[p(t("[x] a"))], [p(t("b"))]].map(item) },
    ]);
    expect(save(doc)).toBe("- \\[x\\] a\n- b\n");
    expect(shown(load("- [x] a\n\n- b\n")).content![0].content![0]).toEqual(item([p(t("[x] a"))]));
  });
});

describe("a sized image keeps its link", () => {
  const sized = { src: "a.png", alt: "A", width: "300", href: "https://e.org" };
  roundTrips([
    [
      "as a block",
      '<a href="https://e.org"><img src="a.png" alt="A" width="300"></a>',
      [{ type: "image", attrs: { ...sized, align: "start" } }],
      '<a href="https://e.org"><img src="a.png" alt="A" width="300"></a>\n',
    ],
    [
      "inside a line of text",
      'see <a href="https://e.org"><img src="a.png" alt="A" width="300"></a> here',
      [p(t("see "), { type: "imageInline", attrs: sized }, t(" here"))],
      'see <a href="https://e.org"><img src="a.png" alt="A" width="300"></a> here\n',
    ],
    [
      "sized by height, in a list item",
      '- <a href="https://e.org"><img src="a.png" height="20"></a>',
      [
        {
          type: "bulletList",
          attrs: { tight: true },
          content: [
            {
              type: "listItem",
              content: [p({ type: "imageInline", attrs: { src: "a.png", height: "20", href: "https://e.org" } })],
            },
          ],
        },
      ],
      '- <a href="https://e.org"><img src="a.png" height="20"></a>\n',
    ],
  ]);

  it("an element holding more than the image stays HTML", () => {
    const md = '<a href="https://e.org"><img src="a.png" width="3"> logo</a> x';
    expect(shown(load(md)).content![0].content![0].type).toBe("rawInline");
    expect(save(load(md))).toBe(md + "\n");
  });
});

describe("a web address typed as text", () => {
  /** What the reopened document shows for the address: the link's target and its text. */
  const shownLink = (md: string) => {
    const atom = load(md).content![0].content!.find((n) => n.type === "rawInline")!;
    const [, href, text] = /^<a href="([^"]*)">([^<]*)<\/a>$/.exec(String(atom.attrs!.html))!;
    return [decodeEntities(href), decodeEntities(text)];
  };

  it.each([
    ["https://en.wikipedia.org/wiki/Snake_case", "https://en.wikipedia.org/wiki/Snake\\_case"],
    ["www.e.org/a*b*c", "www.e.org/a\\*b\\*c"],
    ["https://e.org/~me/#x[1]", "https://e.org/\\~me/#x\\[1\\]"],
  ])("%s links to itself once saved and reopened", (address, written) => {
    const saved = save(schema.nodeFromJSON({ type: "doc", content: [p(t("see " + address))] }).toJSON() as DocNode);
    expect(saved).toBe(`see ${written}\n`);
    const href = address.startsWith("www.") ? "http://" + address : address;
    expect(shownLink(saved)).toEqual([href, address]);
    expect(save(load(saved))).toBe(saved);
  });

  it("keeps the backslashes of an address between angle brackets, which are part of it", () => {
    expect(shownLink("<https://e.org/a\\_b>")).toEqual(["https://e.org/a\\_b", "https://e.org/a\\_b"]);
  });
});

describe("bold, italic and strike next to punctuation keep their marks", () => {
  roundTrips([
    [
      "bold quoted text before a letter",
      '<strong>"x"</strong>y',
      [p(t('"x"', "bold"), t("y"))],
      '<strong>"x"</strong>y\n',
    ],
    [
      "italic after a letter, starting with a bracket",
      "a<em>(b)</em>",
      [p(t("a"), t("(b)", "italic"))],
      "a<em>(b)</em>\n",
    ],
    [
      "bold quoted text between blanks",
      'say **"x"** now',
      [p(t("say "), t('"x"', "bold"), t(" now"))],
      'say **"x"** now\n',
    ],
    ["bold inside a word", "un**break**able", [p(t("un"), t("break", "bold"), t("able"))], "un**break**able\n"],
    ["struck quoted text before a letter", '<del>"x"</del>y', [p(t('"x"', "strike"), t("y"))], '<del>"x"</del>y\n'],
    ["struck text between words", "a ~~b~~ c", [p(t("a "), t("b", "strike"), t(" c"))], "a ~~b~~ c\n"],
    [
      "bold and italic together, ending in a full stop before a letter",
      "<strong><em>end.</em></strong>x",
      [p(t("end.", "bold", "italic"), t("x"))],
      "<strong>*end.*</strong>x\n",
    ],
    [
      "italic inside bold, only the italic next to punctuation",
      "**a<em>(b)</em>c**",
      [p(t("a", "bold"), t("(b)", "bold", "italic"), t("c", "bold"))],
      "**a<em>(b)</em>c**\n",
    ],
  ]);

  it.each<[string, DocNode[]]>([
    ["bold quoted text right after struck text", [t("a", "strike"), t('"b"', "bold")]],
    ["italic quoted text right after a tilde", [t("a~"), t('"b"', "italic")]],
    ["struck quoted text right after bold text", [t("a", "bold"), t('"b"', "strike"), t("c")]],
    ["bold and italic starting together before a quotation mark", [t("a"), t('"b"', "bold", "italic"), t("c")]],
  ])("%s reads back as the user made it", (_name, content) => {
    const doc = load("x");
    doc.content![0].content = content;
    expect(shown(load(save(doc)))).toEqual({ type: "doc", content: [p(...content)] });
  });

  it("text the user made bold up to a quotation mark reads back bold", () => {
    const doc = load('"x"y');
    doc.content![0].content = [t('"x"', "bold"), t("y")];
    const written = save(doc);
    expect(written).toBe('<strong>"x"</strong>y\n');
    expect(shown(load(written))).toEqual({ type: "doc", content: [p(t('"x"', "bold"), t("y"))] });
  });
});

describe("an inline formula stays a formula", () => {
  const math = (src: string): DocNode => ({ type: "mathInline", attrs: { src } });
  roundTrips([
    [
      "an escaped dollar in the middle",
      "cost $a\\$b$ now",
      [p(t("cost "), math("a\\$b"), t(" now"))],
      "cost $a\\$b$ now\n",
    ],
    ["an escaped dollar at each end", "$\\$5 + \\$$", [p(math("\\$5 + \\$"))], "$\\$5 + \\$$\n"],
    ["a TeX line break before the closing dollar", "$a \\\\$ b", [p(math("a \\\\"), t(" b"))], "$a \\\\$ b\n"],
    ["two prices stay text", "$5 and $6", [p(t("$5 and $6"))], "\\$5 and \\$6\n"],
  ]);

  it("a dollar sign typed bare into a formula is written as TeX's dollar sign", () => {
    const doc = load("x");
    doc.content![0].content = [math("a$b")];
    const written = save(doc);
    expect(written).toBe("$a\\$b$\n");
    expect(shown(load(written))).toEqual({ type: "doc", content: [p(math("a\\$b"))] });
  });

  it.each([
    ["ending in a lone backslash", "a\\", "$a\\ $", "a\\ "],
    ["ending in three backslashes", "a\\\\\\", "$a\\\\\\ $", "a\\\\\\ "],
    ["with blanks at its ends", " x + 1 ", "$x + 1$", "x + 1"],
  ])("a formula %s is written so that it reads back as a formula", (_name, src, written, reopened) => {
    const doc = load("x");
    doc.content![0].content = [t("see "), math(src), t(" now")];
    expect(save(doc)).toBe(`see ${written} now\n`);
    expect(shown(load(save(doc)))).toEqual({ type: "doc", content: [p(t("see "), math(reopened), t(" now"))] });
  });

  it.each<[string, DocNode[], string, DocNode[]]>([
    ["a digit", [math("x"), t("5")], "$x$&#53;\n", [math("x"), t("5")]],
    [
      "a digit after the zero-width space typing leaves",
      [t("is "), math("x"), t("\u200b5 apples")],
      "is $x$&#53; apples\n",
      [t("is "), math("x"), t("5 apples")],
    ],
    [
      "digits between formulas",
      [math("a"), t("12"), math("b"), t("3")],
      "$a$&#49;2$b$&#51;\n",
      [math("a"), t("12"), math("b"), t("3")],
    ],
    ["a bold digit", [math("x"), t("5", "bold")], "$x$**5**\n", [math("x"), t("5", "bold")]],
  ])(
    "a formula followed directly by %s reads back as the formula and the text",
    (_name, content, written, reopened) => {
      const doc = load("x");
      doc.content![0].content = content;
      expect(save(doc)).toBe(written);
      expect(shown(load(written))).toEqual({ type: "doc", content: [p(...reopened)] });
      // Saved again after reopening, the text is the same.
      expect(save(load(written))).toBe(written);
    },
  );

  it("an empty formula is left out rather than written as a math block's opening", () => {
    const doc = load("x");
    doc.content![0].content = [t("a "), math(" "), t("b")];
    expect(save(doc)).toBe("a b\n");
  });
});

describe("a math block holding a line that ends in $$ stays one block", () => {
  const block = (src: string): DocNode => ({ type: "mathBlockView", attrs: { src, displayMode: true } });
  // No form of a "$$" block can hold "$$" at a line's end: every reader ends the block there. TeX's
  // comment sign after it keeps the line inside and means nothing to the typesetter.
  it.each([
    ["a line of its own", "a\n$$\nb", "$$\na\n$$ %\nb\n$$\n"],
    ["the last line", "a\n$$", "$$\na\n$$ %\n$$\n"],
    ["the only line", "$$", "$$\n$$ %\n$$\n"],
    ["the end of a line with blanks after it", "x = \\$$  \ny", "$$\nx = \\$$   %\ny\n$$\n"],
    ["text in the middle of a line", "a $$ b\nc", "$$\na $$ b\nc\n$$\n"],
  ])("%s", (_name, src, written) => {
    const doc = load("x");
    doc.content = [block(src)];
    expect(save(doc)).toBe(written);
    const reopened = load(written);
    expect(reopened.content).toHaveLength(1);
    expect(reopened.content![0].type).toBe("mathBlockView");
    // Saved again after reopening, the text is the same.
    expect(save(reopened)).toBe(written);
  });

  it("typesets the same after reopening", () => {
    const src = "\\text{cost in $$\nor €}";
    const doc = load("x");
    doc.content = [block(src)];
    const reopened = String(load(save(doc)).content![0].attrs!.src);
    // As the editor typesets it: the MathML output would carry the source itself along.
    const typeset = (tex: string) =>
      katex.renderToString(tex, { displayMode: true, throwOnError: false, strict: "warn", output: "html" });
    expect(reopened).toBe("\\text{cost in $$ %\nor €}");
    expect(typeset(reopened)).toBe(typeset(src));
  });
});

describe("a short code typed as text stays text", () => {
  const emoji = (name: string): DocNode => ({ type: "emoji", attrs: { name } });
  it.each<[string, DocNode[], string]>([
    ["alone", [t(":smile:")], "\\:smile:\n"],
    ["between words", [t("say :tada: now")], "say \\:tada: now\n"],
    ["right after a letter", [t("a:smile:")], "a\\:smile:\n"],
    ["after a backslash", [t("\\:smile:")], "\\\\\\:smile:\n"],
    ["with a digit code", [t("score :100:!")], "score \\:100:!\n"],
    ["before bold text", [t(":smile:"), t("b", "bold")], "\\:smile:**b**\n"],
    ["next to a chosen emoji", [emoji("smile"), t(":smile:")], ":smile:\\:smile:\n"],
    ["not an emoji's code", [t("at 10:30:00 :nope:")], "at 10:30:00 :nope:\n"],
    ["followed by a letter", [t(":smile:s")], ":smile:s\n"],
    ["with an underscore", [t(":smile_cat:")], ":smile\\_cat:\n"],
  ])("%s", (_name, content, written) => {
    const doc = load("x");
    doc.content![0].content = content;
    expect(save(doc)).toBe(written);
    expect(shown(load(written))).toEqual(
      shown(schema.nodeFromJSON({ type: "doc", content: [p(...content)] }).toJSON()),
    );
  });
});

describe("a definition list whose description holds several blocks stays a definition list", () => {
  const dl = (...content: DocNode[]): DocNode => ({ type: "definitionList", content });
  const term = (...content: DocNode[]): DocNode => ({ type: "definitionTerm", content });
  const description = (...content: DocNode[]): DocNode => ({ type: "definitionDescription", content });
  const items = (...texts: string[]): DocNode => ({
    type: "bulletList",
    attrs: { tight: true },
    content: texts.map((x) => ({ type: "listItem", content: [p(t(x))] })),
  });
  roundTrips([
    [
      "two paragraphs",
      "<dl>\n<dt>T</dt>\n<dd>one\n\n<strong>two</strong></dd>\n</dl>\n\nafter",
      [dl(term(t("T")), description(p(t("one")), p(t("two", "bold")))), p(t("after"))],
      "<dl>\n<dt>T</dt>\n<dd>one\n\n<strong>two</strong></dd>\n</dl>\n\nafter\n",
    ],
    [
      "a paragraph and a list, then a second term",
      "<dl>\n<dt>A</dt>\n<dd>one\n\n<ul><li>x</li><li>y</li></ul></dd>\n<dt>B</dt>\n<dd>two</dd>\n</dl>",
      [dl(term(t("A")), description(p(t("one")), items("x", "y")), term(t("B")), description(p(t("two"))))],
      "<dl>\n<dt>A</dt>\n<dd>one\n\n<ul><li>x</li><li>y</li></ul></dd>\n<dt>B</dt>\n<dd>two</dd>\n</dl>\n",
    ],
  ]);

  it("HTML with blank lines that is no definition list stays as written", () => {
    const md = "<dl>\n<dd>orphan</dd>\n\n</dl>\n";
    expect(save(load(md))).toBe(md);
    expect(shown(load(md)).content!.map((b) => b.type)).not.toContain("definitionList");
  });
});

describe("a notebook's Markdown cell edited in rich text, saved and reopened", () => {
  const notebook = (source: string) =>
    JSON.stringify({
      cells: [{ cell_type: "markdown", id: "c", metadata: {}, source }],
      metadata: {},
      nbformat: 4,
      nbformat_minor: 5,
    });
  const cellOf = (text: string) => {
    const parsed = parseNotebook(text);
    if (!parsed.ok) throw new Error(parsed.error);
    return { cell: parsed.model.content[0] as MarkdownCell, meta: parsed.meta };
  };
  const br: DocNode = { type: "hardBreak" };

  // The last column, where there is one, is what reopening gives instead of the blocks themselves.
  it.each<[string, DocNode[], string, DocNode[]?]>([
    [
      "a linked image whose alt holds a bracket",
      [p(t("see "), { type: "imageInline", attrs: { src: "x.png", alt: "a]b", href: "https://e.org" } })],
      "see [![a&#93;b](x.png)](https://e.org)\n",
    ],
    ["a break ending a paragraph", [p(t("one"), br)], "one<br>\n"],
    [
      "two paragraphs in an item of a tight list",
      [
        {
          type: "bulletList",
          attrs: { tight: true },
          content: [{ type: "listItem", content: [p(t("a")), p(t("b"))] }],
        },
      ],
      "- a\n\n  b\n",
      // Markdown has no tight form of it: the list comes back loose, with both paragraphs.
      [
        {
          type: "bulletList",
          attrs: { tight: false },
          content: [{ type: "listItem", content: [p(t("a")), p(t("b"))] }],
        },
      ],
    ],
    [
      "a sized, linked image in text",
      [p(t("see "), { type: "imageInline", attrs: { src: "x.png", width: "30", href: "https://e.org" } })],
      'see <a href="https://e.org"><img src="x.png" width="30"></a>\n',
    ],
    ["bold quoted text before a letter", [p(t('"x"', "bold"), t("y"))], '<strong>"x"</strong>y\n'],
    ["a formula holding a dollar sign", [p({ type: "mathInline", attrs: { src: "\\$5" } })], "$\\$5$\n"],
    [
      "a description of two paragraphs",
      [
        {
          type: "definitionList",
          content: [
            { type: "definitionTerm", content: [t("T")] },
            { type: "definitionDescription", content: [p(t("one")), p(t("two"))] },
          ],
        },
      ],
      "<dl>\n<dt>T</dt>\n<dd>one\n\ntwo</dd>\n</dl>\n",
    ],
  ])("%s", (_name, blocks, source, reopenedAs = blocks) => {
    const { cell, meta } = cellOf(notebook("Old text.\n"));
    const loaded = loadMarkdown(schema, cellMarkdown(cell));
    const doc = { ...loaded.doc, content: blocks };
    const saved = serializeNotebook(
      { content: [editedMarkdownCell(cell, writeMarkdown(doc, loaded.sources))] },
      meta,
      {},
    );
    // The bytes in the file: the source as one text or as lines, as the cell was read.
    expect([JSON.parse(saved).cells[0].source].flat().join("")).toBe(source);
    const reopened = cellOf(saved).cell;
    const expected = schema.nodeFromJSON({ ...doc, content: reopenedAs }).toJSON() as DocNode;
    expect(shown(loadMarkdown(schema, cellMarkdown(reopened)).doc)).toEqual(shown(expected));
  });
});
