// Sums a Chromium trace's events on the page's main thread by name: node traceSummary.mjs TRACE [TOP]
// Prints inclusive milliseconds, counts, and for style recalcs the elements restyled.
import { readFileSync } from "node:fs";

const [file, top = "40"] = process.argv.slice(2);
const raw = JSON.parse(readFileSync(file, "utf8"));
const events = Array.isArray(raw) ? raw : raw.traceEvents;
const main = new Set(
  events
    .filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain")
    .map((e) => `${e.pid}:${e.tid}`),
);
const totals = new Map();
const open = new Map();
let restyled = 0;
let restyles = 0;
const add = (name, dur, e) => {
  const t = totals.get(name) ?? { ms: 0, count: 0 };
  t.ms += dur / 1000;
  t.count++;
  totals.set(name, t);
  const count = e?.args?.elementCount ?? e?.args?.data?.elementCount;
  if (name === "UpdateLayoutTree" && typeof count === "number") {
    restyled += count;
    restyles++;
  }
};
for (const e of events) {
  if (!main.has(`${e.pid}:${e.tid}`)) continue;
  if (e.ph === "X") add(e.name, e.dur ?? 0, e);
  else if (e.ph === "B") (open.get(e.name) ?? open.set(e.name, []).get(e.name)).push(e);
  else if (e.ph === "E") {
    const b = open.get(e.name)?.pop();
    if (b) add(e.name, e.ts - b.ts, { args: { ...b.args, ...e.args } });
  }
}
const rows = [...totals].sort((a, b) => b[1].ms - a[1].ms).slice(0, Number(top));
for (const [name, { ms, count }] of rows) console.log(`${ms.toFixed(1).padStart(9)} ms ${String(count).padStart(6)}  ${name}`);
console.log(`style recalcs with a count: ${restyles}, elements restyled: ${restyled}`);
