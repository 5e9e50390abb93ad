/** The kernel status badge of the compute view. */
import { useEffect, useRef, useState } from "react";
import type { KernelStatus } from "./kernelMachine";
import { StatusHold } from "./statusHold";

export const BADGE: Record<KernelStatus, { label: string; className: string }> = {
  idle: { label: "Idle", className: "bg-green-600/15 text-green-700" },
  busy: { label: "Busy", className: "bg-blue-600/15 text-blue-700" },
  starting: { label: "Starting", className: "bg-yellow-500/15 text-yellow-700" },
  restarting: { label: "Restarting", className: "bg-orange-500/15 text-orange-700" },
  dead: { label: "Dead", className: "bg-red-600/15 text-red-700" },
  failed: { label: "Failed", className: "bg-red-600/15 text-red-700" },
  disconnected: { label: "Disconnected", className: "bg-gray-500/15 text-gray-600" },
};

const PULSING = new Set<KernelStatus>(["busy", "starting", "restarting"]);

/**
 * The status to draw: a change shows at once when the shown status has been up for the hold time,
 * else when that time is over. A kernel that answers widget messages goes busy and idle many times
 * a second, and the page redraws the status once per hold instead.
 */
export function useHeldStatus(status: KernelStatus): KernelStatus {
  const hold = useRef<StatusHold<KernelStatus> | null>(null);
  hold.current ??= new StatusHold(status, performance.now());
  const [shown, setShown] = useState(status);
  useEffect(() => {
    const h = hold.current!;
    const wait = h.offer(status, performance.now());
    setShown(h.value);
    if (wait === null) return;
    const t = setTimeout(() => {
      h.settle(performance.now());
      setShown(h.value);
    }, wait);
    return () => clearTimeout(t);
  }, [status]);
  return shown;
}

export function KernelStatusBadge({ status, error }: { status: KernelStatus; error?: string | null }) {
  const shown = useHeldStatus(status);
  const b = BADGE[shown];
  return (
    <span
      data-testid="kernel-badge"
      title={shown === "failed" ? error || "Kernel failed to start" : undefined}
      className={`rounded px-1.5 py-0.5 text-[11px] ${b.className} ${PULSING.has(shown) ? "animate-pulse" : ""}`}
    >
      {b.label}
    </span>
  );
}
