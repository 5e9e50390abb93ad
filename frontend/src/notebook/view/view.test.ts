import { describe, expect, it } from "vitest";
import { formatDuration, gutterLabel } from "./format";
import { groupOffers } from "../kernel/KernelToolbar";
import type { InspectResult, JupyterKernel, RuntimeEnvironment } from "../../bindings";
import { inspectionHtml } from "./inspection";

describe("code cell texts", () => {
  it.each([
    [0, "0ms"],
    [639.6, "640ms"],
    [999.4, "999ms"],
    [1000, "1.0s"],
    [2500, "2.5s"],
  ])("%d ms reads %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each<[number | null, "queued" | "running" | null, string]>([
    [null, null, ""],
    [3, null, "[3]"],
    [3, "queued", "[*]"],
    [null, "running", "[*]"],
  ])("count %s while %s shows %j", (count, run, label) => expect(gutterLabel(count, run)).toBe(label));
});

describe("kernel picker", () => {
  const env = (kind: RuntimeEnvironment["kind"]): RuntimeEnvironment => ({
    kind,
    python_path: `/${kind}/bin/python`,
    version: "3.11",
    name: null,
    prefix: `/${kind}`,
    package_manager: "pip",
    metadata: {},
  });
  const offer = (name: string, environment: RuntimeEnvironment | null): JupyterKernel => ({
    name,
    display_name: name,
    language: "python",
    argv: [],
    spec_dir: null,
    source: "synthesized",
    installer: "pip",
    environment,
  });
  it("groups offers by environment kind in order of first appearance", () => {
    const groups = groupOffers([
      offer("a", env("conda")),
      offer("b", null),
      offer("c", env("system")),
      offer("d", env("conda")),
    ]);
    expect(groups.map(([k, l]) => [k, l.map((o) => o.name)])).toEqual([
      ["conda", ["a", "d"]],
      ["other", ["b"]],
      ["system", ["c"]],
    ]);
  });
});

describe("kernel inspection tooltip", () => {
  it.each<[InspectResult | null, string | null]>([
    [null, null],
    [{ found: false, data: { "text/plain": "len" } }, null],
    [{ found: true, data: { "text/plain": "   " } }, null],
    [
      { found: true, data: { "text/plain": "\x1b[31mSignature:\x1b[0m len(obj, /)" } },
      '<pre class="cm-kernel-inspect-pre"><span style="color:var(--crimson-11)">Signature:</span> len(obj, /)</pre>',
    ],
    [
      { found: true, data: { "text/plain": "a <b> & c" } },
      '<pre class="cm-kernel-inspect-pre">a &lt;b&gt; &amp; c</pre>',
    ],
    [
      { found: true, data: { "text/html": ["<b>bold</b>", "<i>it</i>"], "text/plain": "plain" } },
      "<b>bold</b><i>it</i>",
    ],
    [
      { found: true, data: { "text/html": " ", "text/plain": "plain" } },
      '<pre class="cm-kernel-inspect-pre">plain</pre>',
    ],
  ])("%j shows %j", (result, html) => expect(inspectionHtml(result, (h) => h)).toBe(html));
});
