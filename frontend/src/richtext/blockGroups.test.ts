import { describe, expect, test, vi } from "vitest";
import { Editor, getSchema } from "@tiptap/core";
import { AllSelection, TextSelection } from "@tiptap/pm/state";
import { markdownExtensions } from "./extensions";
import { loadMarkdown, writeMarkdown } from "./document";
import { GROUP_SIZE } from "./blockGroups";

// Node 20 has no navigator; the key bindings ask it for the platform.
if (typeof navigator === "undefined")
  vi.stubGlobal("navigator", { platform: "Linux x86_64", userAgent: "node", maxTouchPoints: 0 });

const numbered = (count: number) => Array.from({ length: count }, (_, i) => `Paragraph ${i}.`);

/** An unmounted editor of a long document's tab (or without groups) holding `markdown`, its plugins running as in a page. */
function editorWith(markdown: string, groupBlocks = true) {
  const extensions = markdownExtensions({ documentPath: () => null, groupBlocks });
  const loaded = loadMarkdown(getSchema(extensions), markdown);
  const editor = new Editor({ element: null, extensions, content: loaded.doc });
  editor.view.updateState(editor.state.reconfigure({ plugins: editor.extensionManager.plugins }));
  return { editor, markdown: () => writeMarkdown(editor.getJSON(), loaded.sources) };
}

/** The position just inside the paragraph whose text is `text`, `offset` characters in. */
function at(editor: Editor, text: string, offset = 0): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === "paragraph" && node.textContent === text) found = pos + 1 + offset;
    return found < 0;
  });
  if (found < 0) throw new Error(`no paragraph "${text}"`);
  return found;
}

/** A key as the page gives it: each plugin's key handler in turn, until one takes it. */
function press(editor: Editor, key: "Backspace" | "Delete") {
  const event = {
    key,
    keyCode: key === "Backspace" ? 8 : 46,
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
  };
  const init = { preventDefault: () => {}, ...event } as unknown as KeyboardEvent;
  for (const plugin of editor.state.plugins) {
    const handle = plugin.props.handleKeyDown;
    if (handle?.call(plugin, editor.view, init)) return;
  }
}

const groupSizes = (editor: Editor) => editor.state.doc.content.content.map((group) => group.childCount);

describe("a long document's blocks in groups", () => {
  test.each<[string, string]>([
    ["an empty file", ""],
    ["one paragraph", "One line.\n"],
    ["exactly one group", numbered(GROUP_SIZE).join("\n\n") + "\n"],
    ["one block past a group", numbered(GROUP_SIZE + 1).join("\n\n") + "\n"],
    [
      "mixed blocks over three groups, odd spacing kept",
      [...numbered(120), "- a\n- b", "```js\nx = 1\n```", "| a | b |\n|---|---|\n| 1 | 2 |", ...numbered(130)].join(
        "\n\n\n",
      ) + "\n",
    ],
  ])("%s is written back byte for byte", (_name, text) => {
    const { editor, markdown } = editorWith(text);
    expect(markdown()).toBe(text);
    expect(editor.state.doc.firstChild?.type.name).toBe("blockGroup");
  });

  test("an edit in the second group is written as without groups", () => {
    const text = numbered(250).join("\n\n\n") + "\n";
    const grouped = editorWith(text);
    const flat = editorWith(text, false);
    expect(groupSizes(grouped.editor)).toEqual([100, 100, 50]);
    for (const { editor } of [grouped, flat])
      editor.view.dispatch(editor.state.tr.insertText("!", at(editor, "Paragraph 150.", 14)));
    expect(grouped.markdown()).toContain("Paragraph 150.!");
    expect(grouped.markdown()).toBe(flat.markdown());
  });

  test.each<[string, (editor: Editor) => void]>([
    [
      "everything selected, then typed over",
      (e) => e.view.dispatch(e.state.tr.setSelection(new AllSelection(e.state.doc)).insertText("x")),
    ],
    [
      "everything selected, then deleted",
      (e) => e.view.dispatch(e.state.tr.setSelection(new AllSelection(e.state.doc)).deleteSelection()),
    ],
    [
      "a selection across a group's edge deleted",
      (e) => e.view.dispatch(e.state.tr.delete(at(e, "Paragraph 90.", 4), at(e, "Paragraph 120.", 4))),
    ],
    // The editor keeps an empty paragraph after a final code block; a click adds it, and it is not written.
    [
      "a click in a document ending in code",
      (e) => e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, 3))),
    ],
  ])("%s is written as without groups", (_name, edit) => {
    const text = numbered(150).join("\n\n") + "\n\n```js\nx = 1\n```\n";
    const grouped = editorWith(text);
    const flat = editorWith(text, false);
    edit(grouped.editor);
    edit(flat.editor);
    expect(grouped.markdown()).toBe(flat.markdown());
    expect(grouped.editor.state.doc.firstChild?.type.name).toBe("blockGroup");
  });

  test.each<[string, "Backspace" | "Delete", string, number, string[]]>([
    ["Backspace at the start of a group", "Backspace", "Paragraph 100.", 0, ["Paragraph 99.Paragraph 100."]],
    ["Delete at the end of a group", "Delete", "Paragraph 99.", 13, ["Paragraph 99.Paragraph 100."]],
    // Inside a paragraph the key is the browser's: the groups are left as they are.
    [
      "Backspace inside a group's first paragraph",
      "Backspace",
      "Paragraph 100.",
      3,
      ["Paragraph 99.", "Paragraph 100."],
    ],
    [
      "Backspace at the start of a group's second paragraph",
      "Backspace",
      "Paragraph 101.",
      0,
      ["Paragraph 100.Paragraph 101."],
    ],
  ])("%s joins as between any two blocks", (_name, key, text, offset, expected) => {
    const { editor, markdown } = editorWith(numbered(150).join("\n\n") + "\n");
    editor.view.dispatch(
      editor.state.tr.setSelection(TextSelection.create(editor.state.doc, at(editor, text, offset))),
    );
    press(editor, key);
    for (const line of expected) expect(markdown().split("\n")).toContain(line);
    expect(markdown().split("\n\n")).toHaveLength(expected.length === 1 ? 149 : 150);
  });

  test("the joined edge undoes in one step", () => {
    const text = numbered(150).join("\n\n") + "\n";
    const { editor, markdown } = editorWith(text);
    editor.commands.setTextSelection(at(editor, "Paragraph 100."));
    press(editor, "Backspace");
    expect(markdown()).not.toBe(text);
    editor.commands.undo();
    expect(markdown()).toBe(text);
  });

  test.each<[string, (editor: Editor) => void, (sizes: number[]) => boolean]>([
    [
      "a paste of many blocks into one group",
      (editor) => {
        const { paragraph } = editor.schema.nodes;
        const blocks = numbered(450).map((line) => paragraph.create(null, editor.schema.text(`Pasted ${line}`)));
        editor.view.dispatch(editor.state.tr.insert(at(editor, "Paragraph 10.") - 1, blocks));
      },
      (sizes) => sizes.every((n) => n <= 2 * GROUP_SIZE),
    ],
    [
      "most of a group deleted",
      (editor) =>
        editor.view.dispatch(
          editor.state.tr.delete(at(editor, "Paragraph 100.") - 1, at(editor, "Paragraph 195.") - 1),
        ),
      (sizes) => sizes.every((n) => n >= GROUP_SIZE / 4),
    ],
  ])("after %s every group keeps a bounded size and the text is whole", (_name, edit, bounded) => {
    const { editor, markdown } = editorWith(numbered(300).join("\n\n") + "\n");
    const before = markdown();
    edit(editor);
    expect(bounded(groupSizes(editor))).toBe(true);
    // The same blocks, as one flat list, as the writer sees them.
    const written = markdown();
    expect(written.split("\n\n").length).toBe(editor.state.doc.content.content.reduce((n, g) => n + g.childCount, 0));
    expect(written).not.toBe(before);
  });
});
