/** Small building blocks the compute view's sections share. */
import type { ReactNode } from "react";
import { RefreshCw } from "lucide-react";

export function Badge({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <span className={`inline-flex items-center gap-1 rounded border px-1.5 py-0.5 text-[11px] ${className}`}>
      {children}
    </span>
  );
}

export function Card({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <div className={`rounded-lg border p-3 ${className}`}>{children}</div>;
}

export function RefreshButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <button
      className="flex items-center gap-1 rounded border px-2 py-1 text-xs disabled:opacity-50"
      disabled={busy}
      onClick={onClick}
    >
      <RefreshCw className={`size-3.5 ${busy ? "animate-spin" : ""}`} />
      Refresh
    </button>
  );
}

export function Muted({ children }: { children: ReactNode }) {
  return <div className="py-4 text-sm opacity-60">{children}</div>;
}
