/** The environments found on the machine, each with its kernels and how to add one. */
import { useState } from "react";
import { Check, ChevronRight, FileCode } from "lucide-react";
import type { JupyterKernel, RuntimeEnvironment } from "../bindings";
import { copyText, opener } from "../plugins";
import { kernelDisplayName } from "../notebook/kernel/environment";
import { environmentName, groupKernels } from "./environments";
import { InstallerIcon, KindIcon, LanguageMark } from "./icons";
import { useEnvironments, useKernelSpecs, useRediscover } from "../services/queries";
import { addKernelState, KERNEL_PACKAGES } from "./tables";
import { Badge, Card, Muted, RefreshButton } from "./ui";

/** Where "Install Python" sends the user. */
export const PYTHON_DOWNLOAD_URL = "https://www.python.org/downloads/";

export function EnvironmentsSection({ root, activePrefix }: { root: string | null; activePrefix: string | null }) {
  const environments = useEnvironments(root);
  const kernels = useKernelSpecs(root);
  const rediscover = useRediscover();
  const busy = environments.isFetching || kernels.isFetching;
  return (
    <div className="space-y-3">
      <div className="flex justify-end">
        <RefreshButton busy={busy} onClick={rediscover} />
      </div>
      <EnvironmentsContent
        environments={environments}
        kernels={kernels.data ?? null}
        kernelsNote={kernels.isError ? "Failed to discover kernels." : "Discovering kernels…"}
        activePrefix={activePrefix}
      />
    </div>
  );
}

/**
 * The cards and "Other kernels". `kernels` is null while the kernels have not been discovered (or
 * their discovery failed): a card then claims none and offers no install, saying `kernelsNote`.
 */
function EnvironmentsContent({
  environments,
  kernels,
  kernelsNote,
  activePrefix,
}: {
  environments: { data?: RuntimeEnvironment[]; isError: boolean };
  kernels: JupyterKernel[] | null;
  kernelsNote: string;
  activePrefix: string | null;
}) {
  if (environments.isError) return <Muted>Failed to discover environments.</Muted>;
  if (environments.data === undefined) return <Muted>Discovering environments…</Muted>;
  if (environments.data.length === 0) return <EmptyCard />;
  const { cards, other } = groupKernels(environments.data, kernels ?? []);
  return (
    <>
      {cards.map(({ env, kernels: own }) => (
        <EnvironmentCard
          key={env.prefix}
          env={env}
          kernels={kernels && own}
          kernelsNote={kernelsNote}
          active={env.prefix === activePrefix}
        />
      ))}
      {other.length > 0 && (
        <Card>
          <div className="font-medium">Other kernels</div>
          <div className="text-xs opacity-60">Registered kernels not tied to a discovered environment.</div>
          <div className="mt-2 space-y-1">
            {other.map((k) => (
              <KernelRow key={`${kernelDisplayName(k)}\n${k.language}`} kernel={k} />
            ))}
          </div>
        </Card>
      )}
    </>
  );
}

function EnvironmentCard({
  env,
  kernels,
  kernelsNote,
  active,
}: {
  env: RuntimeEnvironment;
  kernels: JupyterKernel[] | null;
  kernelsNote: string;
  active: boolean;
}) {
  const [open, setOpen] = useState(false);
  return (
    <Card>
      <div data-testid="environment-card" className="flex items-start gap-2">
        <KindIcon kind={env.kind} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2 font-medium">
            {environmentName(env)}
            {active && <Badge className="border-green-600 text-green-700">Active</Badge>}
          </div>
          <div className="text-xs opacity-70">
            {env.kind}
            {env.version ? ` · ${env.version}` : ""}
          </div>
          <div className="truncate font-mono text-xs opacity-60" title={env.prefix}>
            {env.prefix}
          </div>
        </div>
      </div>
      <button className="mt-2 flex items-center gap-1 text-xs" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <ChevronRight className={`size-3 transition-transform ${open ? "rotate-90" : ""}`} />
        Installed kernels
        {kernels && <Badge>{kernels.length}</Badge>}
      </button>
      {open && (
        <div className="mt-1 space-y-1 pl-4">
          {kernels === null ? (
            <div className="text-xs opacity-60">{kernelsNote}</div>
          ) : kernels.length === 0 ? (
            <div className="text-xs opacity-60">No kernels installed in this environment yet.</div>
          ) : (
            kernels.map((k) => <KernelRow key={`${kernelDisplayName(k)}\n${k.language}`} kernel={k} />)
          )}
        </div>
      )}
      <AddKernel env={env} kernels={kernels} />
    </Card>
  );
}

function KernelRow({ kernel }: { kernel: JupyterKernel }) {
  return (
    <div data-testid="kernel-row" className="flex items-center gap-2 text-sm">
      <span className="relative">
        <LanguageMark language={kernel.language} className="size-3.5" />
        <Check className="absolute -right-1 -bottom-1 size-2.5 text-green-600" />
      </span>
      <span>{kernelDisplayName(kernel)}</span>
      <span className="text-xs opacity-60">{kernel.language}</span>
      {kernel.installer !== "unknown" && (
        <Badge>
          <InstallerIcon installer={kernel.installer} />
          {kernel.installer}
        </Badge>
      )}
      <Badge>{kernel.source}</Badge>
    </div>
  );
}

function AddKernel({ env, kernels }: { env: RuntimeEnvironment; kernels: JupyterKernel[] | null }) {
  const [language, setLanguage] = useState<string>("python");
  const choice = KERNEL_PACKAGES.find((p) => p.language === language);
  // Until the kernels are known, whether one is missing is not known either.
  const state =
    choice && kernels
      ? addKernelState(
          choice,
          kernels.map((k) => k.language),
          env,
        )
      : null;
  return (
    <div className="mt-3 border-t pt-2 text-xs">
      <div className="flex items-center gap-2">
        <span className="font-medium">Add a kernel</span>
        <select
          aria-label="Kernel package"
          className="rounded border bg-transparent px-1 py-0.5"
          value={language}
          onChange={(e) => setLanguage(e.target.value)}
        >
          {!choice && <option value="">Select a kernel</option>}
          {KERNEL_PACKAGES.map((p) => (
            <option key={p.language} value={p.language}>
              {`${p.label} (${p.package})`}
            </option>
          ))}
        </select>
        {state?.kind === "installed" && <Badge className="border-green-600 text-green-700">Installed</Badge>}
      </div>
      {state?.kind === "missing" && <div className="mt-2 opacity-70">{state.text}</div>}
      {state?.kind === "command" && (
        <div className="mt-2 space-y-1">
          <div className="flex items-center justify-between gap-2">
            <span className="opacity-70">{state.text}</span>
            <button className="rounded border px-2 py-0.5" onClick={() => void copyText(state.command).catch(() => {})}>
              Copy
            </button>
          </div>
          <pre
            data-testid="add-kernel-command"
            className="overflow-x-auto rounded bg-black/5 p-2 font-mono dark:bg-white/10"
          >
            {state.command}
          </pre>
        </div>
      )}
    </div>
  );
}

function EmptyCard() {
  return (
    <Card className="text-center">
      <FileCode className="mx-auto size-8 text-sky-600" />
      <div className="mt-2 font-medium">Zarvo needs Python to run notebooks</div>
      <div className="mt-1 text-sm opacity-70">
        No Python environments were found on your PATH or in common locations. Install Python, then Refresh.
      </div>
      <button
        className="mt-3 rounded border px-3 py-1 text-sm"
        onClick={() => void opener.openUrl(PYTHON_DOWNLOAD_URL).catch(() => {})}
      >
        Install Python
      </button>
    </Card>
  );
}
