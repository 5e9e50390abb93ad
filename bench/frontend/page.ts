// The page-side half of the Markdown benchmark, bundled into the page.
import { marked } from "marked";
import { readMarkdown } from "../../frontend/src/markdown/parse";
import { serializeMarkdown } from "../../frontend/src/markdown/serialize";

(window as unknown as { zarvoBench: (md: string) => { ours: number; peer: number } }).zarvoBench = (md: string) => {
  const t0 = performance.now();
  const read = readMarkdown(md);
  // Written in its normal form, every block converted, as after editing everything.
  serializeMarkdown(read.doc, null);
  const t1 = performance.now();
  marked.parse(md, { gfm: true, async: false });
  const t2 = performance.now();
  return { ours: t1 - t0, peer: t2 - t1 };
};
