vi.mock("../../lsp/log", () => ({ lspLog: () => {} }));
import { afterEach, expect, it, vi } from "vitest";
import { hasServer, LanguageServerManager } from "../../lsp/manager";
import { notebookLanguage } from "../../lsp/notebookSync";
import { FakeCore, quietHost } from "../../lsp/testing/fakeCore";
import { parseNotebook } from "../format/parse";
import { codeCell, type Cell } from "../model";
import { snapshotCells } from "./notebookLsp";

let manager: LanguageServerManager | null = null;
afterEach(() => manager?.dispose());

const fileCells = (metadata: object, cells: Array<{ source: string; metadata?: object }>): Cell[] => {
  const parsed = parseNotebook(
    JSON.stringify({
      cells: cells.map((c, i) => ({
        cell_type: "code",
        id: `c${i}`,
        source: c.source,
        metadata: c.metadata ?? {},
        outputs: [],
        execution_count: null,
      })),
      metadata,
      nbformat: 4,
      nbformat_minor: 5,
    }),
  );
  if (!parsed.ok) throw new Error(parsed.error);
  return parsed.model.content;
};

it.each<[string, () => Cell[], string | null, string, string]>([
  [
    "a notebook made here, then given an R kernel",
    () => [codeCell("x <- c(1, 2)"), codeCell("mean(x)")],
    "r",
    "r",
    "x <- c(1, 2)\n\nmean(x)",
  ],
  [
    "a Julia notebook file before its kernel runs",
    () => fileCells({ kernelspec: { language: "julia" } }, [{ source: "f(x) = 2x" }, { source: "f(3)" }]),
    null,
    "julia",
    "f(x) = 2x\n\nf(3)",
  ],
  [
    "a Python notebook with a cell that names R as its language",
    () =>
      fileCells({ language_info: { name: "python" } }, [
        { source: "import os" },
        { source: "y <- c(1, 2)", metadata: { language: "R" } },
        { source: "os.getcwd()" },
      ]),
    "python",
    "python",
    "import os\n\nos.getcwd()",
  ],
])("%s: the server gets the cells of the notebook's language", async (_, cells, kernel, language, text) => {
  const core = new FakeCore();
  manager = new LanguageServerManager(core, quietHost());
  const list = cells();
  const chosen = notebookLanguage(
    kernel,
    list.flatMap((c) => (c.type === "codeBlockAtom" ? [c.attrs.language] : [])),
    hasServer,
  );
  expect(chosen).toBe(language);
  const sync = manager.getOrCreateSync("/w/n.ipynb", chosen)!;
  sync.setSnapshot(snapshotCells("/w/n.ipynb", list, chosen));
  await vi.waitFor(() => expect(core.servers.get("server-1")?.notifications("textDocument/didOpen")).toHaveLength(1));
  expect(core.servers.get("server-1")!.notifications("textDocument/didOpen")).toEqual([
    {
      textDocument: {
        uri: expect.stringMatching(/^file:\/\/\/w\/n\.ipynb\.zarvo\./),
        languageId: language,
        version: 0,
        text,
      },
    },
  ]);
});
