import { describe, expect, it } from "vitest";
import { documentLanguage, fileTypeForPath } from "./fileTypes";
import { languageByName, languageForPath } from "./languages";
import { mountedSet } from "./mounted";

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
