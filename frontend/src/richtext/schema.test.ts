import { describe, expect, it } from "vitest";
import { getSchema } from "@tiptap/core";
import { markdownExtensions } from "./extensions";
import { loadMarkdown, writeMarkdown } from "./document";
import { cssLength, resolveLocalTarget, normalizePath, imageDisplayUrl } from "./resolve";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));

// Markdown that the editor's schema must hold without losing or changing anything.
const SAMPLES: Array<[string, string]> = [
  ["marks", 'Hello **bold** *italic* ~~strike~~ ++under++ `code` <sub>2</sub> [link](https://a.org "T").\n'],
  ["headings of every level", "# 1\n\n## 2\n\n###### 6\n"],
  ["nested lists", "- a\n  - b\n    1. c\n- d\n"],
  ["a task list", "- [ ] todo\n- [x] done\n"],
  ["an ordered list from 3", "3. a\n4. b\n"],
  ["a table", "| a | b |\n| :--- | ---: |\n| 1 | 2 |\n"],
  ["an image in a list item", "- ![a](b.png)\n"],
  ["a block image", '![a](b.png "t")\n'],
  ["a linked image", "[![a](b.png)](https://x.org)\n"],
  ["a sized image", '<img src="a.png" alt="A" width="300">\n'],
  ["math", "$$\nE = mc^2\n$$\n\nInline $x^2$.\n"],
  ["an empty math block between paragraphs", "Before.\n\n$$\n\n$$\n\nAfter.\n"],
  ["an alert", "> [!TIP]\n> Hint.\n"],
  ["an empty alert", "> [!NOTE]\n"],
  ["a definition list", "<dl>\n<dt>T</dt>\n<dd>D <strong>b</strong></dd>\n</dl>\n"],
  ["raw HTML and comments", '<div align="center">\n<b>x</b>\n</div>\n\nText <kbd>K</kbd> <!-- c -->\n'],
  ["footnotes and references", "A[^1] and [r][x].\n\n[^1]: Note.\n\n[x]: https://x.org\n"],
  ["a code block", "```python\nprint(1)\n```\n"],
  ["a hard break and a rule", "a  \nb\n\n---\n"],
  ["an empty document", ""],
  ["code inside other marks", "**`x`** [`y`](https://a.b) *`z`* ~~`w`~~\n"],
  ["code spans holding backticks", "`` `tick` `` and ``` a``b ```\n"],
  [
    "a collapsible section",
    "<details>\n<summary>More <strong>here</strong></summary>\n\nHidden *text*.\n\n</details>\n",
  ],
  ["a TeX environment", "\\begin{align}\na &= b \\\\\nc &= d\n\\end{align}\n"],
  ["a formula over two lines", "Where $a +\nb$ holds.\n"],
  ["a footnote over two lines", "Text[^n].\n\n[^n]: First\n    second.\n"],
];

describe("the editor's schema holds Markdown documents", () => {
  it.each(SAMPLES)("%s is written back unchanged after loading", (_name, md) => {
    const loaded = loadMarkdown(schema, md);
    expect(writeMarkdown(loaded.doc, loaded.sources)).toBe(md);
  });

  it.each(SAMPLES)("%s in its normal form reads back to the same document", (_name, md) => {
    const loaded = loadMarkdown(schema, md);
    const normal = writeMarkdown(loaded.doc, null);
    expect(loadMarkdown(schema, normal).doc).toEqual(loaded.doc);
  });

  it.each([
    ["a collapsible section", "<details>\n<summary>S</summary>\n\nBody\n\n</details>\n", "details"],
    ["a TeX environment", "\\begin{equation}\nx = 1\n\\end{equation}\n", "mathBlockView"],
    ["an empty math block", "$$\n\n$$\n", "mathBlockView"],
    ["an indented code block", "    x = 1\n", "codeBlock"],
  ])("%s reads as its own kind", (_name, md, kind) => {
    expect(loadMarkdown(schema, md).doc.content![0].type).toBe(kind);
  });

  it("an edited block is written in its normal form while its neighbours keep their text", () => {
    const md = "Intro *one*\n\n* star\n\n<!-- c -->\n";
    const loaded = loadMarkdown(schema, md);
    const doc = structuredClone(loaded.doc);
    doc.content![0] = { type: "paragraph", content: [{ type: "text", text: "Changed _x_" }] };
    expect(writeMarkdown(doc, loaded.sources)).toBe("Changed \\_x\\_\n\n* star\n\n<!-- c -->\n");
  });
});

describe("text styles of pasted HTML", () => {
  it("the schema holds colour, background, font family, size and line height on text", () => {
    const style = {
      color: "#ff0000",
      backgroundColor: "yellow",
      fontFamily: "serif",
      fontSize: "20px",
      lineHeight: "2",
    };
    const doc = {
      type: "doc",
      content: [
        {
          type: "paragraph",
          content: [
            { type: "text", text: "red", marks: [{ type: "textStyle", attrs: style }] },
            { type: "text", text: " plain" },
          ],
        },
      ],
    };
    expect(schema.nodeFromJSON(doc).firstChild!.firstChild!.marks[0].attrs).toEqual(style);
  });

  const text = (t: string, ...marks: Array<string | { type: string; attrs: object }>) => ({
    type: "text",
    text: t,
    marks: marks.map((m) => (typeof m === "string" ? { type: m } : m)),
  });
  const red = { type: "textStyle", attrs: { color: "red" } };
  it.each<[string, object[], string]>([
    ["a styled span is written as its text", [text("red", red), text(" plain")], "red plain\n"],
    ["a styled span inside other marks keeps them", [text("red", red), text(" bold", red, "bold")], "red **bold**\n"],
    ["blanks at the start of a bold run go before it", [text("a"), text(" b", "bold")], "a **b**\n"],
    ["blanks at the end of an italic run go after it", [text("a ", "italic"), text("b")], "*a* b\n"],
    ["blanks inside a run that goes on stay inside", [text("a ", "bold"), text("b", "bold", "italic")], "**a *b***\n"],
  ])("%s", (_name, content, md) => {
    expect(writeMarkdown({ type: "doc", content: [{ type: "paragraph", content }] } as never, null)).toBe(md);
  });
});

describe("image sources and link targets", () => {
  it.each([
    [
      "a relative path joins the document's folder",
      "figures/a.png",
      "/home/u/notes/x.md",
      "/home/u/notes/figures/a.png",
    ],
    ["dot segments are dropped and .. removes its parent", "./img/../b c.png", "/d/doc.md", "/d/b c.png"],
    ["percent escapes are decoded", "my%20pic.png", "/d/doc.md", "/d/my pic.png"],
    ["a malformed escape is kept", "a%zz.png", "/d/doc.md", "/d/a%zz.png"],
    ["an absolute path is normalised", "/x//y/./z.png", "/d/doc.md", "/x/y/z.png"],
    ["backslashes are separators", "sub\\a.png", "/d/doc.md", "/d/sub/a.png"],
  ])("%s", (_name, target, doc, path) => {
    expect(resolveLocalTarget(target, doc)?.path).toBe(path);
  });

  it.each(["https://example.com/a.png", "data:image/png;base64,xx", "#top", "", "mailto:a@b.c"])(
    "%s is used unchanged",
    (target) => {
      expect(resolveLocalTarget(target, "/d/doc.md")).toBeNull();
      expect(imageDisplayUrl(target, null, "/d/doc.md")).toBe(target);
    },
  );

  it("a query or fragment is kept after the asset address", () => {
    expect(imageDisplayUrl("a.svg#icon", null, "/d/doc.md")).toBe(
      "asset://localhost/" + encodeURIComponent("/d/a.svg") + "#icon",
    );
  });

  it("displaySrc wins over src", () => {
    expect(imageDisplayUrl("a.png", "blob:x", "/d/doc.md")).toBe("blob:x");
  });

  it("a relative path keeps leading ..", () => {
    expect(normalizePath("../../a/./b")).toBe("../../a/b");
  });

  it.each([
    [300, "300px"],
    ["300", "300px"],
    ["12.5", "12.5px"],
    ["50%", "50%"],
    ["", null],
    [null, null],
  ])("size %s shows as %s", (value, css) => {
    expect(cssLength(value)).toBe(css);
  });
});
