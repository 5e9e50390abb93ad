/** What a notebook uses of the running application: its documents, its kernels and its language servers. */
import { useMemo } from "react";
import type { WorkspaceActor } from "../workspace/machine";
import { useWorkspace } from "../workspace/runtimePart";
import type { LanguageServerManager } from "../lsp/manager";
import { useLanguageServerManager } from "../lsp/runtimePart";
import type { KernelSupervisorActor } from "./kernel/supervisorMachine";
import { useKernels } from "./kernel/runtimePart";

export type NotebookRuntime = { workspace: WorkspaceActor; kernel: KernelSupervisorActor; lsp: LanguageServerManager };

export function useNotebookRuntime(): NotebookRuntime {
  const workspace = useWorkspace();
  const kernel = useKernels();
  const lsp = useLanguageServerManager();
  return useMemo(() => ({ workspace, kernel, lsp }), [workspace, kernel, lsp]);
}
