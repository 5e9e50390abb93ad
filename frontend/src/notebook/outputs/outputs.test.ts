import { describe, expect, it } from "vitest";
import Convert from "ansi-to-html";
import type { CellOutput } from "../../bindings";
import type { KeptOutput } from "../model";
import { reduceOutput } from "./reducer";
import { chooseMime } from "./mime";
import { ansiToHtml, plainText, softenBackground } from "./ansi";
import { outputText } from "./copyText";
import { normalizeOutputs } from "./normalize";
import { CellOutputStore } from "../outputStore";
import { drawnOutputs, terminalText, textPieces } from "./streamRuns";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { OutputList } from "./OutputArea";

const out = (text: string): KeptOutput => ({ type: "stream", name: "stdout", text });
const display = (id: string | null, text: string, update = false): KeptOutput => ({
  type: "display_data",
  data: { "text/plain": text },
  metadata: {},
  display_id: id,
  update,
});
const clear = (wait: boolean): CellOutput => ({ type: "clear_output", wait });

function run(steps: CellOutput[], start: KeptOutput[] = []) {
  let state = { outputs: start as readonly KeptOutput[], pending: false };
  for (const s of steps) state = reduceOutput(state.outputs, state.pending, s);
  return state;
}

describe("output reducer", () => {
  it.each<[string, KeptOutput[], CellOutput[], KeptOutput[], boolean]>([
    ["appends streams as separate outputs", [], [out("a"), out("b")], [out("a"), out("b")], false],
    ["clear_output(wait) then a chunk leaves that chunk", [out("old")], [clear(true), out("new")], [out("new")], false],
    ["clear_output(wait) alone leaves the old outputs", [out("old")], [clear(true)], [out("old")], true],
    ["two waits act as one", [out("old")], [clear(true), clear(true), out("new")], [out("new")], false],
    ["clear_output without wait empties", [out("old")], [clear(false)], [], false],
    [
      "an update replaces the display in place",
      [out("a"), display("d1", "1")],
      [out("b"), display("d1", "2", true)],
      [out("a"), display("d1", "2", true), out("b")],
      false,
    ],
    [
      "a repeated display id replaces instead of appending",
      [display("d1", "1")],
      [display("d1", "2")],
      [display("d1", "2")],
      false,
    ],
    ["an update for an unknown display is ignored", [out("a")], [display("zz", "2", true)], [out("a")], false],
    [
      "execute_input never lands",
      [out("a")],
      [{ type: "execute_input", code: "", execution_count: 1 }],
      [out("a")],
      false,
    ],
  ])("%s", (_name, start, steps, outputs, pending) => {
    expect(run(steps, start)).toEqual({ outputs, pending });
    // The store applies the same changes in place.
    const store = new CellOutputStore();
    store.set("/n.ipynb", "c", start);
    for (const s of steps) store.apply("/n.ipynb", "c", s);
    expect(store.get("/n.ipynb", "c")).toEqual(outputs);
    expect(store.isPending("/n.ipynb", "c")).toBe(pending);
  });

  it("returns the same list object when nothing changed", () => {
    const list = [out("a")];
    expect(reduceOutput(list, false, display("none", "x", true)).outputs).toBe(list);
    expect(reduceOutput(list, false, clear(true)).outputs).toBe(list);
    const empty: KeptOutput[] = [];
    expect(reduceOutput(empty, false, clear(false)).outputs).toBe(empty);
  });

  it("an update for a missing display keeps the pending flag", () => {
    expect(reduceOutput([out("a")], true, display("zz", "x", true)).pending).toBe(true);
  });
});

describe("the store's lists", () => {
  const P = "/n.ipynb";

  it("grows its own list in place while outputs are appended, and tells the cell's subscribers each time", () => {
    const store = new CellOutputStore();
    let told = 0;
    store.subscribe(P, "c", () => told++);
    store.apply(P, "c", out("0"));
    const list = store.get(P, "c");
    for (let i = 1; i < 20_000; i++) store.apply(P, "c", out(String(i)));
    expect(store.get(P, "c")).toBe(list);
    expect(list.length).toBe(20_000);
    expect(list[19_999]).toEqual(out("19999"));
    expect(told).toBe(20_000);
  });

  // A view that drew the list object up to some length relies on a new object for anything else.
  it.each<[string, CellOutput[], boolean]>([
    ["a clear", [clear(false)], true],
    ["a chunk after clear_output(wait)", [clear(true), out("new")], true],
    ["a replaced display", [display("d1", "2", true)], true],
    ["an ignored update", [display("zz", "2", true)], false],
    ["a pending clear alone", [clear(true)], false],
  ])("%s gives a new list object: %s", (_name, steps, fresh) => {
    const store = new CellOutputStore();
    store.apply(P, "c", display("d1", "1"));
    store.apply(P, "c", out("a"));
    const before = store.get(P, "c");
    const shown = [...before];
    for (const s of steps) store.apply(P, "c", s);
    expect(store.get(P, "c") !== before).toBe(fresh);
    if (fresh) expect(before).toEqual(shown);
  });

  it("never grows a list it was given", () => {
    const seeded = [out("from the file")];
    const store = new CellOutputStore();
    store.seedDoc(P, { c: seeded });
    store.apply(P, "c", out("new"));
    expect(seeded).toEqual([out("from the file")]);
    expect(store.get(P, "c")).toEqual([out("from the file"), out("new")]);
    // From then on the store's own copy grows in place.
    const own = store.get(P, "c");
    store.apply(P, "c", out("more"));
    expect(store.get(P, "c")).toBe(own);
  });

  it("reports whether the list changed", () => {
    const store = new CellOutputStore();
    expect(store.apply(P, "c", clear(false))).toBe(false);
    expect(store.apply(P, "c", clear(true))).toBe(false);
    expect(store.apply(P, "c", out("a"))).toBe(true);
    expect(store.apply(P, "c", { type: "execute_input", code: "", execution_count: 1 })).toBe(false);
  });
});

describe("MIME choice", () => {
  const all = () => true;
  it.each<[Record<string, unknown>, string | null]>([
    [{ "text/html": "<b>", "text/plain": "b" }, "text/html"],
    [{ "image/png": null, "image/jpeg": "x", "text/plain": "p" }, "image/jpeg"],
    [{ "application/vnd.vegalite.v4+json": {}, "application/vnd.vega.v3+json": {} }, "application/vnd.vega.v3+json"],
    [{ "application/x-unknown": 1 }, null],
    [{}, null],
  ])("%j → %s", (bundle, mime) => {
    expect(chooseMime(bundle, all)).toBe(mime);
  });

  it("skips types without a renderer", () => {
    expect(chooseMime({ "application/pdf": "x", "text/plain": "p" }, (m) => m !== "application/pdf")).toBe(
      "text/plain",
    );
  });
});

describe("ANSI", () => {
  it.each([
    ["\x1b[31mred\x1b[0m", "color:var(--crimson-11)"],
    ["\x1b[32mg", "color:var(--green-11)"],
    ["\x1b[91mbright", "color:var(--crimson-11)"],
    ["\x1b[37mw\x1b[90mg", "color:var(--gray-11)"],
    ["\x1b[44mbg", "background-color:var(--blue-5)"],
    ["\x1b[48;2;255;0;0mx", "background-color:color-mix(in srgb, #ff0000 22%, transparent)"],
  ])("%j shows %s", (text, style) => {
    expect(ansiToHtml(text)).toContain(style);
  });

  // The converter itself is the oracle for text without escape codes; it writes characters
  // outside ASCII as numeric references, which stand for the same text.
  it.each(["plain\n", "<b>&\"quoted\" 'single'</b>\r\n", "tab\tand \u00e9 \u{1F600}", "", "\n\n"])(
    "%j needs no converter",
    (text) => {
      const converter = new Convert({
        fg: "var(--foreground)",
        bg: "transparent",
        escapeXML: true,
        newline: false,
        stream: false,
      });
      const references = (html: string) =>
        html.replace(/&#x([0-9a-f]+);/gi, (_m, hex: string) => String.fromCodePoint(parseInt(hex, 16)));
      expect(ansiToHtml(text)).toBe(references(converter.toHtml(text)));
    },
  );

  // Plain stream text becomes a text node: it must show what the converted HTML would show.
  it.each<[string, string | null]>([
    ["1\n", "1\n"],
    ["<b>&</b>", "<b>&</b>"],
    ["10%\r20%\r\n", "10%\n20%\n"],
    ["\x1b[31mred", null],
    ["ab\x08c", null],
    ["nul\x00", null],
  ])("%j shows as the text %j", (text, shown) => {
    expect(plainText(text)).toBe(shown);
  });

  it("escapes HTML and drops cursor codes and backspaces", () => {
    const html = ansiToHtml("<b>&\x1b[2K\x1b[1Aab\x08c\rd");
    expect(html).toBe("&lt;b&gt;&amp;abc\rd");
  });

  // Sequences a terminal acts on without drawing, and hyperlinks (OSC 8, ended by ST or BEL).
  const ST = "\x1b\\";
  const link = (uri: string, text: string, end = ST, params = "") =>
    `\x1b]8;${params};${uri}${end}${text}\x1b]8;;${end}`;
  it.each([
    ["tput sgr0 after a colour", "\x1b[1mbold\x1b(B\x1b[m plain", "<b>bold</b> plain"],
    ["other designations and private escapes", "\x1b)0\x1b(0\x1b%Ga\x1b7b\x1b8\x1b=c", "abc"],
    ["a window title and a shell's mark", "\x1b]0;title\x07\x1b]133;A\x1b\\$ ls", "$ ls"],
    [
      "a web link",
      `see ${link("https://example.com/a?b=1&c=2", "docs")}.`,
      'see <a href="https://example.com/a?b=1&amp;c=2" class="underline">docs</a>.',
    ],
    [
      "ended by BEL, with an id",
      link("http://example.com/", "site", "\x07", "id=7"),
      '<a href="http://example.com/" class="underline">site</a>',
    ],
    [
      "a mail address",
      link("mailto:a@example.com", "mail"),
      '<a href="mailto:a@example.com" class="underline">mail</a>',
    ],
    [
      "a quote in the address",
      link('https://example.com/"x', "q"),
      '<a href="https://example.com/&quot;x" class="underline">q</a>',
    ],
    ["a file address stays text", link("file:///etc/passwd", "passwd"), "passwd"],
    ["a script address stays text", link("javascript:alert(1)", "run"), "run"],
    ["a relative address stays text", link("notes.md", "notes"), "notes"],
    [
      "a link never closed runs to the end",
      `\x1b]8;;https://example.com/${ST}open <b>`,
      '<a href="https://example.com/" class="underline">open &lt;b&gt;</a>',
    ],
    [
      "a link started inside another ends it",
      `\x1b]8;;https://a.example/${ST}a\x1b]8;;https://b.example/${ST}b\x1b]8;;${ST}c`,
      '<a href="https://a.example/" class="underline">a</a><a href="https://b.example/" class="underline">b</a>c',
    ],
    [
      "colours carry into and out of a link",
      `\x1b[31mred ${link("https://example.com/", "link")} after\x1b[0m`,
      '<span style="color:var(--crimson-11)">red </span><a href="https://example.com/" class="underline"><span style="color:var(--crimson-11)">link</span></a><span style="color:var(--crimson-11)"> after</span>',
    ],
  ])("%s", (_name, text, html) => expect(ansiToHtml(text)).toBe(html));

  it.each([
    ["var(--crimson-11)", "var(--crimson-5)"],
    ["#123456", "color-mix(in srgb, #123456 22%, transparent)"],
  ])("softens %s", (c, soft) => expect(softenBackground(c)).toBe(soft));
});

describe("copy text", () => {
  it("joins pieces with newlines, strips colours and trailing whitespace", () => {
    const outputs: KeptOutput[] = [
      out("\x1b[31mred"),
      { type: "execute_result", execution_count: 1, data: { "text/plain": ["4", "2"] }, metadata: {} },
      { type: "display_data", data: { "image/png": "x" }, metadata: {}, display_id: null, update: false },
      { type: "error", ename: "ValueError", evalue: "bad", traceback: [] },
      { type: "error", ename: "E", evalue: "v", traceback: ["\x1b[0;31mline1", "line2"] },
      out("\x1b]8;;https://example.com/\x1b\\docs\x1b]8;;\x1b\\\x1b(B\n"),
      out("tail  \n\n"),
    ];
    expect(outputText(outputs)).toBe("red\n42\nValueError: bad\nline1\nline2\ndocs\ntail");
  });
});

describe("normalising", () => {
  it("converts nbformat objects and drops the rest", () => {
    expect(
      normalizeOutputs([
        { output_type: "stream", name: "other", text: ["a", "b"] },
        { output_type: "execute_result", execution_count: null, data: 3 },
        { output_type: "error", ename: "E", evalue: "v", traceback: "tb" },
        { type: "clear_output", wait: false },
        { output_type: "unknown" },
        null,
      ]),
    ).toEqual([
      { type: "stream", name: "stdout", text: "ab" },
      { type: "execute_result", execution_count: 0, data: {}, metadata: {} },
      { type: "error", ename: "E", evalue: "v", traceback: ["tb"] },
    ]);
  });
});

describe("an Output widget's malformed outputs", () => {
  /** The text a user reads of an output list, tags and entities aside. */
  const shown = (outputs: unknown[]) =>
    renderToStaticMarkup(createElement(OutputList, { outputs }))
      .replace(/<[^>]*>/g, "")
      .replace(/&#x27;/g, "'");

  it.each<[string, unknown, string]>([
    ["an error without a traceback", { type: "error", ename: "E", evalue: "v" }, "E: v"],
    ["an error with a traceback of one text", { type: "error", ename: "E", evalue: "v", traceback: "tb" }, "E: vtb"],
    ["an error whose value is a number", { type: "error", ename: "E", evalue: 3, traceback: [] }, "E: 3"],
    [
      "an error whose name is an object",
      { type: "error", ename: { a: 1 }, evalue: "v", traceback: [] },
      "[object Object]: v",
    ],
    ["a display without data", { type: "display_data" }, "[Unsupported output type]"],
    ["a result whose data is a list", { type: "execute_result", data: [1] }, "[Unsupported output type]"],
    ["a display without metadata", { type: "display_data", data: { "text/plain": "'x'" } }, "'x'"],
    ["a stream without text", { type: "stream", name: "stdout" }, ""],
  ])("%s renders as what it holds", (_what, output, text) => {
    expect(shown([output, { type: "stream", name: "stdout", text: "after\n" }])).toBe(text + "after\n");
  });
});

describe("LaTeX outputs", () => {
  const markup = (latex: string) =>
    renderToStaticMarkup(
      createElement(OutputList, { outputs: [{ output_type: "display_data", data: { "text/latex": latex } }] }),
    );

  it.each([
    ["between $$", "$$x^2$$"],
    ["between $", "$x^2$"],
    ["between \\[ and \\]", "\\[x^2\\]"],
    ["between \\( and \\)", "\\(x^2\\)"],
    ["with spaces around the delimiters", "  \\[ x^2 \\]\n"],
    ["in an environment", "\\begin{equation}x^2\\end{equation}"],
    ["without delimiters", "x^2"],
  ])("math %s is typeset, not shown as an error", (_how, latex) => {
    const html = markup(latex);
    expect(html).toContain("katex-display");
    expect(html).not.toContain("katex-error");
  });
});

describe("drawn streams", () => {
  const err = (text: string): KeptOutput => ({ type: "stream", name: "stderr", text });
  const shown = (list: KeptOutput[]) =>
    drawnOutputs(list, list.length).map((d) =>
      d.kind === "stream" ? `${d.name}:${JSON.stringify(d.text)}` : d.output.type,
    );

  it.each<[string, KeptOutput[], string[]]>([
    ["a print loop is one text", [out("0\n"), out("1\n"), out("2\n")], ['stdout:"0\\n1\\n2\\n"']],
    ["print(end='') pieces continue one line", [out("a"), out("b"), out("\n")], ['stdout:"ab\\n"']],
    [
      "another stream or output ends the run",
      [out("a\n"), err("e\n"), out("b\n"), display(null, "x"), out("c\n")],
      ['stdout:"a\\n"', 'stderr:"e\\n"', 'stdout:"b\\n"', "display_data", 'stdout:"c\\n"'],
    ],
    [
      "a progress bar redraws its line across outputs",
      [out("\r 10%"), out("\r 50%"), out("\r100%"), out("\ndone\n")],
      ['stdout:"100%\\ndone\\n"'],
    ],
  ])("%s", (_name, list, expected) => expect(shown(list)).toEqual(expected));

  it.each([
    ["plain\n", "plain\n"],
    ["abc\rX", "Xbc"],
    ["one\r\ntwo\r\n", "one\ntwo\n"],
    ["abc\b\bZ", "aZc"],
    ["\b\bx", "x"],
    ["50%\r\x1b[32m100%\x1b[0m", "\x1b[32m100%\x1b[0m"],
    ["ab\x1b(B\rX", "\x1b(BXb"],
  ])("%j shows as a terminal shows it: %j", (text, shownText) => expect(terminalText(text)).toBe(shownText));

  it("keeps the keys of a growing run's earlier items, so full blocks need no redraw", () => {
    const list = [display(null, "x"), out("a"), out("b")];
    const before = drawnOutputs(list, 2).map((d) => d.key);
    const after = drawnOutputs(list, 3).map((d) => d.key);
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
  });
});

describe("a long stream drawn in pieces", () => {
  const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `${from + i}\n`).join("");

  it.each<[string, string, number]>([
    ["a short text", "a\nb\n", 1],
    ["a text without line ends", "x".repeat(100), 1],
    ["a long text without line ends", "x".repeat(40_000), 1],
    ["a long printed text", lines(0, 20_000), 7],
    ["a long text with a last line still open", lines(0, 20_000) + "tail", 7],
    ["line ends only at the end", "x".repeat(40_000) + "\n", 1],
  ])("%s: the pieces make up the text, each but the last ending a line", (_name, text, count) => {
    const pieces = textPieces(text);
    expect(pieces.join("")).toBe(text);
    expect(pieces).toHaveLength(count);
    expect(pieces.slice(0, -1).every((p) => p.endsWith("\n") && p.length >= 16_384)).toBe(true);
    expect(pieces.every((p) => p.length > 0)).toBe(true);
  });

  it("keeps a growing text's pieces: only the last changes, and new ones follow it", () => {
    const full = lines(0, 50_000);
    let before = textPieces("");
    // Text arriving in uneven batches, some ending inside a line.
    for (let at = 0; at < full.length; at += 7_919) {
      const now = textPieces(full.slice(0, at + 7_919));
      expect(now.slice(0, before.length - 1)).toEqual(before.slice(0, -1));
      expect(now[before.length - 1].startsWith(before.at(-1)!)).toBe(true);
      before = now;
    }
    expect(before.join("")).toBe(full);
  });

  it("shows the whole text of a long run, line for line", () => {
    const text = lines(0, 30_000);
    const html = renderToStaticMarkup(
      createElement(OutputList, { outputs: [{ output_type: "stream", name: "stdout", text }] }),
    );
    const shown = html
      .replace(/<[^>]*>/g, "")
      .replace(/&lt;|&gt;|&amp;/g, (e) => ({ "&lt;": "<", "&gt;": ">", "&amp;": "&" })[e]!);
    expect(shown).toBe(text);
    expect(html.match(/<pre /g)).toHaveLength(1);
  });
});

describe("outputs follow a renamed notebook", () => {
  it.each<[string, string, string, string]>([
    ["the file", "/w/a.ipynb", "/w/b.ipynb", "/w/b.ipynb"],
    ["a folder above it", "/w", "/v", "/v/a.ipynb"],
  ])("renaming %s moves its cells' outputs and pending clears", (_name, from, to, now) => {
    const store = new CellOutputStore();
    store.set("/w/a.ipynb", "c", [out("kept\n")]);
    store.set("/w/a.ipynb2", "c", [out("other\n")]);
    store.setPending("/w/a.ipynb", "c", true);
    let woken = 0;
    store.subscribe(now, "c", () => woken++);
    store.movePaths(from, to);
    expect(store.outputsForDoc(now)).toEqual({ c: [out("kept\n")] });
    expect(store.outputsForDoc("/w/a.ipynb")).toEqual({});
    expect(store.isPending(now, "c")).toBe(true);
    expect(woken).toBe(1);
    // A path that only begins with the same letters is another notebook.
    expect(store.get(from === "/w" ? "/v/a.ipynb2" : "/w/a.ipynb2", "c")).toEqual([out("other\n")]);
  });
});
