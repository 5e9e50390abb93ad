import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import { join } from "node:path";
import { readMarkdown } from "./parse";
import { serializeMarkdown } from "./serialize";
import type { DocNode } from "./nodes";

// Real READMEs shipped by Debian packages: Markdown written by many hands, read and written back.
const DOC = "/usr/share/doc";
const MARKER = "Zzedited";

function realReadmes(limit: number): Array<[string, string]> {
  const seen = new Set<string>();
  const out: Array<[string, string]> = [];
  const names = existsSync(DOC) ? readdirSync(DOC).sort() : [];
  for (const name of names) {
    for (const file of ["README.md", "README.md.gz"]) {
      const path = join(DOC, name, file);
      if (!existsSync(path)) continue;
      const bytes = readFileSync(path);
      const text = (file.endsWith(".gz") ? gunzipSync(bytes) : bytes).toString("utf8");
      const hash = createHash("sha256").update(text).digest("hex");
      if (text.length < 1500 || seen.has(hash)) continue;
      seen.add(hash);
      out.push([`${name}/${file}`, text]);
    }
  }
  // Spread the pick over the alphabet rather than taking the first few.
  const step = Math.max(1, Math.floor(out.length / limit));
  return out.filter((_, i) => i % step === 0).slice(0, limit);
}

function render(markdown: string): string {
  return execFileSync(
    "cmark-gfm",
    [
      "--unsafe",
      "-e",
      "table",
      "-e",
      "strikethrough",
      "-e",
      "autolink",
      "-e",
      "tagfilter",
      "-e",
      "tasklist",
      "-e",
      "footnotes",
    ],
    { input: markdown, encoding: "utf8", maxBuffer: 64 << 20 },
  );
}

/** HTML with runs of white space made one blank: a line feed and a blank inside text show the same. */
function sameLook(html: string): string {
  return html.replace(/\s+/g, " ");
}

/** Appends the marker word to the first top-level paragraph that ends in plain text. */
function editOneParagraph(doc: DocNode): boolean {
  for (const block of doc.content ?? []) {
    const last = block.content?.[block.content.length - 1];
    if (
      block.type !== "paragraph" ||
      last?.type !== "text" ||
      last.marks?.length ||
      !/[A-Za-z.]$/.test(last.text ?? "")
    )
      continue;
    block.content = [...block.content!.slice(0, -1), { ...last, text: last.text + " " + MARKER }];
    return true;
  }
  return false;
}

const files = realReadmes(10);

describe.runIf(files.length > 0)("real READMEs", () => {
  it("are found on this machine", () => {
    expect(files.length).toBeGreaterThanOrEqual(3);
  });

  it.each(files)("%s is written back byte for byte when nothing was edited", (_name, text) => {
    const read = readMarkdown(text);
    expect(serializeMarkdown(read.doc, read.sources)).toBe(text.replace(/\r\n?/g, "\n"));
  });

  it.each(files)("%s renders the same after one paragraph was edited", (_name, text) => {
    const read = readMarkdown(text);
    const doc = structuredClone(read.doc);
    if (!editOneParagraph(doc)) return;
    const saved = serializeMarkdown(doc, read.sources);
    expect(saved).toContain(MARKER);
    // Soft line breaks of the edited paragraph become blanks, which show the same.
    expect(sameLook(render(saved).replace(" " + MARKER, ""))).toBe(sameLook(render(text)));
  });

  it.each(files)("%s in its normal form renders the same", (_name, text) => {
    // Written without the recorded text (every block in its normal form), the document still shows the same.
    const normal = serializeMarkdown(readMarkdown(text).doc);
    expect(sameLook(render(normal))).toBe(sameLook(render(text)));
  });
});
