import { describe, expect, it, vi } from "vitest";
import { Editor } from "@tiptap/core";
import { markdownExtensions } from "./extensions";
import { writeMarkdown } from "./document";
import { enterAfterFence } from "./nodes/mathTyping";
import type { DocNode } from "../markdown/nodes";

// Node 20 has no navigator; the key bindings ask it for the platform.
if (typeof navigator === "undefined")
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "node", maxTouchPoints: 0 });

/** An unmounted editor holding `start`, with the cursor at its end. */
function editorWith(start: string): Editor {
  const paragraph = start ? { type: "paragraph", content: [{ type: "text", text: start }] } : { type: "paragraph" };
  const editor = new Editor({
    element: null,
    extensions: markdownExtensions({ documentPath: () => null }),
    content: { type: "doc", content: [paragraph] },
  });
  // An editor that is never mounted keeps its plugins aside; its state runs them as a page would.
  editor.view.updateState(editor.state.reconfigure({ plugins: editor.extensionManager.plugins }));
  editor.commands.setTextSelection(editor.state.doc.content.size - 1);
  return editor;
}

/** Types `keys` as a user would: each character through the typing shortcuts, a line break as Enter. */
function type(editor: Editor, keys: string) {
  const handlers = editor.extensionManager.plugins.map((p) => p.props.handleTextInput).filter((h) => h !== undefined);
  for (const key of keys) {
    if (key === "\n") {
      if (!enterAfterFence(editor.state, editor.view.dispatch)) editor.commands.splitBlock();
      continue;
    }
    const { from, to } = editor.state.selection;
    if (
      !handlers.some((handle) =>
        handle.call(null as never, editor.view, from, to, key, () => editor.state.tr.insertText(key, from, to)),
      )
    ) {
      editor.view.dispatch(editor.state.tr.insertText(key, from, to));
    }
  }
}

/** The document's blocks as [kind, text or formula]. */
const blocks = (editor: Editor) =>
  editor.state.doc.content.content.map((b) => [
    b.type.name,
    b.type.name === "mathBlockView" ? b.attrs.src : b.textContent,
  ]);

describe("typing display mathematics makes a math block", () => {
  it.each<[string, string, string, Array<[string, string]>, string]>([
    [
      "$$ alone",
      "",
      "$$",
      [
        ["mathBlockView", ""],
        ["paragraph", ""],
      ],
      "$$\n\n$$",
    ],
    [
      "$$, a formula and $$ line by line",
      "",
      "$$\n\\int_0^1 x^2 dx\n$$",
      [
        ["mathBlockView", "\\int_0^1 x^2 dx"],
        ["paragraph", ""],
      ],
      "$$\n\\int_0^1 x^2 dx\n$$",
    ],
    [
      "a formula over two lines",
      "",
      "$$\na &= b \\\\\nc &= d\n$$",
      [
        ["mathBlockView", "a &= b \\\\\nc &= d"],
        ["paragraph", ""],
      ],
      "$$\na &= b \\\\\nc &= d\n$$",
    ],
    [
      "the closing $$ at the end of the formula's line",
      "",
      "$$\nE = mc^2$$",
      [
        ["mathBlockView", "E = mc^2"],
        ["paragraph", ""],
      ],
      "$$\nE = mc^2\n$$",
    ],
    [
      "$$formula$$ on one line",
      "",
      "$$x^2$$",
      [
        ["mathBlockView", "x^2"],
        ["paragraph", ""],
      ],
      "$$\nx^2\n$$",
    ],
    [
      "below a paragraph, then more text",
      "Area under the curve:",
      "\n$$\n\\int_0^1 x^2 dx\n$$\nDone.",
      [
        ["paragraph", "Area under the curve:"],
        ["mathBlockView", "\\int_0^1 x^2 dx"],
        ["paragraph", "Done."],
      ],
      "Area under the curve:\n\n$$\n\\int_0^1 x^2 dx\n$$\n\nDone.",
    ],
    [
      "blank lines around the formula",
      "",
      "$$\n\n x \n\n$$",
      [
        ["mathBlockView", "x"],
        ["paragraph", ""],
      ],
      "$$\nx\n$$",
    ],
    [
      "only the Enter that ends the $$ line is taken",
      "",
      "$$\n\n",
      [
        ["mathBlockView", ""],
        ["paragraph", ""],
        ["paragraph", ""],
      ],
      "$$\n\n$$",
    ],
    ["two prices stay text", "", "Costs $$5 or $$6", [["paragraph", "Costs $$5 or $$6"]], "Costs \\$\\$5 or \\$\\$6"],
    ["$$ inside a line stays text", "", "a$$", [["paragraph", "a$$"]], "a\\$\\$"],
  ])("%s", (_name, start, keys, expected, markdown) => {
    const editor = editorWith(start);
    type(editor, keys);
    expect(blocks(editor)).toEqual(expected);
    expect(writeMarkdown(editor.getJSON() as DocNode, null).trimEnd()).toBe(markdown);
    editor.destroy();
  });

  it("a second $$ below a finished block opens a new one instead of joining it", () => {
    const editor = editorWith("");
    type(editor, "$$\nx\n$$\n$$\ny\n$$");
    expect(blocks(editor)).toEqual([
      ["mathBlockView", "x"],
      ["mathBlockView", "y"],
      ["paragraph", ""],
    ]);
  });
});

describe("typing a TeX source between two dollar signs makes an inline formula", () => {
  it.each<[string, string, string[]]>([
    ["at the start of a paragraph", "$x^2$", ["formula x^2"]],
    ["after a blank", "area $a b$", ["text area ", "formula a b"]],
    ["right after a letter", "a$x$", ["text a", "formula x"]],
    ["not with a blank after the opening sign", "$ x$", ["text $ x$"]],
    ["not with a blank before the closing sign", "$x $", ["text $x $"]],
    ["not for two prices in a line", "$5 or $", ["text $5 or $"]],
    ["not after a second dollar sign", "a $$x$", ["text a $$x$"]],
  ])("%s", (_name, keys, expected) => {
    const editor = editorWith("");
    type(editor, keys);
    const shown: string[] = [];
    editor.state.doc.firstChild!.forEach((node) => {
      if (node.type.name === "text") shown.push(`text ${node.text!.replace(/ \u200b$/, "")}`);
      else shown.push(`formula ${node.attrs.src}`);
    });
    expect(shown.filter((s) => s !== "text ")).toEqual(expected);
    editor.destroy();
  });
});
