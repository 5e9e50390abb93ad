/** The settings pages' frame: a page of groups, each a rounded box of rows. */
import type { ReactNode } from "react";

export function Page({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <div className="space-y-6">
      <div>
        <h1 className="text-lg font-semibold">{title}</h1>
        {description && <p className="text-sm opacity-70">{description}</p>}
      </div>
      {children}
    </div>
  );
}

export function Group({ label, description, children }: { label?: string; description?: string; children: ReactNode }) {
  return (
    <section>
      {label && <h2 className="text-sm font-medium">{label}</h2>}
      {description && <p className="mb-2 text-xs opacity-60">{description}</p>}
      <div className="divide-y rounded-lg border">{children}</div>
    </section>
  );
}

export function Row({
  label,
  description,
  control,
  disabled = false,
}: {
  label: ReactNode;
  description?: string;
  control?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <div
      data-testid="settings-row"
      aria-disabled={disabled || undefined}
      className={`flex items-center gap-4 p-3 ${disabled ? "opacity-50" : ""}`}
    >
      <div className="min-w-0 flex-1">
        <div className="text-sm">{label}</div>
        {description && <div className="text-xs opacity-60">{description}</div>}
      </div>
      {disabled ? <span className="rounded-full border px-2 py-0.5 text-[11px]">Coming soon</span> : control}
    </div>
  );
}

/** An on/off switch with its accessible name. */
export function Switch({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (on: boolean) => void;
  label: string;
}) {
  return (
    <button
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={`relative h-5 w-9 shrink-0 rounded-full transition-colors ${checked ? "bg-blue-600" : "bg-neutral-300 dark:bg-neutral-700"}`}
      onClick={() => onChange(!checked)}
    >
      <span
        className={`absolute top-0.5 size-4 rounded-full bg-white transition-all ${checked ? "left-4.5" : "left-0.5"}`}
      />
    </button>
  );
}

/** Key caps of one binding. */
export function KeyCaps({ caps, joined }: { caps: string[]; joined: boolean }) {
  return (
    <span className="flex items-center gap-1 text-xs">
      {caps.map((c, i) => (
        <span key={i} className="flex items-center gap-1">
          {joined && i > 0 && <span className="opacity-50">+</span>}
          <kbd className="min-w-5 rounded border px-1 text-center font-sans">{c}</kbd>
        </span>
      ))}
    </span>
  );
}
