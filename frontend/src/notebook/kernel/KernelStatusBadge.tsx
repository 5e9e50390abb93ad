/** The kernel status badge of a notebook's toolbar and of the compute view. */
import { useRef } from "react";
import type { KernelStatus } from "./kernelMachine";
import { useNotebookRuntime } from "../notebookRuntime";
import { showClasses, useHeldKernelStatus } from "./useKernel";
import { showText } from "../widgets/useWidgetModel";

export const BADGE: Record<KernelStatus, { label: string; className: string }> = {
  idle: { label: "Idle", className: "bg-green-600/15 text-green-700" },
  busy: { label: "Busy", className: "bg-blue-600/15 text-blue-700" },
  starting: { label: "Starting", className: "bg-yellow-500/15 text-yellow-700" },
  restarting: { label: "Restarting", className: "bg-orange-500/15 text-orange-700" },
  dead: { label: "Dead", className: "bg-red-600/15 text-red-700" },
  failed: { label: "Failed", className: "bg-red-600/15 text-red-700" },
  disconnected: { label: "Disconnected", className: "bg-gray-500/15 text-gray-600" },
};

/** The statuses whose dot and badge pulse. */
export const PULSING = new Set<KernelStatus>(["busy", "starting", "restarting"]);

/**
 * A notebook's kernel status: it changes when the status it shows changes, at most once per hold
 * time. A kernel that answers widget messages goes busy and idle many times a second.
 */
export function KernelStatusBadge({ path, error }: { path: string; error?: string | null }) {
  const badge = useRef<HTMLSpanElement>(null);
  useHeldKernelStatus(useNotebookRuntime(), path, (shown) => {
    const element = badge.current;
    if (!element) return;
    const b = BADGE[shown];
    showClasses(
      element,
      `rounded px-1.5 py-0.5 text-[11px] ${b.className}${PULSING.has(shown) ? " animate-pulse" : ""}`,
    );
    if (shown === "failed") element.title = error || "Kernel failed to start";
    // A kernel that a restart could not bring back is dead: the failure says why.
    else if (shown === "dead" && error) element.title = error;
    else element.removeAttribute("title");
    showText(element, b.label);
  });
  return <span ref={badge} data-testid="kernel-badge" />;
}
