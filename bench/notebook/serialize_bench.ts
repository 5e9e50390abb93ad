/** Median time of our parse + serialise of one notebook, in milliseconds, over R runs. */
import { readFileSync } from "node:fs";
import { parseNotebook } from "../../frontend/src/notebook/format/parse";
import { serializeNotebook } from "../../frontend/src/notebook/format/serialize";

const [path, runsText] = process.argv.slice(2);
const text = readFileSync(path, "utf8");
const times: number[] = [];
for (let i = 0; i < Number(runsText); i++) {
  const start = performance.now();
  const parsed = parseNotebook(text);
  if (!parsed.ok) throw new Error(parsed.error);
  serializeNotebook(parsed.model, parsed.meta, parsed.outputs);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)]);
