import { describe, expect, it } from "vitest";
import type { CellOutput } from "../bindings";
import { parseNotebook } from "./format/parse";
import { isKeptOutputType } from "./model";
import { outputChange } from "./outputs/reducer";
import { normalizeOutputs } from "./outputs/normalize";

// One output of each type the kernel sends, in the page's form.
const outputs: Record<CellOutput["type"], CellOutput> = {
  stream: { type: "stream", name: "stdout", text: "hi\n" },
  execute_result: { type: "execute_result", execution_count: 1, data: { "text/plain": "2" }, metadata: {} },
  display_data: { type: "display_data", data: { "text/plain": "d" }, metadata: {}, display_id: null, update: false },
  error: { type: "error", ename: "E", evalue: "v", traceback: [] },
  clear_output: { type: "clear_output", wait: false },
  execute_input: { type: "execute_input", code: "1+1", execution_count: 1 },
  execute_reply: { type: "execute_reply", status: "ok", execution_count: 1 } as CellOutput,
};
const kept = new Set(["stream", "execute_result", "display_data", "error"]);

describe("the output types a cell keeps", () => {
  it.each(Object.keys(outputs))("%s: the same verdict in the store, the loader and the file reader", (type) => {
    const keeps = kept.has(type);
    expect(isKeptOutputType(type)).toBe(keeps);
    expect(normalizeOutputs([outputs[type as CellOutput["type"]]]).length).toBe(keeps ? 1 : 0);
    if (type !== "clear_output") {
      expect(outputChange([], false, outputs[type as CellOutput["type"]]).change.kind).toBe(keeps ? "append" : "none");
    }
    const file = {
      nbformat: 4,
      nbformat_minor: 5,
      metadata: {},
      cells: [
        {
          cell_type: "code",
          id: "a",
          source: "",
          metadata: {},
          execution_count: null,
          outputs: [
            {
              output_type: type,
              name: "stdout",
              text: "",
              data: {},
              metadata: {},
              execution_count: 1,
              ename: "E",
              evalue: "v",
              traceback: [],
            },
          ],
        },
      ],
    };
    const read = parseNotebook(JSON.stringify(file));
    if (!read.ok) throw new Error(read.error);
    expect((read.outputs.a ?? []).map((o) => o.type)).toEqual(keeps ? [type] : []);
  });

  it.each([undefined, null, 3, "", "Stream", "update_display_data"])("refuses %j", (type) => {
    expect(isKeptOutputType(type)).toBe(false);
  });
});
