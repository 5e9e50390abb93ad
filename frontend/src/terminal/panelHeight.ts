/** The terminal panel's height: read once from local storage, written back on every change, and the divider's limits. */
import { createStore } from "@xstate/store";
import {
  readTerminalHeight,
  STORAGE_KEYS,
  TERMINAL_HEIGHT,
  writeKey,
  defaultStore,
  type KeyValueStore,
} from "../services/storage";

/** Room the divider leaves above the panel for the rest of the window. */
export const TERMINAL_TOP_ROOM = 120;

const clamp = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));

/** The height while the divider is dragged to `pointerY` in a window `innerHeight` pixels high. */
export function dragHeight(innerHeight: number, pointerY: number): number {
  return clamp(
    innerHeight - pointerY,
    TERMINAL_HEIGHT.min,
    Math.min(TERMINAL_HEIGHT.max, innerHeight - TERMINAL_TOP_ROOM),
  );
}

/** The height kept when the divider is let go: the one it was dragged to. */
export function storedHeight(height: number): number {
  return Math.round(clamp(height, TERMINAL_HEIGHT.min, TERMINAL_HEIGHT.max));
}

export function createPanelHeightStore(storage: KeyValueStore | null = defaultStore()) {
  const store = createStore({
    context: { height: readTerminalHeight(storage), resizing: false },
    on: {
      resizeStarted: (c) => ({ ...c, resizing: true }),
      dragged: (c, e: { height: number }) => ({ ...c, height: e.height }),
      resizeEnded: (c) => ({ height: storedHeight(c.height), resizing: false }),
      reset: (c) => ({ ...c, height: TERMINAL_HEIGHT.default }),
    },
  });
  store.subscribe((s) => writeKey(STORAGE_KEYS.terminalHeight, String(s.context.height), storage));
  return store;
}

export const panelHeightStore = createPanelHeightStore();
