/** Medians of our parse + serialise and of serialise alone of one notebook, in milliseconds, over R runs. */
import { readFileSync } from "node:fs";
import { parseNotebook } from "../../frontend/src/notebook/format/parse";
import { serializeNotebook } from "../../frontend/src/notebook/format/serialize";

const [path, runsText] = process.argv.slice(2);
const text = readFileSync(path, "utf8");
const both: number[] = [];
const write: number[] = [];
for (let i = 0; i < Number(runsText); i++) {
  const start = performance.now();
  const parsed = parseNotebook(text);
  if (!parsed.ok) throw new Error(parsed.error);
  const parsedAt = performance.now();
  serializeNotebook(parsed.model, parsed.meta, parsed.outputs);
  const end = performance.now();
  both.push(end - start);
  write.push(end - parsedAt);
}
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(median(both), median(write));
