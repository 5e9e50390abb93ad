/** A kept output as an nbformat output object, the form notebook files and widget state hold. */
import type { JsonObject, KeptOutput } from "../model";
import { readWithoutCount } from "../outputs/normalize";

export function outputToFile(o: KeptOutput): JsonObject {
  switch (o.type) {
    case "stream":
      return { output_type: "stream", name: o.name, text: o.text };
    case "execute_result":
      return {
        output_type: "execute_result",
        execution_count: readWithoutCount(o) ? null : o.execution_count,
        data: (o.data ?? {}) as JsonObject,
        metadata: (o.metadata ?? {}) as JsonObject,
      };
    case "display_data":
      return {
        output_type: "display_data",
        data: (o.data ?? {}) as JsonObject,
        metadata: (o.metadata ?? {}) as JsonObject,
      };
    case "error":
      return { output_type: "error", ename: o.ename, evalue: o.evalue, traceback: o.traceback ?? [] };
  }
}
