/** The file clipboard of the files tree, and how a failed file operation is told. */
import { createStore } from "@xstate/store";
import type { ClipboardEntry } from "./fileOps";
import { lastSegment } from "./paths";
import { toast } from "../services/toasts";

/** A failed file operation: written to the console with its operation, and shown to the user. */
export function reportFailure(operation: string, target: string, error: unknown): void {
  console.error(operation, target, error);
  const details =
    error instanceof Error
      ? error.message
      : typeof error === "object" && error && "details" in error
        ? String(error.details)
        : String(error);
  toast.error(`${operation} ${lastSegment(target) || target}`, { description: details });
}

/** The file clipboard: at most one entry, copied or cut. */
export const fileClipboard = createStore({
  context: { entry: null as ClipboardEntry | null, mode: null as "copy" | "cut" | null },
  on: {
    copied: (_ctx, e: { entry: ClipboardEntry }) => ({ entry: e.entry, mode: "copy" as const }),
    cut: (_ctx, e: { entry: ClipboardEntry }) => ({ entry: e.entry, mode: "cut" as const }),
    cleared: () => ({ entry: null, mode: null }),
  },
});
