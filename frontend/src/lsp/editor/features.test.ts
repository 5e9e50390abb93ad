import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { ClientWorkspace } from "../clientWorkspace";
import { buildVirtualDocument } from "../projection";
import { documentVersions, planFormatting, planRename } from "./commands";
import { ProtocolClient } from "../client";
import { TextSync } from "../textSync";
import {
  completionOptions,
  completionTrigger,
  completionType,
  validForPattern,
  type CompletionItem,
} from "./completion";
import { diagnosticsByEditor, isCurrent } from "./diagnostics";
import { referenceLine, resolveReferences, shortNames } from "./references";
import { labelHtml, prepareHighlighting } from "./documentation";
import { hoverSpan } from "./hover";
import { parameterSpan } from "./signature";

const range = (line: number, from: number, to: number, endLine = line) => ({
  start: { line, character: from },
  end: { line: endLine, character: to },
});

/** A workspace with a notebook of two cells (the second starting with a magic) and a file. */
function notebookWorkspace() {
  const workspace = new ClientWorkspace();
  const views = new Map<string, EditorView>();
  const add = (uri: string, text: string) => {
    const view = { state: EditorState.create({ doc: text }), dom: { isConnected: true } } as unknown as EditorView;
    views.set(uri, view);
    workspace.register({ uri, languageId: "python", version: 0, text, view });
  };
  add("cell#a", "import os\nos.path");
  add("cell#b", "%ls\nx = os");
  add("file:///w/m.py", "def f():\n    return 1\n");
  workspace.setProjection(
    buildVirtualDocument(
      "file:///w/n.ipynb.zarvo.py",
      "python",
      [
        { uri: "cell#a", languageId: "python", text: "import os\nos.path" },
        { uri: "cell#b", languageId: "python", text: "%ls\nx = os" },
      ],
      null,
    ),
  );
  return { workspace, views };
}

describe("completion", () => {
  it.each([
    [1, "text"],
    [2, "method"],
    [3, "function"],
    [4, "class"],
    [5, "property"],
    [6, "variable"],
    [7, "class"],
    [8, "interface"],
    [9, "namespace"],
    [10, "property"],
    [11, "keyword"],
    [12, "constant"],
    [13, "constant"],
    [14, "keyword"],
    [15, undefined],
    [16, "constant"],
    [17, undefined],
    [20, "constant"],
    [21, "constant"],
    [22, "class"],
    [25, "type"],
    [undefined, undefined],
  ])("kind %s is type %s", (kind, type) => expect(completionType(kind)).toBe(type));

  it.each([
    ["after a trigger character", ".", false, { triggerKind: 2, triggerCharacter: "." }],
    ["after a letter", "o", false, { triggerKind: 1 }],
    ["after an underscore", "_", false, { triggerKind: 1 }],
    ["after a non-ASCII letter", "é", false, { triggerKind: 1 }],
    ["after a digit", "3", false, null],
    ["after a space", " ", false, null],
    ["after a bracket, explicitly", "(", true, { triggerKind: 1 }],
    ["a trigger character, explicitly", ".", true, { triggerKind: 2, triggerCharacter: "." }],
  ])("%s", (_n, before, explicit, expected) => {
    expect(completionTrigger(before, [".", "["], explicit)).toEqual(expected);
  });

  it("orders by sort text, labels by the inserted text and turns snippets into placeholders", () => {
    const items: CompletionItem[] = [
      { label: "path", kind: 9, sortText: "b", detail: "module" },
      { label: "abspath(p)", kind: 3, sortText: "a", insertText: "abspath($1)", insertTextFormat: 2 },
      { label: "sep", kind: 21, textEdit: { range: range(0, 3, 3), newText: "sep" }, commitCharacters: ["."] },
    ];
    const options = completionOptions({ items, itemDefaults: { commitCharacters: ["."] } });
    expect(options.map((o) => [o.label, o.boost, o.type])).toEqual([
      ["abspath(p)", 99, "function"],
      ["path", 98, "namespace"],
      ["sep", 97, "constant"],
    ]);
    expect(typeof options[0].apply).toBe("function");
    expect(options[1].detail).toBe("module");
    expect(options[2].commitCharacters).toBeUndefined();
  });

  it.each([
    ["plain names", ["path", "sep"], "^\\w*$", ["pa", ""], ["p.", "a b"]],
    ["names after a leading dot", [".path", "sep"], "^(?:\\.)?\\w*$", [".pa", "pa"], [".."]],
  ])("valid for: %s", (_n, texts, source, valid, invalid) => {
    const pattern = validForPattern(texts.map((t) => ({ label: t })));
    expect(pattern.source).toBe(source);
    for (const v of valid) expect(pattern.test(v)).toBe(true);
    for (const v of invalid) expect(pattern.test(v)).toBe(false);
  });
});

describe("rename", () => {
  it.each([
    [
      "a file operation",
      {
        documentChanges: [
          { textDocument: { uri: "file:///w/m.py", version: 1 }, edits: [] },
          { kind: "rename", oldUri: "file:///w/m.py", newUri: "file:///w/n.py" },
        ],
      },
      "Rename aborted: edit includes unsupported document changes",
    ],
    [
      "the virtual document in document changes",
      { documentChanges: [{ textDocument: { uri: "file:///w/n.ipynb.zarvo.py", version: 0 }, edits: [] }] },
      "Rename aborted: edit targets unopened or virtual document: file:///w/n.ipynb.zarvo.py",
    ],
    [
      "the virtual notebook document",
      { changes: { "file:///w/n.ipynb.zarvo.py": [{ range: range(0, 7, 9), newText: "o" }] } },
      "Rename aborted: edit targets unopened or virtual document: file:///w/n.ipynb.zarvo.py",
    ],
    [
      "an unopened file",
      { changes: { "file:///w/other.py": [{ range: range(0, 0, 1), newText: "g" }] } },
      "Rename aborted: edit targets unopened or virtual document: file:///w/other.py",
    ],
  ])("aborts an answer with %s", (_n, edit, error) => {
    const { workspace } = notebookWorkspace();
    expect(planRename(workspace, edit, documentVersions(workspace))).toEqual({ error });
  });

  it.each([
    [
      "changes",
      { changes: { "file:///w/m.py": [{ range: range(0, 4, 5), newText: "g" }] } },
      "def g():\n    return 1\n",
    ],
    // The whole new text, its range running past the end, as some servers send it.
    [
      "text document edits",
      {
        documentChanges: [
          {
            textDocument: { uri: "file:///w/m.py", version: 1 },
            edits: [{ range: range(0, 0, 0, 3), newText: "def h():\n    return 2\n" }],
          },
        ],
      },
      "def h():\n    return 2\n",
    ],
  ])("applies %s of an open file as one change", (_n, edit, text) => {
    const { workspace, views } = notebookWorkspace();
    const plan = planRename(workspace, edit, documentVersions(workspace));
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.edits).toHaveLength(1);
    expect(plan.edits[0].changes.apply(views.get("file:///w/m.py")!.state.doc).toString()).toBe(text);
  });
});

describe("edits answered for an older text", () => {
  /** A code tab's editor bound to its synchroniser; `type` replaces its text as the user would. */
  function codeTab(text: string) {
    const client = new ProtocolClient({ rootUri: "file:///w", rootPath: "/w" });
    const sync = new TextSync("/w/m.py", "python", client, () => {});
    let state = EditorState.create({ doc: text });
    const view = {
      get state() {
        return state;
      },
      dom: { isConnected: true },
    } as unknown as EditorView;
    sync.registerEditor(sync.uri, "python", text, view);
    const type = (next: string) => {
      state = state.update({ changes: { from: 0, to: state.doc.length, insert: next } }).state;
      sync.editorChanged(sync.uri, next);
    };
    return { workspace: client.workspace, uri: sync.uri, view, type };
  }

  it.each([
    ["nothing typed meanwhile", null, "x = 1\n"],
    ["a line typed above meanwhile", "y=2\nx=1\n", "Formatting aborted: the text changed before the edits arrived"],
  ])("formatting with %s", (_n, typed, outcome) => {
    const tab = codeTab("x=1\n");
    const versions = documentVersions(tab.workspace);
    if (typed) tab.type(typed);
    const plan = planFormatting(
      tab.workspace,
      tab.uri,
      [{ range: range(0, 0, 3), newText: "x = 1" }],
      tab.view.state,
      versions,
    );
    if ("error" in plan) expect(plan.error).toBe(outcome);
    else expect(plan.changes.apply(tab.view.state.doc).toString()).toBe(outcome);
  });

  it.each([
    ["nothing typed meanwhile", null, "total = 1\nprint(total)\n"],
    [
      "a line typed above meanwhile",
      "import os\nvalue = 1\nprint(value)\n",
      "Rename aborted: the text changed before the edits arrived: file:///w/m.py",
    ],
  ])("rename with %s", (_n, typed, outcome) => {
    const tab = codeTab("value = 1\nprint(value)\n");
    const versions = documentVersions(tab.workspace);
    if (typed) tab.type(typed);
    const edits = [
      { range: range(0, 0, 5), newText: "total" },
      { range: range(1, 6, 11), newText: "total" },
    ];
    const plan = planRename(tab.workspace, { changes: { [tab.uri]: edits } }, versions);
    if ("error" in plan) expect(plan.error).toBe(outcome);
    else expect(plan.edits.map((e) => e.changes.apply(tab.view.state.doc).toString())).toEqual([outcome]);
  });
});

describe("diagnostics", () => {
  it("maps a virtual document's diagnostics into its cells, dropping separator, magic and two-cell ranges", () => {
    const { workspace } = notebookWorkspace();
    const byEditor = diagnosticsByEditor(workspace, "file:///w/n.ipynb.zarvo.py", [
      { range: range(1, 0, 7), message: "in a", severity: 2, source: "pyflakes" },
      { range: range(2, 0, 0), message: "on the separator" },
      { range: range(3, 0, 3), message: "on the magic line" },
      { range: range(4, 4, 6), message: "in b" },
      { range: range(1, 0, 1, 4), message: "across cells", severity: 1 },
    ]);
    expect(Object.fromEntries(byEditor)).toEqual({
      "cell#a": [{ range: range(1, 0, 7), severity: "warning", message: "in a", source: "pyflakes" }],
      "cell#b": [{ range: range(1, 4, 6), severity: "error", message: "in b" }],
    });
  });

  it.each([
    ["severity 3", 3, "info"],
    ["severity 4", 4, "hint"],
  ])("%s shows as %s", (_n, severity, shown) => {
    const { workspace } = notebookWorkspace();
    expect(
      diagnosticsByEditor(workspace, "file:///w/m.py", [{ range: range(0, 0, 3), message: "m", severity }]).get(
        "file:///w/m.py",
      ),
    ).toEqual([{ range: range(0, 0, 3), severity: shown, message: "m" }]);
  });

  it("drops pushed diagnostics for another version of the document", () => {
    const { workspace } = notebookWorkspace();
    const uri = "file:///w/n.ipynb.zarvo.py";
    const doc = workspace.projections.get(uri)!;
    workspace.setProjection(
      buildVirtualDocument(uri, "python", [...doc.cells, { uri: "cell#c", languageId: "python", text: "y" }], doc),
    );
    expect(workspace.versionOf(uri)).toBe(1);
    expect([isCurrent(workspace, uri, 0), isCurrent(workspace, uri, 1), isCurrent(workspace, uri, undefined)]).toEqual([
      false,
      true,
      true,
    ]);
  });
});

describe("references", () => {
  it("resolves locations to open editors and files, leaving out what cannot be read", async () => {
    const { workspace } = notebookWorkspace();
    const reads: string[] = [];
    const read = async (path: string) => {
      reads.push(path);
      if (path.endsWith("gone.py")) throw new Error("missing");
      return "import os\nprint(os.sep)\n";
    };
    const refs = await resolveReferences(
      workspace,
      [
        { uri: "file:///w/n.ipynb.zarvo.py", range: range(4, 4, 6) },
        { uri: "file:///w/lib/u.py", range: range(1, 6, 8) },
        { uri: "file:///w/lib/u.py", range: range(0, 7, 9) },
        { uri: "file:///w/gone.py", range: range(0, 0, 1) },
        { uri: "file:///w/n.ipynb.zarvo.py", range: range(2, 0, 1) },
      ],
      read,
    );
    expect(refs.map((r) => [r.uri, r.line, r.text.slice(r.from, r.to)])).toEqual([
      ["cell#b", 1, "os"],
      ["file:///w/lib/u.py", 1, "os"],
      ["file:///w/lib/u.py", 0, "os"],
    ]);
    expect(reads).toEqual(["/w/lib/u.py", "/w/gone.py"]);
  });

  it("names files without the common prefix and cuts long lines around the match", () => {
    expect([...shortNames(["file:///w/a/x.py", "file:///w/b.py"]).values()]).toEqual(["a/x.py", "b.py"]);
    const text = "x".repeat(70) + "target" + "y".repeat(100);
    const line = referenceLine({
      uri: "u",
      line: 41,
      from: 70,
      to: 76,
      text,
      location: { uri: "u", range: range(41, 70, 76) },
    });
    expect(line).toEqual({ number: " 42: ", before: "x".repeat(50), match: "target", after: "y".repeat(44) });
  });
});

describe("hover", () => {
  const virtualUri = "file:///w/n.ipynb.zarvo.py";
  it.each([
    ["inside a cell", "cell#a", range(1, 0, 2), 11, { from: 10, to: 12 }],
    ["ending on the separator line", "cell#a", range(1, 3, 0, 2), 14, { from: 13, to: 14 }],
    ["starting on a magic line", "cell#b", range(3, 0, 6, 4), 5, { from: 5, to: 10 }],
    ["in another cell", "cell#b", range(1, 0, 2), 5, { from: 5, to: 5 }],
    ["absent", "cell#a", undefined, 3, { from: 3, to: 3 }],
  ])("maps each end of a range %s on its own", (_n, editorUri, hovered, pos, span) => {
    const { workspace, views } = notebookWorkspace();
    expect(hoverSpan(workspace, virtualUri, hovered, editorUri, views.get(editorUri)!.state.doc, pos)).toEqual(span);
  });
});

describe("signature help", () => {
  it.each([
    [
      "by label offsets",
      { label: "f(a, b)", parameters: [{ label: [2, 3] as [number, number] }, { label: [5, 6] as [number, number] }] },
      1,
      [5, 6],
    ],
    [
      "by the parameter's text",
      { label: "f(alpha, beta)", parameters: [{ label: "alpha" }, { label: "beta" }] },
      1,
      [9, 13],
    ],
    ["none past the parameters", { label: "f()", parameters: [] }, 0, null],
  ])("emphasises the active parameter %s", (_n, signature, active, span) => {
    expect(parameterSpan(signature, active)).toEqual(span);
  });

  /** The label as shown: tags dropped, the strong element's text in brackets. */
  const shown = (html: string) =>
    html
      .replace(/<strong>/g, "[")
      .replace(/<\/strong>/g, "]")
      .replace(/<[^>]+>/g, "")
      .replace(/&lt;/g, "<")
      .replace(/&amp;/g, "&");

  it.each([
    ["a whole parameter", [5, 10], "area([width], height)"],
    ["part of a token", [7, 9], "area(wi[dt]h, height)"],
    ["nothing", null, "area(width, height)"],
  ] as const)("highlights a Python label in the editor's language, emphasising %s", async (_n, emphasis, text) => {
    await prepareHighlighting("python");
    const html = labelHtml("area(width, height)", "python", emphasis ? [emphasis[0], emphasis[1]] : null);
    expect(shown(html)).toBe(text);
    expect(html).toContain('<span class="tok-variableName">height</span>');
    expect(html.match(/<strong>/g)?.length ?? 0).toBe(emphasis ? 1 : 0);
  });

  it("writes a label of a language without highlighting as escaped text", () => {
    const html = labelHtml("f(a<b, c&d)", "markdown", [2, 5]);
    expect(html).toBe("f(<strong>a&lt;b</strong>, c&amp;d)");
    expect(shown(html)).toBe("f([a<b], c&d)");
  });
});
