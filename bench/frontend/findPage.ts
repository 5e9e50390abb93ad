// The page-side half of the find benchmark, bundled into the page: recomputing the matches of a
// literal query after each keystroke over a 1 MB Markdown document, against CodeMirror's search
// cursor over the same document's text (the code editor's own find).
import { getSchema } from "@tiptap/core";
import { SearchCursor } from "@codemirror/search";
import { Text } from "@codemirror/state";
import { markdownExtensions } from "../../frontend/src/richtext/extensions";
import { loadMarkdown } from "../../frontend/src/richtext/document";
import { buildPattern, MAX_MATCHES, NO_OPTIONS, searchTexts } from "../../frontend/src/richtext/find/pattern";
import { matchesOf, searchSpace, type FindPart } from "../../frontend/src/richtext/find/matches";

type Times = { ours: number[]; peer: number[]; matches: number };

(window as unknown as { zarvoFindBench: (md: string, query: string) => Times }).zarvoFindBench = (md, query) => {
  const schema = getSchema(markdownExtensions({ documentPath: () => null }));
  const doc = schema.nodeFromJSON(loadMarkdown(schema, md).doc);
  const text = Text.of(doc.textBetween(0, doc.content.size, "\n", " ").split("\n"));
  const ours: number[] = [];
  const peer: number[] = [];
  let matches = 0;
  // Each keystroke of the query is one recomputation.
  for (let n = 1; n <= query.length; n++) {
    const typed = query.slice(0, n);
    const t0 = performance.now();
    const parts: FindPart[] = [{ kind: "prose", doc }];
    const space = searchSpace(parts);
    const pattern = buildPattern(typed, NO_OPTIONS)!;
    matches = matchesOf(parts, space, searchTexts(space.texts, pattern.source, pattern.flags, MAX_MATCHES)).length;
    const t1 = performance.now();
    const cursor = new SearchCursor(text, typed, 0, text.length, (s) => s.toLowerCase());
    let count = 0;
    while (!cursor.next().done && count < MAX_MATCHES) count++;
    const t2 = performance.now();
    ours.push(t1 - t0);
    peer.push(t2 - t1);
  }
  return { ours, peer, matches };
};
