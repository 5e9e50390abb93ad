/** The label before a control: the "description" text, when there is one. */
import type { ReactNode } from "react";
import type { WidgetState } from "../model";
import { text } from "./props";

export const DESCRIPTION_CLASS = "max-w-40 shrink-0 truncate text-(--muted-foreground,inherit)";

export function Described({ state, children, name }: { state: WidgetState; children: ReactNode; name: string }) {
  const description = text(state, "description");
  return (
    <div className="flex min-h-8 items-center gap-2 text-sm" data-widget={name}>
      {description && <label className={DESCRIPTION_CLASS}>{description}</label>}
      {children}
    </div>
  );
}

/** The classes of a button in a widget; `on` is the highlighted look. */
export function buttonClass(on = false): string {
  return [
    "rounded border px-3 py-1 text-sm disabled:opacity-50",
    on ? "border-blue-600 bg-blue-600 text-white" : "border-(--border,#ccc) bg-(--muted,#f4f4f5) hover:brightness-95",
  ].join(" ");
}

export const INPUT_CLASS = "rounded border border-(--border,#ccc) bg-transparent px-2 py-1 text-sm disabled:opacity-50";
