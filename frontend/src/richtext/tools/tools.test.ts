import { describe, expect, it } from "vitest";
import { getSchema } from "@tiptap/core";
import { isAllowedLinkTarget, normaliseAddress } from "./address";
import { filterSlashItems, SLASH_ITEMS } from "./slashItems";
import { MAX_EMOJI_SUGGESTIONS, POPULAR_EMOJI, suggestEmoji } from "./emojiSuggestions";
import { menuKey } from "./menuKeys";
import { markdownExtensions } from "../extensions";
import { loadMarkdown, writeMarkdown } from "../document";
import { readMarkdown } from "../../markdown/parse";
import { embedAddress } from "../nodes/video";

describe("address normalisation in the link editor", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["  www.a.org/x?q=1 ", "https://www.a.org/x?q=1"],
    ["http://a.org", "http://a.org"],
    ["mailto:me@a.org", "mailto:me@a.org"],
    ["#section", "#section"],
    ["../notes/b.md", "../notes/b.md"],
    ["./b.md", "./b.md"],
    ["/abs/path.md", "/abs/path.md"],
    ["notes/b.md", "https://notes/b.md"],
    ["", null],
    ["   ", null],
  ])("%j becomes %j", (typed, href) => expect(normaliseAddress(typed)).toBe(href));
});

describe("link targets allowed in documents", () => {
  it.each([
    ["https://a.org", true],
    ["HTTP://a.org", true],
    ["mailto:me@a.org", true],
    ["#top", true],
    ["notes/b.md", true],
    ["../b.md", true],
    ["/abs/b.md", true],
    ["javascript:alert(1)", false],
    [" JavaScript:alert(1)", false],
    ["data:text/html,<b>x</b>", false],
    ["file:///etc/passwd", false],
    ["vbscript:x", false],
  ])("%j allowed: %s", (href, allowed) => expect(isAllowedLinkTarget(href)).toBe(allowed));
});

describe("slash menu filtering", () => {
  const titles = (query: string) => filterSlashItems(query).map((i) => i.title);
  it("an empty query lists all fourteen items in group order", () => {
    expect(SLASH_ITEMS).toHaveLength(14);
    expect(titles("")).toEqual(SLASH_ITEMS.map((i) => i.title));
    expect(filterSlashItems("").map((i) => i.group)).toEqual([
      ...Array(4).fill("Blocks"),
      ...Array(3).fill("Lists"),
      ...Array(7).fill("Advanced"),
    ]);
  });
  it.each([
    // The keywords "important" (Alert), "details" (Collapsible) and "horizontal" (Divider) hold "ta" too.
    ["ta", ["Task List", "Table", "Alert", "Collapsible", "Divider"]],
    ["TA", ["Task List", "Table", "Alert", "Collapsible", "Divider"]],
    ["h1", ["Heading 1"]],
    ["head", ["Heading 1", "Heading 2", "Heading 3"]],
    ["list", ["Bullet List", "Numbered List", "Task List"]],
    ["zz", []],
  ])("/%s lists %j", (query, expected) => expect(titles(query)).toEqual(expected));
});

describe("emoji suggestions", () => {
  const codes = (query: string) => suggestEmoji(query).map((e) => e.shortcodes[0]);
  it("a bare colon lists the first twelve popular emoji in rank order", () => {
    expect(codes("")).toEqual(POPULAR_EMOJI.slice(0, MAX_EMOJI_SUGGESTIONS));
    expect(codes("").slice(0, 3)).toEqual(["+1", "heart", "joy"]);
  });
  it(":smi lists smile before smirk, and both before short codes that only hold the query", () => {
    const list = codes("smi");
    expect(list.length).toBe(MAX_EMOJI_SUGGESTIONS);
    expect(list.slice(0, 2)).toEqual(["smile", "smirk"]);
    const firstContaining = list.findIndex(
      (c) =>
        !suggestEmoji("smi")
          .find((e) => e.shortcodes[0] === c)!
          .shortcodes.some((s) => s.startsWith("smi")),
    );
    expect(firstContaining === -1 || firstContaining > 1).toBe(true);
  });
  it.each([
    ["tada", "tada", "🎉"],
    ["TADA", "tada", "🎉"],
    ["party p", "tada", "🎉"],
    ["rocket", "rocket", "🚀"],
  ])(":%s puts %s (%s) first", (query, code, emoji) => {
    expect(suggestEmoji(query)[0]).toMatchObject({ shortcodes: expect.arrayContaining([code]), emoji });
  });
  it("an exact short code comes before a longer one beginning with it", () => {
    expect(codes("heart").slice(0, 2)).toEqual(["heart", "heart_eyes"]);
  });
  it("a query matching nothing lists nothing", () => expect(suggestEmoji("zzzqqq")).toEqual([]));
});

describe("suggestion list keys", () => {
  const key = (k: string, shift = false, composing = false) => ({ key: k, shift, composing });
  it.each([
    [key("ArrowDown"), 0, 3, { kind: "select", index: 1 }],
    [key("ArrowDown"), 2, 3, { kind: "select", index: 0 }],
    [key("ArrowUp"), 0, 3, { kind: "select", index: 2 }],
    [key("Tab"), 1, 3, { kind: "select", index: 2 }],
    [key("Tab", true), 0, 3, { kind: "select", index: 2 }],
    [key("Home"), 2, 3, { kind: "select", index: 0 }],
    [key("End"), 0, 3, { kind: "select", index: 2 }],
    [key("Enter"), 1, 3, { kind: "choose" }],
    [key("Enter", false, true), 1, 3, null],
    [key("Enter"), 0, 0, null],
    [key("ArrowDown"), 0, 0, null],
    [key("Escape"), 0, 3, { kind: "close" }],
    [key("a"), 0, 3, null],
  ])("%j at %i of %i gives %j", (k, index, count, result) => expect(menuKey(k, index, count)).toEqual(result));
});

describe("emoji in Markdown", () => {
  const schema = getSchema(markdownExtensions({ documentPath: () => null }));
  it.each([
    ["Party :tada: now\n", ["tada"]],
    ["**:rocket:** and :+1:\n", ["rocket", "+1"]],
    ["At 10:100:20 and :notanemoji: and a:smile:\n", []],
    ["`:tada:` in code\n", []],
  ])("%j reads emoji %j and writes back unchanged", (md, names) => {
    const read = readMarkdown(md);
    const found: string[] = [];
    JSON.stringify(read.doc, (_key, v) => (v && v.type === "emoji" ? (found.push(v.attrs.name), v) : v));
    expect(found).toEqual(names);
    const loaded = loadMarkdown(schema, md);
    expect(writeMarkdown(loaded.doc, loaded.sources)).toBe(md);
    // Written without the source map (as after an edit), read again: the same document.
    const written = writeMarkdown(loaded.doc, null);
    expect(loadMarkdown(schema, written).doc).toEqual(loaded.doc);
  });
});

describe("embedded videos", () => {
  it.each([
    [
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?modestbranding=1&rel=0",
    ],
    ["https://youtu.be/dQw4w9WgXcQ", "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?modestbranding=1&rel=0"],
    [
      "https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1",
      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?modestbranding=1&rel=0",
    ],
    ["https://example.com/video.mp4", null],
    ["javascript:alert(1)//youtube.com/embed/abcdefg", null],
  ])("%s plays from %s", (src, embed) => expect(embedAddress(src)).toBe(embed));

  it("is written as its frame, which keeps the address in the file", () => {
    const doc = { type: "doc", content: [{ type: "embeddedVideo", attrs: { src: "https://youtu.be/dQw4w9WgXcQ" } }] };
    const md = writeMarkdown(doc, null);
    expect(md).toBe('<iframe src="https://youtu.be/dQw4w9WgXcQ" width="640" height="360"></iframe>\n');
    expect(readMarkdown(md).doc.content?.[0]).toMatchObject({ type: "rawBlock", attrs: { text: md.trimEnd() } });
  });
});
