import { describe, expect, it } from "vitest";
import { documentLanguage, fileTypeForKind, fileTypeForPath, registerFileType } from "../workspace/fileTypes";
import { gridMove } from "./gridMove";
import { indentUnitFor, languageByName, languageForPath } from "../services/languages";
import { cellLanguage } from "../notebook/view/cellLanguage";
import { mountedSet } from "../shell/mounted";
import { notebookDocumentType } from "../notebook/fileType";
import type { DocNode } from "../markdown/nodes";

registerFileType(notebookDocumentType);

describe("file-type registry", () => {
  it.each([
    ["/w/a.ipynb", "notebook", "python"],
    ["/w/notes.MD", "markdown", "markdown"],
    ["/w/x.markdown", "markdown", "markdown"],
    ["/w/data.XLSX", "table", "table"],
    ["/w/t.tsv", "table", "table"],
    ["/w/p.avif", "image", "image"],
    ["/w/main.py", "code", "python"],
    ["/w/app.TSX", "code", "typescript"],
    ["/w/lib.rs", "code", "rust"],
    ["/w/a.R", "code", "r"],
    ["/w/x.toml", "code", "code"],
    ["view://kernels", "view", "view"],
    ["/w/readme.txt", "unsupported", "unsupported"],
    ["/w/Makefile", "unsupported", "unsupported"],
  ])("%s opens as %s with language %s", (path, kind, language) => {
    const type = fileTypeForPath(path);
    expect(type.kind).toBe(kind);
    expect(documentLanguage(path, type.kind)).toBe(language);
  });

  it("code keeps its text unchanged both ways", () => {
    const code = fileTypeForPath("/w/a.py");
    const text = "x = 1\r\n\tprint(x)  \n";
    expect(code.serialize(code.parse(text).model)).toBe(text);
  });

  it.each([
    ["/w/a.hpp", "cpp"],
    ["/w/a.h", "c"],
    ["/w/b.gemspec", "ruby"],
    ["/w/c.zsh", "shell"],
    ["/w/d.jsonc", "json"],
  ])("the language of %s is %s", (path, id) => {
    expect(languageForPath(path)?.id).toBe(id);
  });

  it.each([
    ["C#", "csharp"],
    ["Golang", "go"],
    ["c++", "cpp"],
    ["JL", "julia"],
  ])("the language named %s is %s", (name, id) => {
    expect(languageByName(name)?.id).toBe(id);
  });
});

describe("mounted documents", () => {
  const open = Array.from({ length: 9 }, (_, i) => `/w/${i}`);
  it("keeps the eight most recently active, the active one first", () => {
    let recent: string[] = [];
    for (const p of open) recent = mountedSet(recent, p, open);
    expect(recent).toEqual(["/w/8", "/w/7", "/w/6", "/w/5", "/w/4", "/w/3", "/w/2", "/w/1"]);
    recent = mountedSet(recent, "/w/0", open);
    expect(recent[0]).toBe("/w/0");
    expect(recent).not.toContain("/w/1");
  });

  it("drops closed documents", () => {
    expect(mountedSet(["/w/a", "/w/b"], "/w/c", ["/w/b", "/w/c"])).toEqual(["/w/c", "/w/b"]);
  });
});

describe("moving the table grid's selection", () => {
  const rows = 5;
  const columns = 3;
  it.each([
    ["ArrowDown moves a row down", { row: 1, column: 1 }, "ArrowDown", false, { row: 2, column: 1 }],
    ["Enter moves a row down", { row: 1, column: 1 }, "Enter", false, { row: 2, column: 1 }],
    ["ArrowUp stops at the first row", { row: 0, column: 1 }, "ArrowUp", false, { row: 0, column: 1 }],
    ["ArrowDown stops at the last row", { row: 4, column: 1 }, "ArrowDown", false, { row: 4, column: 1 }],
    ["Tab moves right", { row: 1, column: 0 }, "Tab", false, { row: 1, column: 1 }],
    ["ArrowRight stops at the last column", { row: 1, column: 2 }, "ArrowRight", false, { row: 1, column: 2 }],
    ["ArrowLeft stops at the first column", { row: 1, column: 0 }, "ArrowLeft", false, { row: 1, column: 0 }],
    ["Home goes to the first column", { row: 3, column: 2 }, "Home", false, { row: 3, column: 0 }],
    ["End goes to the last column", { row: 3, column: 0 }, "End", false, { row: 3, column: 2 }],
    ["other keys are not moves", { row: 1, column: 1 }, "a", false, null],
    ["Shift+Tab is left to the page", { row: 1, column: 1 }, "Tab", true, null],
  ])("%s", (_name, from, key, shift, to) => {
    expect(gridMove(from, key, shift, rows, columns)).toEqual(to);
  });
});

describe("the Markdown file type", () => {
  const markdown = fileTypeForKind("markdown")!;
  it("writes back the text it read when nothing changed", () => {
    const text = "Title\n=====\n\n* a\n";
    const parsed = markdown.parse(text);
    expect(markdown.serialize(parsed.model, parsed.meta)).toBe(text);
  });
  it("writes the editor's Markdown text as it is", () => {
    expect(markdown.serialize("# edited\n", undefined)).toBe("# edited\n");
  });
  it("reads past a byte-order mark, so a first heading is a heading, and writes the mark back", () => {
    const text = "\ufeff# Title\n\nSome text.\n";
    const parsed = markdown.parse(text);
    expect((parsed.model as DocNode).content?.[0]).toMatchObject({ type: "heading", content: [{ text: "Title" }] });
    expect(markdown.serialize(parsed.model, parsed.meta)).toBe(text);
    expect(markdown.serialize("# Title\n\nEdited.\n", parsed.meta)).toBe("\ufeff# Title\n\nEdited.\n");
  });
});

describe("the code file type", () => {
  const code = fileTypeForKind("code")!;
  it.each([
    ["a file without a byte-order mark", "x = 1\n"],
    ["a file with one", "\ufeffx = 1\n"],
    ["an empty file with one", "\ufeff"],
  ])("gives the editor the text after the mark and writes %s back byte for byte", (_name, text) => {
    const parsed = code.parse(text);
    expect(parsed.model).toBe(text.replace(/^\ufeff/, ""));
    expect(code.serialize(parsed.model, parsed.meta)).toBe(text);
  });
  it("puts the mark back before an edited text, and none before a new file's", () => {
    expect(code.serialize("y = 2\n", code.parse("\ufeffx = 1\n").meta)).toBe("\ufeffy = 2\n");
    expect(code.serialize("y = 2\n", undefined)).toBe("y = 2\n");
  });
});

describe("indenting by language", () => {
  it.each([
    ["python", "    "],
    ["py", "    "],
    ["julia", "    "],
    ["r", "  "],
    ["javascript", "  "],
    ["go", "\t"],
  ])("%s indents one level with %j", (name, unit) => {
    expect(indentUnitFor(languageByName(name)!)).toBe(unit);
  });

  it.each<[string | null, string, string]>([
    [null, "python", "python"],
    [null, "R", "r"],
    ["julia", "python", "julia"],
    ["brainfuck", "r", "r"],
    [null, "cobol", "python"],
  ])("a cell with kernel language %s and its own %s is highlighted as %s", (kernel, own, id) => {
    expect(cellLanguage(kernel, own).id).toBe(id);
  });
});
