import { describe, expect, it, vi } from "vitest";
import { Editor } from "@tiptap/core";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { DecorationSet } from "@tiptap/pm/view";
import { markdownExtensions } from "./extensions";
import { isEdit, loadMarkdown, writeMarkdown } from "./document";
import { loadCodeLanguages, refreshHighlighting } from "./codeHighlight";
import type { DocNode } from "../markdown/nodes";

// Node 20 has no navigator; the key bindings ask it for the platform.
if (typeof navigator === "undefined")
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "node", maxTouchPoints: 0 });

// An editor that is never mounted gives the schema and the plugins; the state runs them without a page.
const editor = new Editor({
  element: null,
  extensions: markdownExtensions({ documentPath: () => null, highlightCode: true }),
  content: { type: "doc", content: [{ type: "paragraph" }] },
});

function stateOf(md: string) {
  const loaded = loadMarkdown(editor.schema, md);
  const state = EditorState.create({
    schema: editor.schema,
    doc: editor.schema.nodeFromJSON(loaded.doc),
    plugins: editor.extensionManager.plugins,
  });
  return { state, sources: loaded.sources };
}

/** Each highlighted span of the document: its text and its classes. */
function highlights(state: EditorState): Array<[string, string]> {
  const sets = state.plugins.map((p) => p.props.decorations?.call(p, state)).filter(Boolean) as DecorationSet[];
  return sets
    .flatMap((set) => set.find())
    .map(
      (d) =>
        [
          state.doc.textBetween(d.from, d.to),
          String((d as unknown as { type: { attrs: { class?: string } } }).type.attrs.class ?? ""),
        ] as [string, string],
    )
    .filter(([, cls]) => cls.includes("hljs-"));
}

/** Every expected span is among the found ones, carrying at least the expected class. */
function expectHighlighted(found: Array<[string, string]>, expected: Array<[string, string]>) {
  for (const [text, cls] of expected)
    expect(
      found.some(([t, c]) => t === text && c.split(" ").includes(cls)),
      `${text} as ${cls}`,
    ).toBe(true);
}

const python = "Intro.\n\n```python\ndef greet(name):\n    return 'hi ' + name  # say it\n```\n\n* after\n";

describe("code blocks are highlighted with the common language set", () => {
  it("a block is plain until the language set has arrived, and highlighted after a refresh", async () => {
    const { state } = stateOf(python);
    expect(highlights(state)).toEqual([]);
    await loadCodeLanguages();
    const refresh = refreshHighlighting(state.tr);
    expect(refresh.docChanged).toBe(false);
    expectHighlighted(highlights(state.apply(refresh)), [
      ["def", "hljs-keyword"],
      ["'hi '", "hljs-string"],
    ]);
  });

  it("a refresh that changes nothing keeps the highlighting the view already drew", async () => {
    await loadCodeLanguages();
    const { state } = stateOf(python);
    const shown = state.apply(refreshHighlighting(state.tr));
    const again = shown.apply(refreshHighlighting(shown.tr));
    const drawn = (s: EditorState) => s.plugins.map((p) => p.props.decorations?.call(p, s)).filter(Boolean);
    // The same sets, not equal copies: the view compares a copy with what it drew on every update.
    drawn(again).forEach((set, i) => expect(set).toBe(drawn(shown)[i]));
  });

  it.each<[string, string, Array<[string, string]>]>([
    ["python", "```python\nimport os\n```\n", [["import", "hljs-keyword"]]],
    ["an alias", "```py\nx = 'a'\n```\n", [["'a'", "hljs-string"]]],
    [
      "a capitalised name",
      "```JavaScript\nconst n = 42;\n```\n",
      [
        ["const", "hljs-keyword"],
        ["42", "hljs-number"],
      ],
    ],
    ["shell", '```bash\necho "$HOME" # home\n```\n', [["# home", "hljs-comment"]]],
    [
      "json",
      '```json\n{"a": true}\n```\n',
      [
        ['"a"', "hljs-attr"],
        ["true", "hljs-literal"],
      ],
    ],
    ["no language", "```\ndef f(): pass\n```\n", []],
    ["a language outside the set", "```klingon\nqapla'\n```\n", []],
    ["an empty block", "```python\n```\n", []],
  ])("%s", async (_name, md, expected) => {
    await loadCodeLanguages();
    const found = highlights(stateOf(md).state);
    if (expected.length === 0) expect(found).toEqual([]);
    else expectHighlighted(found, expected);
  });
});

describe("highlighting leaves the saved Markdown alone", () => {
  it.each([
    ["a highlighted block with its neighbours", python],
    ["a tilde fence and an info string", '~~~python title="a.py"\nprint(1)\n~~~\n'],
    ["a fence longer than three", "````js\nconst s = `x`;\n````\n"],
    ["an indented code block", "    def f():\n        pass\n"],
  ])("%s is written back byte for byte", async (_name, md) => {
    await loadCodeLanguages();
    const { state, sources } = stateOf(md);
    const shown = state.apply(refreshHighlighting(state.tr));
    expect(writeMarkdown(shown.doc.toJSON() as DocNode, sources)).toBe(md);
  });

  it("typing in a highlighted block rewrites only that block and highlights the new text", async () => {
    await loadCodeLanguages();
    const { state, sources } = stateOf(python);
    let codeStart = -1;
    state.doc.descendants((node, pos) => {
      if (node.type.name === "codeBlock") codeStart = pos + 1;
      return codeStart < 0;
    });
    const typed = state.tr.setSelection(TextSelection.create(state.doc, codeStart)).insertText("import sys\n");
    const edited = state.apply(typed);
    expect(writeMarkdown(edited.doc.toJSON() as DocNode, sources)).toBe(
      "Intro.\n\n```python\nimport sys\ndef greet(name):\n    return 'hi ' + name  # say it\n```\n\n* after\n",
    );
    expectHighlighted(highlights(edited), [
      ["import", "hljs-keyword"],
      ["# say it", "hljs-comment"],
    ]);
  });
});

describe("an edit highlights again the code blocks it changed, as a full highlighting would", () => {
  const md = [
    "Intro.",
    "```python\ndef one():\n    return 1\n```",
    "Between *words*.",
    "```js\nconst two = 2;\n```",
    "```\nprint('plain')\n```",
    "* a list\n\n  ```python\n  nested = True\n  ```",
    "> ```bash\n> echo quoted\n> ```",
    "End.",
  ].join("\n\n");

  /** Every highlighted span of the document: from, to and classes. */
  const spans = (state: EditorState) =>
    state.plugins
      .flatMap((p) => (p.props.decorations?.call(p, state) as DecorationSet | undefined)?.find() ?? [])
      .map((d) => [d.from, d.to, String((d as unknown as { type: { attrs: { class?: string } } }).type.attrs.class)])
      .filter(([, , cls]) => String(cls).includes("hljs-"))
      .sort((x, y) => Number(x[0]) - Number(y[0]) || Number(x[1]) - Number(y[1]));

  /** The start of the content of the code block holding `text`, and the block's position. */
  const blockWith = (state: EditorState, text: string) => {
    let found = { pos: -1, start: -1, end: -1 };
    state.doc.descendants((node, pos) => {
      if (node.type.name === "codeBlock" && node.textContent.includes(text))
        found = { pos, start: pos + 1, end: pos + node.nodeSize - 1 };
      return found.pos < 0;
    });
    return found;
  };
  const textPos = (state: EditorState, text: string) => {
    let at = -1;
    state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
      return at < 0;
    });
    return at;
  };

  it.each<[string, (s: EditorState) => Transaction]>([
    ["typing in a block", (s) => s.tr.insertText("import os\n", blockWith(s, "def one").start)],
    ["typing in a paragraph", (s) => s.tr.insertText("more ", textPos(s, "Between"))],
    ["typing in a block inside a list", (s) => s.tr.insertText(" or False", blockWith(s, "nested").end)],
    ["typing in a block inside a quote", (s) => s.tr.insertText("# ", blockWith(s, "echo").start)],
    ["deleting a block's text", (s) => s.tr.delete(blockWith(s, "def one").start, blockWith(s, "def one").start + 4)],
    ["deleting a whole block", (s) => s.tr.delete(blockWith(s, "const two").pos, blockWith(s, "const two").end + 1)],
    ["naming a block's language", (s) => s.tr.setNodeAttribute(blockWith(s, "plain").pos, "language", "python")],
    ["changing a block's language", (s) => s.tr.setNodeAttribute(blockWith(s, "const two").pos, "language", "bash")],
    [
      "inserting a block",
      (s) =>
        s.tr.insert(
          textPos(s, "End.") - 1,
          s.schema.nodes.codeBlock.create({ language: "python" }, s.schema.text("x = 'new'")),
        ),
    ],
    [
      "a change across two blocks",
      (s) => s.tr.insertText("1 # joined", blockWith(s, "def one").end - 1, blockWith(s, "const two").start + 6),
    ],
    [
      "replacing the whole document",
      (s) => s.tr.replaceWith(0, s.doc.content.size, s.schema.nodes.paragraph.create(null, s.schema.text("Gone."))),
    ],
  ])("%s", async (_name, edit) => {
    await loadCodeLanguages();
    const { state } = stateOf(md);
    const shown = state.apply(refreshHighlighting(state.tr));
    expect(spans(shown).length).toBeGreaterThan(5);
    const edited = shown.apply(edit(shown));
    const full = edited.apply(refreshHighlighting(edited.tr));
    expect(spans(edited)).toEqual(spans(full));
  });

  it("a run of edits stays equal to a full highlighting", async () => {
    await loadCodeLanguages();
    let state = stateOf(md).state;
    state = state.apply(refreshHighlighting(state.tr));
    for (const text of ["x = 1\n", "'s'", "# c", "\n"]) {
      state = state.apply(state.tr.insertText(text, blockWith(state, "return").start + 4));
      expect(spans(state)).toEqual(spans(state.apply(refreshHighlighting(state.tr))));
    }
  });
});

describe("only the user's changes count as edits", () => {
  const startOfFirstText = (state: EditorState) => {
    let at = -1;
    state.doc.descendants((node, pos) => {
      if (at < 0 && node.isTextblock) at = pos + 1;
      return at < 0;
    });
    return at;
  };
  // The editor keeps an empty paragraph after a final list, table or code block and appends it to the
  // first transaction it sees: a click or the highlighting's refresh must not read as a change.
  it.each<[string, string, (s: EditorState) => ReturnType<EditorState["tr"]["setMeta"]>, boolean]>([
    [
      "a click in a document ending in a list",
      "Intro.\n\n* a\n* b\n",
      (s) => s.tr.setSelection(TextSelection.create(s.doc, startOfFirstText(s))),
      false,
    ],
    [
      "the refresh of a document ending in a code block",
      "Intro.\n\n```python\nx = 1\n```\n",
      (s) => refreshHighlighting(s.tr),
      false,
    ],
    [
      "a click in a document ending in a table",
      "| a |\n|---|\n| 1 |\n",
      (s) => s.tr.setSelection(TextSelection.create(s.doc, startOfFirstText(s))),
      false,
    ],
    ["typing", "Intro.\n\n* a\n", (s) => s.tr.insertText("New ", startOfFirstText(s)), true],
  ])("%s", async (_name, md, make, edit) => {
    await loadCodeLanguages();
    const { state, sources } = stateOf(md);
    const tr = make(state);
    const result = state.applyTransaction(tr);
    expect(isEdit(tr)).toBe(edit);
    if (!edit) {
      expect(result.state.doc.eq(state.doc), "the editor appended its own change").toBe(false);
      expect(writeMarkdown(result.state.doc.toJSON() as DocNode, sources)).toBe(md);
    }
  });
});
