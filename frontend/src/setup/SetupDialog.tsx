/** The first-run setup dialog: three checks that the machine can run notebooks, revealed in turn. */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useSelector } from "@xstate/react";
import { Dialog } from "radix-ui";
import { Check, ChevronDown, Circle, FileCode, Loader2, X } from "lucide-react";
import { useEnvironments, useKernelSpecs, useRediscover } from "../services/queries";
import { ipykernelInstallCommand, managedPythonAdvice } from "../compute/commandLines";
import { copyText, opener } from "../plugins";
import { useWorkspace } from "../workspace/runtimePart";
import { useStoreSelector } from "../services/useStoreSelector";
import { useKeyedState } from "../services/useKeyedState";
import { useUsageReporting } from "../services/usageSwitch";
import { Switch } from "../settings/layout";
import {
  findings,
  foundShare,
  kernelsSummary,
  SetupSteps,
  INITIAL_PROGRESS,
  type CheckStatus,
  type Progress,
} from "./checks";
import { onboardingStore } from "./onboardingStore";
import { kernelInstall } from "./kernelInstall";

/** Where the two buttons of the checks send the user. */
export const PYTHON_SITE = { name: "python.org", url: "https://www.python.org/downloads/" };
export const MINICONDA_URL = "https://www.anaconda.com/docs/getting-started/miniconda/install";

export function SetupDialog() {
  const visible = useStoreSelector(onboardingStore, (s) => s.context.visible);
  return (
    <Dialog.Root open={visible} onOpenChange={(open) => !open && onboardingStore.trigger.dismissed()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        {visible && <SetupContent />}
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SetupContent() {
  const workspace = useWorkspace();
  const root = useSelector(workspace, (s) => s.context.root);
  const environments = useEnvironments(root);
  const kernelspecs = useKernelSpecs(root);
  const rediscover = useRediscover();
  const found = findings(environments, kernelspecs);
  const [progress, setProgress] = useState<Progress>(INITIAL_PROGRESS);
  const steps = useRef<SetupSteps | null>(null);
  const installing = useStoreSelector(kernelInstall.store, (s) => s.context.running);
  useEffect(() => {
    const s = new SetupSteps(setProgress);
    steps.current = s;
    return () => s.dispose();
  }, []);
  const { python, pm, kernels } = found.results;
  useEffect(() => steps.current?.offer({ python, pm, kernels }), [python, pm, kernels]);
  const recheckKernels = () => {
    rediscover();
    steps.current?.recheckKernels({ python, pm, kernels: null });
  };
  // The kernels asked again while the install ran may have answered before it ended; the runtime
  // asks them once more when it ends, and this step waits for that answer.
  const wasInstalling = useRef(installing);
  useEffect(() => {
    if (wasInstalling.current && !installing) steps.current?.recheckKernels({ python, pm, kernels: null });
    wasInstalling.current = installing;
  });

  const interpreter = found.interpreter;
  const command = interpreter ? ipykernelInstallCommand(interpreter.path, interpreter.manager) : null;
  const pmName = found.packageManager ?? "Package manager";
  return (
    <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[90vh] w-[44rem] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-hidden rounded-xl border bg-white text-neutral-900 shadow-xl dark:bg-neutral-900 dark:text-neutral-100">
      <div className="relative hidden w-40 shrink-0 bg-neutral-800 sm:block" aria-hidden>
        <div
          data-testid="setup-overlay"
          className="absolute inset-0 bg-green-600 transition-opacity"
          style={{ opacity: 0.86 * foundShare(progress) }}
        />
      </div>
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        <div className="flex items-start justify-between">
          <Dialog.Title className="sr-only">Set up Zarvo</Dialog.Title>
          <h2 className="text-xl font-semibold">
            Let's make sure
            <br />
            {" you're ready to run."}
          </h2>
          <Dialog.Close aria-label="Close" className="rounded p-1 hover:bg-black/5 dark:hover:bg-white/10">
            <X className="size-4" />
          </Dialog.Close>
        </div>
        <Dialog.Description className="mt-1 text-sm opacity-70">
          We checked the essentials for editing and running notebooks on this machine.
        </Dialog.Description>
        <div className="mt-4 divide-y rounded-lg border">
          <CheckRow
            title="Python runtime"
            status={progress.python}
            summary={{
              checking: "Scanning system paths…",
              found: "Python is installed and ready",
              not_found: "Python was not detected",
            }}
            body={{
              checking: "Scanning system paths…",
              found: (
                <>
                  <div>Python is installed and ready.</div>
                  {found.interpreter && (
                    <div className="mt-1 flex items-center gap-1 font-mono text-xs opacity-70">
                      <FileCode className="size-3.5 text-sky-600" />
                      {found.interpreter.path}
                      {found.interpreter.version ? ` — v${found.interpreter.version}` : ""}
                    </div>
                  )}
                </>
              ),
              not_found: (
                <>
                  <div>Python wasn't detected. You'll need it to run notebooks.</div>
                  <LinkButton url={PYTHON_SITE.url}>Download Python from {PYTHON_SITE.name}</LinkButton>
                </>
              ),
            }}
          />
          <CheckRow
            title="Package manager"
            status={progress.pm}
            recommended={progress.pm === "not_found"}
            summary={{
              checking: "Looking for conda, poetry, pip…",
              found: `${pmName} detected`,
              not_found: "No package manager found",
            }}
            body={{
              checking: "Looking for conda, poetry, pip…",
              found: `${pmName} detected.`,
              not_found: (
                <>
                  <div>No package manager found. We recommend Miniconda.</div>
                  <LinkButton url={MINICONDA_URL}>Install Miniconda</LinkButton>
                </>
              ),
            }}
          />
          <CheckRow
            title="Compute kernels"
            status={progress.kernels}
            summary={{
              checking: "Scanning available environments…",
              found: kernelsSummary(found.kernelNames.length),
              not_found: "No compute kernels found",
            }}
            body={{
              checking: "Enumerating available kernels…",
              found: (
                <>
                  <div>Kernels available:</div>
                  <ul className="mt-1 space-y-0.5">
                    {found.kernelNames.slice(0, 4).map((name, i) => (
                      <li key={i} className="flex items-center gap-1 text-xs">
                        <Check className="size-3 text-green-600" />
                        {name}
                      </li>
                    ))}
                  </ul>
                </>
              ),
              not_found: "No kernels found in your environments.",
            }}
          />
          {progress.kernels === "not_found" && command && (
            <CheckRow
              title="Install a Python kernel"
              status="not_found"
              summary={{ not_found: "Required to run Python code" }}
              body={{
                not_found: interpreter?.externallyManaged ? (
                  // pip refuses this Python ("externally-managed-environment"): no line that only fails.
                  <div className="space-y-2">
                    <div data-testid="setup-managed-python">{`${managedPythonAdvice(interpreter.path)}.`}</div>
                    <button className="rounded border px-2 py-1 text-xs" onClick={recheckKernels}>
                      Re-check kernels
                    </button>
                  </div>
                ) : (
                  <InstallKernel
                    command={command}
                    installing={installing}
                    onInstall={() => kernelInstall.install(command)}
                    onRecheck={recheckKernels}
                  />
                ),
              }}
            />
          )}
        </div>
        <PrivacyStrip />
      </div>
    </Dialog.Content>
  );
}

function StatusMark({ status }: { status: CheckStatus }) {
  if (status === "checking") return <Loader2 aria-label="checking" className="size-4 animate-spin opacity-70" />;
  if (status === "found") return <Check aria-label="found" className="size-4 text-green-600" />;
  if (status === "not_found") return <span aria-label="not found" className="m-1 size-2 rounded-full bg-orange-500" />;
  return <Circle aria-label="pending" className="size-4 text-neutral-300" />;
}

type ByStatus = Partial<Record<Exclude<CheckStatus, "pending">, ReactNode>>;

function CheckRow({
  title,
  status,
  summary,
  body,
  recommended = false,
}: {
  title: string;
  status: CheckStatus;
  summary: ByStatus;
  body: ByStatus;
  recommended?: boolean;
}) {
  // Open while checking and when nothing was found; a new status opens or closes it again.
  const [open, setOpen] = useKeyedState(status, status === "checking" || status === "not_found");
  return (
    <div data-testid="setup-check" data-status={status} className="p-3">
      <button
        className="flex w-full items-center gap-3 text-left disabled:cursor-default"
        disabled={status === "pending"}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <StatusMark status={status} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2 text-sm font-medium">
            {title}
            {recommended && (
              <span className="rounded border border-orange-500 px-1 text-[10px] text-orange-600">Recommended</span>
            )}
          </div>
          <div data-testid="setup-summary" className="text-xs opacity-60">
            {status === "pending" ? "Waiting to check" : summary[status]}
          </div>
        </div>
        {status !== "pending" && <ChevronDown className={`size-4 transition-transform ${open ? "rotate-180" : ""}`} />}
      </button>
      {open && status !== "pending" && <div className="mt-2 pl-7 text-sm">{body[status]}</div>}
    </div>
  );
}

function LinkButton({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button className="mt-2 rounded border px-2 py-1 text-xs" onClick={() => void opener.openUrl(url).catch(() => {})}>
      {children}
    </button>
  );
}

function InstallKernel({
  command,
  installing,
  onInstall,
  onRecheck,
}: {
  command: string;
  installing: boolean;
  onInstall: () => void;
  onRecheck: () => void;
}) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <div className="space-y-2">
      <div>Install ipykernel into your environment to start running notebooks.</div>
      <div className="flex items-center gap-2">
        <code
          data-testid="setup-install-command"
          className="min-w-0 flex-1 overflow-x-auto rounded bg-black/5 p-2 font-mono text-xs whitespace-pre dark:bg-white/10"
        >
          {command}
        </code>
        <button
          className="rounded border px-2 py-1 text-xs"
          // A copy that reached no clipboard is not reported, but it is not called done either.
          onClick={() =>
            void copyText(command).then(
              () => setCopied(true),
              () => {},
            )
          }
        >
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
      <button
        className="rounded bg-neutral-900 px-3 py-1 text-xs text-white disabled:opacity-50 dark:bg-white dark:text-black"
        disabled={installing}
        onClick={onInstall}
      >
        Install for me
      </button>
      {installing && (
        <div className="flex items-center gap-2 text-xs">
          <Loader2 className="size-3.5 animate-spin" />
          Running in the integrated terminal…
          <button className="rounded border px-2 py-0.5" onClick={onRecheck}>
            Re-check kernels
          </button>
        </div>
      )}
    </div>
  );
}

function PrivacyStrip() {
  const [reporting, setReporting] = useUsageReporting();
  return (
    <div className="mt-4 flex items-center gap-3 rounded-lg bg-black/5 p-3 dark:bg-white/5">
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium">Help improve Zarvo</div>
        <div className="text-xs opacity-60">
          Send anonymous usage and reliability data. Never notebook content, code, or file paths.
        </div>
      </div>
      <Switch checked={reporting} onChange={setReporting} label="Send anonymous usage and reliability data" />
    </div>
  );
}
