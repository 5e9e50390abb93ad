import { describe, expect, it, vi } from "vitest";
import { Editor } from "@tiptap/core";
import { EditorState, TextSelection } from "@tiptap/pm/state";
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
