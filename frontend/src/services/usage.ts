/**
 * Usage reporting, present and switched off: nothing is sent or kept, whatever the preference.
 */
import { defaultStore, readKey, removeKey, STORAGE_KEYS, writeKey, type KeyValueStore } from "./storage";

export type UsagePreference = { deviceId: string; isFirstLaunch: boolean; optedOut: boolean };

/** Reads the device id, creating and storing it when absent; a failing store gives a fresh id. */
export function loadUsagePreference(store: KeyValueStore | null = defaultStore()): UsagePreference {
  const optedOut = readKey(STORAGE_KEYS.optOut, store) === "1";
  try {
    if (!store) throw new Error("no storage");
    const stored = store.getItem(STORAGE_KEYS.deviceId);
    if (stored) return { deviceId: stored, isFirstLaunch: false, optedOut };
    const deviceId = crypto.randomUUID();
    store.setItem(STORAGE_KEYS.deviceId, deviceId);
    return { deviceId, isFirstLaunch: true, optedOut };
  } catch {
    return { deviceId: crypto.randomUUID(), isFirstLaunch: false, optedOut };
  }
}

/** Records a usage event: reporting is off, so this does nothing. */
export function captureUsage(_event: string, _properties: Record<string, unknown> = {}): void {}

export function setOptedOut(optedOut: boolean, store?: KeyValueStore | null): void {
  if (optedOut) writeKey(STORAGE_KEYS.optOut, "1", store);
  else removeKey(STORAGE_KEYS.optOut, store);
}
