import { describe, expect, test, vi } from "vitest";
import { Editor, getSchema } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import type { Decoration, DecorationSet } from "@tiptap/pm/view";
import { markdownExtensions } from "./extensions";
import { loadMarkdown } from "./document";
import { placeholderKey } from "./placeholder";

// Node 20 has no navigator; the key bindings ask it for the platform.
if (typeof navigator === "undefined")
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "node", maxTouchPoints: 0 });

/** An unmounted editor holding `markdown`, in groups of blocks as a long document's tab or not. */
function editorWith(markdown: string, groupBlocks: boolean) {
  const extensions = markdownExtensions({ documentPath: () => null, groupBlocks });
  const loaded = loadMarkdown(getSchema(extensions), markdown);
  const editor = new Editor({ element: null, extensions, content: loaded.doc });
  editor.view.updateState(editor.state.reconfigure({ plugins: editor.extensionManager.plugins }));
  return editor;
}

/** Each hint the page would draw: the hinted block's kind and text, its classes and the hint. */
function hints(editor: Editor): string[] {
  const plugin = placeholderKey.get(editor.state)!;
  const set = plugin.props.decorations!.call(plugin, editor.state) as DecorationSet | null;
  if (!set) return [];
  return set.find().map((d: Decoration) => {
    const attrs = (d as unknown as { type: { attrs: Record<string, string> } }).type.attrs;
    const node = editor.state.doc.nodeAt(d.from)!;
    return `${node.type.name} "${node.textContent}" ${attrs.class}: ${attrs["data-placeholder"]}`;
  });
}

/** The position `offset` characters into the `index`th textblock (from 0) of the document. */
function inTextblock(editor: Editor, index: number, offset = 0): number {
  let seen = -1;
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (!node.isTextblock) return true;
    if (++seen === index) found = pos + 1 + offset;
    return false;
  });
  return found;
}

const many = Array.from({ length: 150 }, (_, i) => `Paragraph ${i}.`).join("\n\n");

describe("the hint in the empty block at the caret", () => {
  // [document, the textblock holding the caret, the hints drawn]
  const cases: Array<[string, string, number, string[]]> = [
    ["an empty document", "", 0, ['paragraph "" is-empty is-editor-empty: Type something']],
    ["text", "One.\n\nTwo.\n", 1, []],
    ["an empty heading after text", "One.\n\n## \n", 1, ['heading "" is-empty: Type something']],
    ["an empty item of a list", "- one\n- \n", 1, ['paragraph "" is-empty: Type something']],
    [
      "an empty summary of a collapsible block",
      "<details>\n<summary></summary>\n\nInside.\n</details>\n",
      0,
      ['detailsSummary "" is-empty: Summary'],
    ],
    [
      "a long document, an empty block far in",
      `${many}\n\n## \n\nLast.\n`,
      150,
      ['heading "" is-empty: Type something'],
    ],
    ["a long document, a word far in", `${many}\n\n## \n\nLast.\n`, 120, []],
  ];
  for (const grouped of [false, true]) {
    test.each(cases)(`${grouped ? "in groups" : "alone"}: %s`, (_name, markdown, block, expected) => {
      const editor = editorWith(markdown, grouped);
      const at = inTextblock(editor, block);
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, at)));
      expect(hints(editor)).toEqual(expected);
      editor.destroy();
    });
  }

  test("a selection across blocks hints only at its anchor; a read-only editor hints nowhere", () => {
    const editor = editorWith("## \n\nOne.\n\n### \n", true);
    const { doc } = editor.state;
    editor.view.dispatch(
      editor.state.tr.setSelection(TextSelection.create(doc, inTextblock(editor, 0), inTextblock(editor, 2))),
    );
    expect(hints(editor)).toEqual(['heading "" is-empty: Type something']);
    editor.setEditable(false);
    expect(hints(editor)).toEqual([]);
    editor.destroy();
  });
});
