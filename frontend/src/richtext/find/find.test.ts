import { describe, expect, it } from "vitest";
import { getSchema } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { buildPattern, MAX_MATCHES, NO_OPTIONS, searchTexts, type FindOptions } from "./pattern";
import { matchesOf, replaceRanges, searchSpace, type FindMatch, type FindPart, type ProseMatch } from "./matches";
import { replaceProse } from "./target";
import { runSearch } from "./search";
import { resultText } from "./FindBar";
import { markdownExtensions } from "../extensions";
import { loadMarkdown, writeMarkdown } from "../document";
import { NotebookEditor } from "../../notebook/cells/editor";
import { codeCell, markdownCell } from "../../notebook/model";
import { cellText } from "../../notebook/cells/operations";
import { cellMarkdown, editedMarkdownCell } from "../../notebook/format/markdownCell";
import { notebookFindTarget } from "../../notebook/view/notebookFind";
import { readMarkdown } from "../../markdown/parse";
import { findCommands } from "../../editors/FindCommands";
import { findStore } from "./findStore";

const schema = getSchema(markdownExtensions({ documentPath: () => null }));
const docOf = (md: string) => schema.nodeFromJSON(loadMarkdown(schema, md).doc);

/** Every match of `query` in `texts`, as [text, start, end]. */
function find(texts: string[], query: string, options: Partial<FindOptions> = {}) {
  const pattern = buildPattern(query, { ...NO_OPTIONS, ...options });
  if (!pattern) return null;
  const t = searchTexts(texts, pattern.source, pattern.flags, MAX_MATCHES);
  return Array.from({ length: t.length / 3 }, (_, i) => [t[3 * i], t[3 * i + 1], t[3 * i + 2]]);
}

describe("the find pattern", () => {
  it.each([
    ["a.b literal does not match axb", ["axb a.b"], "a.b", {}, [[0, 4, 7]]],
    [
      "a.b as a regular expression matches axb",
      ["axb a.b"],
      "a.b",
      { regex: true },
      [
        [0, 0, 3],
        [0, 4, 7],
      ],
    ],
    [
      "case-insensitive by default",
      ["Word word WORD"],
      "word",
      {},
      [
        [0, 0, 4],
        [0, 5, 9],
        [0, 10, 14],
      ],
    ],
    ["match case", ["Word word WORD"], "word", { caseSensitive: true }, [[0, 5, 9]]],
    [
      "whole word",
      ["cat concat cat."],
      "cat",
      { wholeWord: true },
      [
        [0, 0, 3],
        [0, 11, 14],
      ],
    ],
    [
      "whole word around an alternation",
      ["ab b a"],
      "a|b",
      { wholeWord: true, regex: true },
      [
        [0, 3, 4],
        [0, 5, 6],
      ],
    ],
    ["special characters taken literally", ["(x+1)*[2]"], "(x+1)*[2]", {}, [[0, 0, 9]]],
    ["empty matches are skipped", ["aa"], "b*", { regex: true }, []],
    [
      "several texts in order",
      ["one", "none", "x"],
      "on",
      {},
      [
        [0, 0, 2],
        [1, 1, 3],
      ],
    ],
  ])("%s", (_name, texts, query, options, expected) => expect(find(texts, query, options)).toEqual(expected));

  it.each([
    ["", {}],
    ["(unclosed", { regex: true }],
    ["[", { regex: true }],
  ])("%j gives no pattern", (query, options) => expect(buildPattern(query, { ...NO_OPTIONS, ...options })).toBeNull());

  it.each([
    ["", 0, -1, false, ""],
    ["x", 0, -1, false, "No results"],
    ["x", 5, 1, false, "2 of 5"],
    ["x", 0, -1, true, "Search took too long"],
  ])("query %j with %i matches, active %i: %j", (query, total, active, timedOut, text) =>
    expect(resultText(query, total, active, timedOut)).toBe(text),
  );

  it("a literal search stops at the match limit", () => {
    const t = searchTexts(["a".repeat(MAX_MATCHES + 50)], "a", "g", MAX_MATCHES);
    expect(t.length / 3).toBe(MAX_MATCHES);
  });

  it("a literal query is answered at once, without a worker", async () => {
    expect(await runSearch(["abc"], buildPattern("b", NO_OPTIONS)!, false)).toEqual({
      kind: "done",
      triples: [0, 1, 2],
    });
  });
});

describe("matches in prose and code cells", () => {
  it("prose runs end at non-text nodes, and positions map back to the document's text", () => {
    const doc = docOf("Alpha **beta** gamma :tada: beta\n\n- beta item\n");
    const parts: FindPart[] = [{ kind: "prose", doc }];
    const space = searchSpace(parts);
    const pattern = buildPattern("beta", NO_OPTIONS)!;
    const matches = matchesOf(
      parts,
      space,
      searchTexts(space.texts, pattern.source, pattern.flags, MAX_MATCHES),
    ) as ProseMatch[];
    expect(matches).toHaveLength(3);
    for (const m of matches) expect(doc.textBetween(m.from, m.to)).toBe("beta");
    expect(matches.map((m) => m.from)).toEqual([...matches.map((m) => m.from)].sort((a, b) => a - b));
    // The emoji between "gamma " and " beta" ends a run: no match may span it.
    expect(find(space.texts, "gamma  beta")).toEqual([]);
  });

  it("a notebook's matches come in cell order: prose by position, code cells by offset", () => {
    const editor = new NotebookEditor("/n.ipynb", {
      type: "doc",
      content: [
        markdownCell(readMarkdown("The value is set.\n").doc.content!, { id: "m1" }),
        codeCell("value = 1\nprint(value)", { id: "c1" }),
        markdownCell(readMarkdown("# Value\n\nNo other value here.\n").doc.content!, { id: "m2" }),
      ],
    });
    const target = notebookFindTarget({ editor } as never, () => null);
    const parts = target.parts();
    const space = searchSpace(parts);
    const pattern = buildPattern("value", NO_OPTIONS)!;
    const matches = matchesOf(parts, space, searchTexts(space.texts, pattern.source, pattern.flags, MAX_MATCHES));
    expect(matches.map((m) => (m.kind === "cell" ? ["cell", m.cellId, m.start] : ["prose", m.part]))).toEqual([
      ["prose", 0],
      ["cell", "c1", 0],
      ["cell", "c1", 16],
      ["prose", 2],
      ["prose", 2],
    ]);

    // Replace all touches the prose only, and each cell keeps what was not matched.
    const byPart = new Map<number, ProseMatch[]>();
    for (const m of matches) if (m.kind === "prose") byPart.set(m.part, [...(byPart.get(m.part) ?? []), m]);
    for (const [part, list] of byPart) target.replace(part, list, "amount");
    const cells = editor.getState().cells;
    expect(cellText(cells[1])).toBe("value = 1\nprint(value)");
    expect(cellMarkdown(cells[0] as never).text).toBe("The amount is set.\n");
    expect(cellMarkdown(cells[2] as never).text).toBe("# amount\n\nNo other amount here.\n");
  });
});

describe("replacing after the document changed", () => {
  const search = (parts: FindPart[], query: string): FindMatch[] => {
    const space = searchSpace(parts);
    const pattern = buildPattern(query, NO_OPTIONS)!;
    return matchesOf(parts, space, searchTexts(space.texts, pattern.source, pattern.flags, MAX_MATCHES));
  };
  const notebook = () => {
    const editor = new NotebookEditor("/n.ipynb", {
      type: "doc",
      content: [
        markdownCell(readMarkdown("foo bar foo\n").doc.content!, { id: "m1" }),
        codeCell("foo = 1", { id: "c1" }),
      ],
    });
    return { editor, target: notebookFindTarget({ editor } as never, () => null) };
  };
  const type = (editor: NotebookEditor, markdown: string) =>
    editor.replaceCell("m1", editedMarkdownCell(editor.getState().cells[0] as never, markdown));
  const text = (editor: NotebookEditor) => cellMarkdown(editor.getState().cells[0] as never).text;

  it.each<[string, string, (found: FindMatch[]) => FindMatch[], string]>([
    ["Replace all, the text grown", "XXfoo bar foo\n", (found) => found, "XXZ bar Z\n"],
    ["Replace all, the text shrunk", "foo\n", (found) => found, "Z\n"],
    [
      "Replace, the text grown",
      "XXfoo bar foo\n",
      (found) => found.filter((m) => m.kind === "prose").slice(-1),
      "XXfoo bar Z\n",
    ],
  ])("%s: only what matches is replaced", (_name, typed, pick, expected) => {
    const { editor, target } = notebook();
    const searched = target.parts();
    const found = search(searched, "foo");
    const edits: string[] = [];
    target.onChange(() => edits.push(text(editor)));
    type(editor, typed);
    // The bar hears of the edit, so that it searches again.
    expect(edits).toEqual([typed]);
    // Ranges found before the edit are not applied to the new text.
    expect(replaceProse(target, searched, pick(found), "Z")).toBe(false);
    expect(text(editor)).toBe(typed);
    const again = target.parts();
    expect(replaceProse(target, again, pick(search(again, "foo")), "Z")).toBe(true);
    expect(text(editor)).toBe(expected);
    expect(cellText(editor.getState().cells[1])).toBe("foo = 1");
  });

  it("an edit in a code cell also makes the prose ranges stale, and is heard", () => {
    const { editor, target } = notebook();
    const searched = target.parts();
    const found = search(searched, "foo");
    let heard = 0;
    const stop = target.onChange(() => heard++);
    editor.setCellAttrs("c1", { src: "foo = 2" });
    expect(heard).toBe(1);
    expect(replaceProse(target, searched, found, "Z")).toBe(false);
    stop();
    editor.setCellAttrs("c1", { src: "foo = 3" });
    expect(heard).toBe(1);
    expect(text(editor)).toBe("foo bar foo\n");
  });
});

describe("replacing prose keeps the Markdown whole", () => {
  it.each([
    ["in marks", "Some **bold word** and *word*.\n", "word", "term", "Some **bold term** and *term*.\n"],
    [
      "in a table and a list",
      "| a | word |\n| --- | --- |\n| word | b |\n\n- word\n",
      "word",
      "x",
      "| a | x |\n| --- | --- |\n| x | b |\n\n- x\n",
    ],
    ["by nothing", "Keep this word here.\n", " word", "", "Keep this here.\n"],
    [
      "in a heading, other blocks untouched",
      "# Old title\n\n*  kept   as written\n",
      "Old",
      "New",
      "# New title\n\n*  kept   as written\n",
    ],
  ])("%s", (_name, md, query, replacement, expected) => {
    const loaded = loadMarkdown(schema, md);
    const doc = schema.nodeFromJSON(loaded.doc);
    const parts: FindPart[] = [{ kind: "prose", doc }];
    const space = searchSpace(parts);
    const pattern = buildPattern(query, NO_OPTIONS)!;
    const matches = matchesOf(
      parts,
      space,
      searchTexts(space.texts, pattern.source, pattern.flags, MAX_MATCHES),
    ) as ProseMatch[];
    const tr = replaceRanges(EditorState.create({ doc }).tr, matches, replacement);
    const written = writeMarkdown(tr.doc.toJSON(), loaded.sources);
    expect(written).toBe(expected);
    // Read again, the same document.
    expect(loadMarkdown(schema, written).doc).toEqual(tr.doc.toJSON());
  });
});

describe("the find commands", () => {
  const runtimeWith = (kind: string | null) =>
    ({
      workspace: {
        getSnapshot: () => ({
          context: kind === null ? { active: null, entries: {} } : { active: "/w/f", entries: { "/w/f": { kind } } },
        }),
      },
    }) as never;
  it.each([
    ["notebook", true],
    ["markdown", true],
    ["code", false],
    ["table", false],
    ["image", false],
    [null, false],
  ])("with a %s tab active: enabled %s", (kind, enabled) => {
    const commands = findCommands(runtimeWith(kind));
    expect(commands.map((c) => [c.id, c.title, c.category, c.isEnabled?.()])).toEqual([
      ["editor.find", "Find", "Editor", enabled],
      ["editor.find_replace", "Find and Replace", "Editor", enabled],
    ]);
  });

  it("opening counts each request and keeps the mode asked for", () => {
    const before = findStore.getSnapshot().context.opened;
    findCommands(runtimeWith("markdown"))[1].execute({ source: "shortcut" });
    expect(findStore.getSnapshot().context).toMatchObject({ open: true, mode: "replace", opened: before + 1 });
    findCommands(runtimeWith("markdown"))[0].execute({ source: "shortcut" });
    expect(findStore.getSnapshot().context).toMatchObject({ open: true, mode: "find", opened: before + 2 });
    findStore.trigger.closed();
    expect(findStore.getSnapshot().context.open).toBe(false);
  });
});
