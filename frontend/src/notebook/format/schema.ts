/** The nbformat 4 shape a notebook file must have before it is converted; unknown keys are kept. */
import { z } from "zod";

const text = z.string();
const multiline = z.union([z.string(), z.array(z.string())]);
const object = z.record(z.string(), z.unknown());
const count = z.union([z.int().min(0), z.null()]);

const output = z.discriminatedUnion("output_type", [
  z.looseObject({ output_type: z.literal("stream"), name: text, text: multiline }),
  z.looseObject({
    output_type: z.literal("execute_result"),
    execution_count: count,
    data: object,
    metadata: object.optional(),
  }),
  z.looseObject({ output_type: z.literal("display_data"), data: object, metadata: object.optional() }),
  z.looseObject({
    output_type: z.literal("error"),
    ename: text,
    evalue: text,
    traceback: z.array(z.string()).optional(),
  }),
]);

const common = { id: text.optional(), source: multiline, metadata: object.optional() };

const cell = z.discriminatedUnion("cell_type", [
  z.looseObject({ ...common, cell_type: z.literal("markdown"), attachments: z.record(z.string(), object).optional() }),
  z.looseObject({ ...common, cell_type: z.literal("raw"), attachments: z.record(z.string(), object).optional() }),
  z.looseObject({
    ...common,
    cell_type: z.literal("code"),
    outputs: z.array(output).optional(),
    execution_count: count.optional(),
  }),
]);

export const notebookSchema = z.looseObject({
  metadata: object,
  nbformat_minor: z.int().min(0),
  nbformat: z.literal(4),
  cells: z.array(cell),
});

export type NotebookFile = z.infer<typeof notebookSchema>;
export type FileCell = z.infer<typeof cell>;
export type FileOutput = z.infer<typeof output>;
