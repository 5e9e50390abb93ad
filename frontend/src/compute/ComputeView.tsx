/** The compute view: what the application can run code with, in three sections. */
import { useSelector } from "@xstate/react";
import { useNotebookRuntime } from "../notebook/notebookRuntime";
import { useKernel } from "../notebook/kernel/useKernel";
import { KernelStatusBadge } from "../notebook/kernel/KernelStatusBadge";
import { EnvironmentsSection } from "./EnvironmentsSection";
import { KernelsSection } from "./KernelsSection";
import { LanguagesSection } from "./LanguagesSection";
import { useEnvironments } from "../services/queries";
import { useComputeSection } from "./sectionStore";
import { computeSection } from "./tables";
import { defaultPythonEnvironment } from "../lsp/environment";

/** The active notebook's kernel status, and the prefix of the environment in force. */
function useActiveKernel(root: string | null) {
  const runtime = useNotebookRuntime();
  const active = useSelector(runtime.workspace, (s) => s.context.active);
  const kernel = useKernel(runtime, active ?? "");
  const environments = useEnvironments(root).data ?? [];
  // Without a notebook kernel, the environment the language servers default to.
  const fallback = defaultPythonEnvironment(environments)?.prefix ?? null;
  return { active: active ?? "", kernel, activePrefix: kernel.env?.prefix ?? fallback };
}

export function ComputeView() {
  const runtime = useNotebookRuntime();
  const root = useSelector(runtime.workspace, (s) => s.context.root);
  const section = computeSection(useComputeSection());
  const { active, kernel, activePrefix } = useActiveKernel(root);
  return (
    <div className="mx-auto max-w-3xl p-6">
      <div className="mb-4 flex items-start justify-between gap-4">
        <div>
          <h1 className="text-lg font-semibold">{section.label}</h1>
          <p className="text-sm opacity-70">{section.description}</p>
        </div>
        {section.kernelStatus && kernel.actor && <KernelStatusBadge path={active} error={kernel.kernelError} />}
      </div>
      {section.id === "environments" && <EnvironmentsSection root={root} activePrefix={activePrefix} />}
      {section.id === "kernels" && <KernelsSection />}
      {section.id === "languages" && <LanguagesSection />}
    </div>
  );
}
