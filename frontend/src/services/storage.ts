/**
 * The page's persisted preferences in local storage. Keys beginning with "zarvo" are guarded: a
 * failing read gives the default and a failing write is dropped, so storage never stops the app.
 */

export const STORAGE_KEYS = {
  theme: "vite-ui-theme",
  editorTheme: "zarvo-editor-theme",
  sidebarWidth: "zarvo:sidebar-width",
  terminalHeight: "zarvo:terminal-height",
  onboardingDone: "zarvo:onboarding:done",
  deviceId: "zarvo:analytics:device-id",
  optOut: "zarvo:analytics:opt-out",
} as const;

/** The part of the Storage interface the app uses; tests pass a Map-backed one. */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function defaultStore(): KeyValueStore | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, store: KeyValueStore | null = defaultStore()): string | null {
  try {
    return store?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, store: KeyValueStore | null = defaultStore()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Storage full or refused: the preference lasts for this run only.
  }
}

export function removeKey(key: string, store: KeyValueStore | null = defaultStore()): void {
  try {
    store?.removeItem(key);
  } catch {
    // As for writes.
  }
}

/** A stored pixel size: a finite number above 0 is rounded and clamped, anything else is the default. */
export function clampStoredSize(raw: string | null, min: number, max: number, fallback: number): number {
  if (raw === null || raw.trim() === "") return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n) || n <= 0) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export const SIDEBAR_WIDTH = { min: 240, max: 600, default: 256 } as const;
export const TERMINAL_HEIGHT = { min: 80, max: 1200, default: 280 } as const;

export function readSidebarWidth(store?: KeyValueStore | null): number {
  const s = SIDEBAR_WIDTH;
  return clampStoredSize(readKey(STORAGE_KEYS.sidebarWidth, store), s.min, s.max, s.default);
}

export function readTerminalHeight(store?: KeyValueStore | null): number {
  const t = TERMINAL_HEIGHT;
  return clampStoredSize(readKey(STORAGE_KEYS.terminalHeight, store), t.min, t.max, t.default);
}

/** The app appearance; "system" for an absent, empty or unknown value. */
export type Appearance = "light" | "dark" | "system";

export function readAppearance(store: KeyValueStore | null = defaultStore()): Appearance {
  // This key is read directly, as its writer in the appearance provider writes it directly.
  const raw = store?.getItem(STORAGE_KEYS.theme);
  return raw === "light" || raw === "dark" || raw === "system" ? raw : "system";
}

export function readOnboardingDone(store?: KeyValueStore | null): boolean {
  return readKey(STORAGE_KEYS.onboardingDone, store) === "1";
}
