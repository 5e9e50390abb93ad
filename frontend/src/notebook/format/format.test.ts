import { describe, expect, it } from "vitest";
import { parseNotebook } from "./parse";
import { serializeNotebook } from "./serialize";
import type { KeptOutput, NotebookDoc, NotebookMeta } from "../model";

const nb = (extra: Record<string, unknown>) =>
  JSON.stringify({ cells: [], metadata: {}, nbformat: 4, nbformat_minor: 5, ...extra });

function roundTrip(text: string): string {
  const r = parseNotebook(text);
  if (!r.ok) throw new Error(r.error);
  return serializeNotebook(r.model, r.meta, r.outputs);
}

describe("refusals", () => {
  it.each([
    ["{not json", /^This file isn't valid JSON, so it can't be opened as a notebook \(.+\)\.$/],
    [
      "null",
      /^This file is valid JSON but isn't a notebook \(the top level should be an object with a `cells` array\)\.$/,
    ],
    ["42", /^This file is valid JSON but isn't a notebook/],
    [
      nb({ nbformat: 3 }),
      /^This notebook uses an older format \(version 3\) that Zarvo can't open yet — only nbformat 4 is supported\.$/,
    ],
    [nb({ nbformat: 5 }), /\(version 5\)/],
    [nb({ nbformat: "4" }), /^This notebook's structure doesn't match the nbformat 4 schema \(nbformat: .+\)\.$/],
    ["[]", /^This notebook's structure doesn't match the nbformat 4 schema \(notebook: .+\)\.$/],
    [
      JSON.stringify({ metadata: {}, nbformat: 4, nbformat_minor: 4 }),
      /^This file is valid JSON but doesn't look like a notebook — its `cells` field is missing or the wrong shape \(cells: .+\)\.$/,
    ],
    [nb({ cells: [{ cell_type: "code", source: 3, metadata: {} }] }), /schema \(cells\.0\.source: /],
    [
      nb({ cells: [{ cell_type: "code", source: "", outputs: [{ output_type: "stream", name: "stdout" }] }] }),
      /cells\.0\.outputs\.0\.text: /,
    ],
    [nb({ metadata: undefined, nbformat_minor: -1 }), /metadata: .+; nbformat_minor: /],
  ])("%s", (text, message) => {
    const r = parseNotebook(text);
    expect(r.ok).toBe(false);
    expect(!r.ok && r.error).toMatch(message);
  });
});

describe("reading", () => {
  it("reads past a UTF-8 byte-order mark and writes the notebook without it, as JSON has no place for one", () => {
    const text = nb({ cells: [{ cell_type: "code", id: "c1", source: "x = 1", metadata: {}, outputs: [] }] });
    const saved = roundTrip("\ufeff" + text);
    expect(saved).toBe(roundTrip(text));
    expect(JSON.parse(saved).cells[0].source).toBe("x = 1");
  });

  it("opens an empty file as one empty markdown cell and writes it in the fixed form", () => {
    const out = roundTrip("  \n");
    const file = JSON.parse(out);
    expect(file.nbformat).toBe(4);
    expect(file.nbformat_minor).toBe(5);
    expect(file.metadata).toEqual({ language_info: { name: "python" } });
    expect(file.cells).toHaveLength(1);
    expect(file.cells[0]).toMatchObject({ cell_type: "markdown", source: "", metadata: {} });
  });

  it("drops outputs of unknown types and joins line arrays", () => {
    const r = parseNotebook(
      nb({
        cells: [
          {
            cell_type: "code",
            id: "c1",
            source: ["a = 1\n", "a"],
            metadata: {},
            execution_count: 2,
            outputs: [{ output_type: "weird" }, 7, { output_type: "stream", name: "stdout", text: ["x\n", "y"] }],
          },
        ],
      }),
    );
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.model.content[0]).toMatchObject({
      type: "codeBlockAtom",
      attrs: { id: "c1", src: "a = 1\na", executionCount: 2 },
    });
    expect(r.outputs.c1).toEqual([{ type: "stream", name: "stdout", text: "x\ny" }]);
  });

  it.each([
    [{ language_info: { name: "julia" }, kernelspec: { language: "r" } }, "julia"],
    [{ kernelspec: { language: "r" } }, "r"],
    [{ language_info: { name: 3 } }, "python"],
  ])("default language of %j is %s", (metadata, language) => {
    const r = parseNotebook(nb({ metadata, cells: [{ cell_type: "code", source: "", metadata: {} }] }));
    expect(r.ok && r.meta.defaultLanguage).toBe(language);
    expect(r.ok && r.model.content[0].attrs).toMatchObject({ language });
  });

  it("replaces duplicate and invalid ids with fresh ones", () => {
    const r = parseNotebook(
      nb({ cells: ["a", "a", "bad id!"].map((id) => ({ cell_type: "raw", id, source: "", metadata: {} })) }),
    );
    if (!r.ok) throw new Error(r.error);
    const ids = r.model.content.map((c) => c.attrs.id);
    expect(ids[0]).toBe("a");
    expect(new Set(ids).size).toBe(3);
    expect(ids[2]).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("shows attachment images from the cell's attachments", () => {
    const r = parseNotebook(
      nb({
        cells: [
          {
            cell_type: "markdown",
            source: "![pic](attachment:a%20b.png)",
            metadata: {},
            attachments: { "a b.png": { "image/png": "QUJD" } },
          },
        ],
      }),
    );
    if (!r.ok) throw new Error(r.error);
    expect(JSON.stringify(r.model.content[0])).toContain('"displaySrc":"data:image/png;base64,QUJD"');
  });
});

describe("writing", () => {
  it("writes keys in the fixed order, one-space indentation and a trailing newline", () => {
    const model: NotebookDoc = {
      type: "doc",
      content: [
        {
          type: "codeBlockAtom",
          attrs: {
            id: "c",
            src: "print(1)",
            language: "python",
            executionCount: 3,
            executionTimeMs: 12,
            executionFailed: false,
            metadata: { tags: [] },
          },
        },
        { type: "rawBlock", attrs: { id: "r", metadata: {} }, content: [{ type: "text", text: "raw\ntext" }] },
        {
          type: "ipyblock",
          attrs: { id: "m", metadata: {}, originalSource: null, attachments: null },
          content: [{ type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "Title" }] }],
        },
      ],
    };
    const meta: NotebookMeta = {
      metadata: { kernelspec: { name: "python3", display_name: "Python 3", language: "python" } },
      nbformat: 4,
      nbformat_minor: 5,
      defaultLanguage: "python",
    };
    const outputs: Record<string, KeptOutput[]> = {
      c: [
        { type: "stream", name: "stdout", text: "1\n" },
        { type: "display_data", data: { "text/plain": "x" }, metadata: {}, display_id: "d", update: false },
        { type: "execute_result", execution_count: 3, data: { "text/plain": "3" }, metadata: {} },
        { type: "error", ename: "E", evalue: "v", traceback: ["t"] },
      ],
    };
    expect(serializeNotebook(model, meta, outputs)).toBe(`{
 "cells": [
  {
   "cell_type": "code",
   "id": "c",
   "source": "print(1)",
   "outputs": [
    {
     "output_type": "stream",
     "name": "stdout",
     "text": "1\\n"
    },
    {
     "output_type": "display_data",
     "data": {
      "text/plain": "x"
     },
     "metadata": {}
    },
    {
     "output_type": "execute_result",
     "execution_count": 3,
     "data": {
      "text/plain": "3"
     },
     "metadata": {}
    },
    {
     "output_type": "error",
     "ename": "E",
     "evalue": "v",
     "traceback": [
      "t"
     ]
    }
   ],
   "execution_count": 3,
   "metadata": {
    "tags": []
   }
  },
  {
   "cell_type": "raw",
   "id": "r",
   "source": "raw\\ntext",
   "metadata": {}
  },
  {
   "cell_type": "markdown",
   "id": "m",
   "source": "# Title\\n",
   "metadata": {}
  }
 ],
 "metadata": {
  "kernelspec": {
   "name": "python3",
   "display_name": "Python 3",
   "language": "python"
  },
  "language_info": {
   "name": "python"
  }
 },
 "nbformat": 4,
 "nbformat_minor": 5
}
`);
  });

  it("raises nbformat_minor to 5 because ids are written, and keeps a higher one", () => {
    expect(JSON.parse(roundTrip(nb({ nbformat_minor: 4 }))).nbformat_minor).toBe(5);
    expect(JSON.parse(roundTrip(nb({ nbformat_minor: 7 }))).nbformat_minor).toBe(7);
  });

  it("writes untouched markdown back as read, attachments included", () => {
    const cell = {
      cell_type: "markdown",
      id: "m",
      source: ["Some <b>html</b>\n", "\n", "```python\nx = 1\n```"],
      metadata: {},
      attachments: { "a.png": { "image/png": "QUJD" } },
    };
    const file = JSON.parse(roundTrip(nb({ cells: [cell] })));
    expect(file.cells[0]).toEqual({ ...cell, source: "Some <b>html</b>\n\n```python\nx = 1\n```" });
  });

  it("writes a raw cell's metadata and attachments back as read", () => {
    const cell = {
      cell_type: "raw",
      id: "r",
      source: "![q](attachment:q.png)",
      metadata: { format: "text/latex", other: { x: 1 } },
      attachments: { "q.png": { "image/png": "QUJD" } },
    };
    const file = JSON.parse(roundTrip(nb({ cells: [cell, { ...cell, id: "s", attachments: undefined }] })));
    expect(file.cells).toEqual([cell, { ...cell, id: "s", attachments: undefined }]);
  });

  it("writes attachments of edited markdown cells from their displayed images", () => {
    const model: NotebookDoc = {
      type: "doc",
      content: [
        {
          type: "ipyblock",
          attrs: { id: "m", metadata: {}, originalSource: null, attachments: null },
          content: [
            {
              type: "image",
              attrs: { src: "attachment:a%20b.png", alt: "pic", displaySrc: "data:image/png;base64,QUJD" },
            },
          ],
        },
      ],
    };
    const file = JSON.parse(serializeNotebook(model, null, {}));
    expect(file.cells[0].attachments).toEqual({ "a b.png": { "image/png": "QUJD" } });
    expect(file.cells[0].source).toMatch(/^!\[pic\]\(attachment:a%20b\.png\)\n$/);
  });

  it("keeps language_info as read, drops unknown keys and display ids", () => {
    const text = nb({
      metadata: { language_info: { name: "python", version: "3.11" } },
      extra: 1,
      cells: [
        {
          cell_type: "code",
          id: "c",
          source: "",
          metadata: {},
          outputs: [{ output_type: "display_data", data: {}, metadata: {}, transient: { display_id: "x" } }],
          foo: 2,
        },
      ],
    });
    const file = JSON.parse(roundTrip(text));
    expect(file.metadata.language_info).toEqual({ name: "python", version: "3.11" });
    expect(file.extra).toBeUndefined();
    expect(file.cells[0].foo).toBeUndefined();
    expect(file.cells[0].outputs[0]).toEqual({ output_type: "display_data", data: {}, metadata: {} });
  });
});

describe("files written by other tools", () => {
  // A cell never run, and outputs kept by a tool that strips the counts, carry null where a run
  // would have put a number; a number read stays that number.
  const result = (count: number | null) => ({
    output_type: "execute_result",
    execution_count: count,
    data: { "text/plain": "2" },
    metadata: {},
  });
  const code = (count: number | null, outputs: object[]) => ({
    cell_type: "code",
    id: "c",
    source: "1 + 1",
    outputs,
    execution_count: count,
    metadata: {},
  });
  // Integers past 2^53, such as 64-bit ids, which JSON.parse alone rounds.
  const BIG = "12345678901234567890";
  const withNumbers = (cellMeta: string, output: string, notebookMeta: string) =>
    JSON.stringify(
      {
        cells: [
          {
            cell_type: "code",
            id: "c",
            source: "f()",
            outputs: [
              {
                output_type: "execute_result",
                execution_count: 1,
                data: { "application/json": { id: "@O" } },
                metadata: {},
              },
            ],
            execution_count: 1,
            metadata: { tracking: { id: "@C", label: "id 12345678901234567890" } },
          },
        ],
        metadata: { language_info: { name: "python" }, origin: "@N" },
        nbformat: 4,
        nbformat_minor: 5,
      },
      null,
      1,
    )
      .replace('"@C"', cellMeta)
      .replace('"@O"', output)
      .replace('"@N"', notebookMeta) + "\n";
  it.each<[string, [string, string, string], [string, string, string]?]>([
    ["a 64-bit id in cell metadata, an output and the notebook's metadata", [BIG, BIG, BIG]],
    [
      "negative, and beyond what a number writes without an exponent",
      [`-${BIG}`, "123456789012345678901234", "9007199254740993"],
    ],
    ["beside a safe integer and a fraction", [BIG, "9007199254740991", "0.5"]],
    // The file's own 12345678901234567000 is what BIG rounds to: which of the two a number read as
    // that value was cannot be told, so both are written as the number holds them, never as BIG.
    [
      "one written as the other rounds",
      ["12345678901234567000", BIG, "0"],
      ["12345678901234567000", "12345678901234567000", "0"],
    ],
  ])("integers keep their digits: %s", (_name, read, written = read) => {
    expect(roundTrip(withNumbers(...read))).toBe(withNumbers(...written));
  });

  it.each([
    ["never run", code(null, [])],
    ["counts stripped, outputs kept", code(null, [result(null)])],
    ["run here or elsewhere", code(4, [result(4)])],
    ["a result counted 0 by its kernel", code(null, [result(0)])],
  ])("execution counts %s are written as read", (_name, cell) => {
    const text =
      JSON.stringify(
        { cells: [cell], metadata: { language_info: { name: "python" } }, nbformat: 4, nbformat_minor: 5 },
        null,
        1,
      ) + "\n";
    expect(roundTrip(text)).toBe(text);
  });

  // nbformat 4.0 wrote no ids and stored texts as line arrays; this one also carries attachments,
  // HTML and a fenced code block in Markdown, and an output of a kind the reader drops.
  const old = {
    cells: [
      {
        cell_type: "markdown",
        metadata: {},
        source: ["# Notes\n", "\n", "<b>bold</b> and ![x](attachment:x.png)\n", "\n", "```python\n", "x = 1\n", "```"],
        attachments: { "x.png": { "image/png": "iVBORw0KGgo=" } },
      },
      {
        cell_type: "code",
        metadata: { collapsed: false },
        execution_count: 3,
        source: ["import sys\n", "print(1)"],
        outputs: [
          { output_type: "stream", name: "stdout", text: ["1\n", "2\n"] },
          {
            output_type: "execute_result",
            execution_count: 3,
            metadata: {},
            data: { "text/plain": ["a\n", "b"], "text/html": ["<b>", "a</b>"] },
          },
          { output_type: "pyerr" },
        ],
      },
      { cell_type: "raw", metadata: { format: "text/latex" }, source: ["\\LaTeX\n", "raw"] },
    ],
    metadata: {
      kernelspec: { name: "python3", display_name: "Python 3", language: "python" },
      language_info: { name: "python" },
    },
    nbformat: 4,
    nbformat_minor: 0,
  };

  it("keeps what was not edited and writes a file nbformat itself accepts", async () => {
    const { execFileSync } = await import("node:child_process");
    const { mkdtempSync, writeFileSync } = await import("node:fs");
    const { join } = await import("node:path");
    const { tmpdir } = await import("node:os");
    const text = roundTrip(JSON.stringify(old));
    const file = JSON.parse(text);
    expect(file.nbformat_minor).toBe(5);
    expect(file.cells[0].source).toBe(old.cells[0].source.join(""));
    expect(file.cells[0].attachments).toEqual(old.cells[0].attachments);
    expect(file.cells[1]).toMatchObject({
      source: "import sys\nprint(1)",
      execution_count: 3,
      metadata: { collapsed: false },
    });
    expect(file.cells[1].outputs).toEqual([
      { output_type: "stream", name: "stdout", text: "1\n2\n" },
      {
        output_type: "execute_result",
        execution_count: 3,
        data: { "text/plain": ["a\n", "b"], "text/html": ["<b>", "a</b>"] },
        metadata: {},
      },
    ]);
    expect(file.cells[2]).toMatchObject({
      cell_type: "raw",
      source: "\\LaTeX\nraw",
      metadata: { format: "text/latex" },
    });
    expect(roundTrip(text)).toBe(text);
    const dir = mkdtempSync(join(tmpdir(), "nb-format-"));
    writeFileSync(join(dir, "n.ipynb"), text);
    execFileSync("/usr/bin/python3", [
      "-c",
      "import nbformat, sys; nbformat.validate(nbformat.read(sys.argv[1], 4))",
      join(dir, "n.ipynb"),
    ]);
  });
});
