/**
 * The state of an application update as the status bar shows it, and the texts of its sizes and
 * progress.
 */
import { createStore } from "@xstate/store";

export type UpdateStatus = "idle" | "available" | "downloading" | "installing" | "error";

export type UpdateState = {
  status: UpdateStatus;
  version: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  error: string | null;
};

export const IDLE_UPDATE: UpdateState = {
  status: "idle",
  version: null,
  notes: null,
  downloaded: 0,
  total: null,
  error: null,
};

/** A store of the update state; the page holds one. */
export function createUpdateStore() {
  return createStore({
    context: IDLE_UPDATE,
    on: {
      available: (_c, e: { version: string; notes: string | null }) => ({
        ...IDLE_UPDATE,
        status: "available" as const,
        version: e.version,
        notes: e.notes,
      }),
      downloadStarted: (c, e: { total: number | null }) => ({
        ...c,
        status: "downloading" as const,
        downloaded: 0,
        total: e.total,
      }),
      downloadProgress: (c, e: { chunk: number }) => ({ ...c, downloaded: c.downloaded + e.chunk }),
      installing: (c) => ({ ...c, status: "installing" as const }),
      failed: (c, e: { error: string }) => ({ ...c, status: "error" as const, error: e.error }),
      cleared: () => IDLE_UPDATE,
    },
  });
}

export const updateStore = createUpdateStore();

/** A byte count as shown: below 1024 in bytes, else in MB with one decimal. */
export function formatSize(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The download's percentage, rounded and at most 100; null while the total is unknown. */
export function percentage(state: Pick<UpdateState, "downloaded" | "total">): number | null {
  if (state.total === null || state.total <= 0) return null;
  return Math.min(100, Math.round((state.downloaded / state.total) * 100));
}
