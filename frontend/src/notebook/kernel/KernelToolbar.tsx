/** The kernel part of the notebook toolbar: status dot, kernel label, run button with its actions, and the kernel picker. */
import { useRef, useState } from "react";
import { useSelector } from "@xstate/react";
import { Check, ChevronDown, ChevronRight, Play, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { KernelStatusBadge, PULSING } from "./KernelStatusBadge";
import { LanguageIcon } from "./LanguageIcon";
import { defaultEnvironmentPath, kernelDisplayName } from "./environment";
import type { JupyterKernel } from "../../bindings";
import { useNotebookRuntime } from "../notebookRuntime";
import type { KernelStatus } from "./kernelMachine";
import { showClasses, useHeldKernelStatus, useKernelFacts } from "./useKernel";
import { useKernelOffers, useRescan, useRunningKernels } from "./queries";

export const STATUS_DOT: Record<KernelStatus, string> = {
  idle: "bg-green-600",
  busy: "bg-amber-500",
  starting: "bg-gray-500",
  restarting: "bg-gray-500",
  dead: "bg-red-600",
  failed: "bg-red-600",
  disconnected: "bg-red-400",
};

const KIND_TITLES: Record<string, string> = {
  system: "System",
  virtualenv: "Virtualenv",
  conda: "Conda",
  pyenv: "pyenv",
  pipenv: "Pipenv",
  poetry: "Poetry",
  hatch: "Hatch",
  uv: "uv",
  windows_store: "Windows Store",
  other: "Other",
};

export type RunAction =
  | "Rerun All"
  | "Run All Above"
  | "Run All Below"
  | "Restart & Run All"
  | "Restart & Clear"
  | "Interrupt Kernel"
  | "Clear Outputs";
const ACTION_GROUPS: RunAction[][] = [
  ["Rerun All", "Run All Above", "Run All Below"],
  ["Restart & Run All", "Restart & Clear"],
  ["Interrupt Kernel", "Clear Outputs"],
];

/** Whether the login shell's PATH is known (resolved, or given up on), so discovery can run on it. */
export function pathSettled(status: string | undefined): boolean {
  return status !== undefined && status !== "pending";
}

/** Whether the picker is still finding kernels: while the PATH is not settled, or a scan runs. */
export function offersScanning(status: string | undefined, fetching: boolean): boolean {
  return !pathSettled(status) || fetching;
}

/** Offers grouped by their environment's kind, groups in order of first appearance. */
export function groupOffers(offers: JupyterKernel[]): Array<[string, JupyterKernel[]]> {
  const groups = new Map<string, JupyterKernel[]>();
  for (const o of offers) {
    const kind = o.environment?.kind ?? "other";
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind)!.push(o);
  }
  return [...groups.entries()];
}

/** A collapsible part of the picker, open at first. */
function Section({
  title,
  extra,
  children,
  level = "section",
}: {
  title: string;
  extra?: ReactNode;
  children: ReactNode;
  level?: "section" | "group";
}) {
  const [open, setOpen] = useState(true);
  const heading = level === "section" ? "font-semibold" : "text-[11px] uppercase opacity-60";
  return (
    <div className={level === "section" ? "mt-1" : "mt-1 pl-1"}>
      <div className="flex items-center justify-between">
        <button aria-expanded={open} className={`flex items-center gap-1 ${heading}`} onClick={() => setOpen(!open)}>
          {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
          {title}
        </button>
        {extra}
      </div>
      {open && children}
    </div>
  );
}

/** The status dot: it shows the held status; its `data-status` follows the live one. */
function KernelStatusDot({ path }: { path: string }) {
  const dot = useRef<HTMLSpanElement>(null);
  useHeldKernelStatus(
    useNotebookRuntime(),
    path,
    (shown) =>
      showClasses(dot.current, `size-2 rounded-full ${STATUS_DOT[shown]}${PULSING.has(shown) ? " animate-pulse" : ""}`),
    dot,
  );
  return <span ref={dot} data-testid="kernel-status" />;
}

export function KernelToolbar({ path, onAction }: { path: string; onAction: (a: RunAction) => void }) {
  const runtime = useNotebookRuntime();
  const k = useKernelFacts(runtime, path);
  const root = useSelector(runtime.workspace, (s) => s.context.root);
  const [open, setOpen] = useState(false);
  const [menu, setMenu] = useState(false);
  const [action, setAction] = useState<RunAction>("Rerun All");
  const { shell, kernelspecs, environments } = useKernelOffers(root);
  const running = useRunningKernels();
  const label = k.isFailed
    ? "Kernel failed to start"
    : (k.connectedKernel && kernelDisplayName(k.connectedKernel)) || k.env?.displayName || "No kernel connected";
  const restarts = action === "Restart & Run All" || action === "Restart & Clear";
  // A dead kernel can only be restarted, so the restart actions stay available for it.
  const disabled = restarts
    ? (!k.isConnected && !k.isDead) || k.isRestarting
    : !k.isConnected || (action === "Interrupt Kernel" && k.isInterrupting);
  const offers = kernelspecs.data ?? [];
  const scanning = offersScanning(shell.data, kernelspecs.isFetching);
  const rescan = useRescan(root);
  const refresh = () => {
    // Discovery waits for the login shell's PATH: a scan on the partial one would list too little.
    if (pathSettled(shell.data)) rescan();
    void running.refetch();
  };
  // Without a kernel of its own, the notebook would run in the default environment.
  const checkedPath = k.env ? k.env.pythonPath : defaultEnvironmentPath(environments.data);
  return (
    <div className="relative flex items-center gap-2 text-xs" data-testid="kernel-toolbar">
      <KernelStatusDot path={path} />
      {!k.isFailed && (k.connectedKernel || k.env) && (
        <LanguageIcon language={k.connectedKernel?.language ?? k.env?.language ?? ""} />
      )}
      <span title={k.kernelError ?? (k.isFailed ? "Kernel failed to start" : undefined)} data-testid="kernel-label">
        {label}
      </span>
      <KernelStatusBadge path={path} error={k.kernelError} />
      <button
        aria-label="Select kernel"
        className="rounded p-1 hover:bg-black/10"
        onClick={() => {
          setOpen(!open);
          if (!open) refresh();
        }}
      >
        <ChevronDown className="size-3.5" />
      </button>
      <button
        disabled={disabled}
        title={action}
        className="flex items-center gap-1 rounded border px-2 py-0.5 disabled:opacity-40"
        onClick={() => onAction(action)}
      >
        <Play className="size-3" /> {action}
      </button>
      <button aria-label="Kernel Actions" className="rounded p-1 hover:bg-black/10" onClick={() => setMenu(!menu)}>
        <ChevronDown className="size-3.5" />
      </button>
      {menu && (
        <div
          role="menu"
          className="absolute top-7 right-0 z-20 w-52 rounded border bg-white p-1 shadow dark:bg-neutral-900"
        >
          <div className="px-2 py-1 font-semibold">Kernel Actions</div>
          {ACTION_GROUPS.map((group, i) => (
            <div key={i} className={i ? "mt-1 border-t pt-1" : ""}>
              {group.map((a) => (
                <button
                  key={a}
                  role="menuitem"
                  className="block w-full rounded px-2 py-1 text-left hover:bg-black/5"
                  onClick={() => {
                    setAction(a);
                    setMenu(false);
                    onAction(a);
                  }}
                >
                  {a}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
      {open && (
        <div
          role="dialog"
          aria-label="Kernel picker"
          className="absolute top-7 left-0 z-20 max-h-96 w-96 overflow-auto rounded border bg-white p-2 shadow dark:bg-neutral-900"
        >
          <Section
            title="Interpreters"
            extra={
              <button title="Rescan interpreters and running kernels" disabled={scanning} onClick={refresh}>
                <RefreshCw className={`size-3.5 ${scanning ? "animate-spin" : ""}`} />
              </button>
            }
          >
            {(shell.data === "timed_out" || shell.data === "failed") && !scanning && (
              <div className="my-1 text-amber-600">
                Some interpreters may be missing — couldn’t read your shell environment.{" "}
                <button className="underline" onClick={refresh}>
                  Retry
                </button>
              </div>
            )}
            {offers.length === 0 ? (
              <div className="py-1 opacity-60">{scanning ? "Scanning…" : "No interpreters found"}</div>
            ) : (
              groupOffers(offers).map(([kind, list]) => (
                <Section key={kind} title={KIND_TITLES[kind] ?? kind} level="group">
                  {list.map((o, i) => {
                    const where = o.environment?.python_path ?? o.argv[0] ?? "";
                    return (
                      <button
                        key={`${o.name}:${where}:${i}`}
                        data-testid="kernel-offer"
                        className="flex w-full items-start gap-1 rounded px-1 py-1 text-left hover:bg-black/5"
                        onClick={() => {
                          runtime.kernel.send({ type: "kernel.attachRequested", path, spec: o });
                          setOpen(false);
                        }}
                      >
                        <span className="w-3">
                          {checkedPath !== null && o.environment?.python_path === checkedPath ? (
                            <Check aria-label="Selected" className="size-3" />
                          ) : null}
                        </span>
                        <LanguageIcon language={o.language} />
                        <span>
                          <span>
                            {kernelDisplayName(o)}
                            {o.environment?.version ? ` · ${o.environment.version}` : ""}
                          </span>
                          <span className="block text-[11px] opacity-60">{where}</span>
                        </span>
                      </button>
                    );
                  })}
                </Section>
              ))
            )}
          </Section>
          <Section title="Running Kernels">
            {(running.data ?? []).length === 0 ? (
              <div className="py-1 opacity-60">No running kernels</div>
            ) : (
              [...(running.data ?? [])]
                .sort(
                  (a, b) =>
                    Number(b.session_id === k.connectedKernel?.session_id) -
                    Number(a.session_id === k.connectedKernel?.session_id),
                )
                .map((info) => {
                  const connected = info.session_id === k.connectedKernel?.session_id;
                  return (
                    <button
                      key={info.session_id}
                      disabled={info.notebook_path !== path || connected}
                      className="block w-full rounded px-1 py-1 text-left hover:bg-black/5 disabled:opacity-50"
                      onClick={() => {
                        runtime.kernel.send({ type: "kernel.reconnectRequested", path, kernel: info });
                        setOpen(false);
                      }}
                    >
                      {kernelDisplayName(info)}{" "}
                      {connected && <span className="rounded bg-green-600/20 px-1">Connected</span>}
                      <span className="block text-[11px] opacity-60">
                        {info.notebook_path.split(/[\\/]/).pop()} · {info.execution_state}
                      </span>
                    </button>
                  );
                })
            )}
          </Section>
        </div>
      )}
    </div>
  );
}
