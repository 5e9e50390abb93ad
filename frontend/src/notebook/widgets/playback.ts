/**
 * A Play widget's timer. The kernel only says whether it plays; the front end moves the value, one
 * step every "interval" ms, and tells the kernel each value as the user's change. One timer runs per
 * model however many views show it, and only while one of them is on the page.
 */
import { useEffect } from "react";
import type { WidgetState } from "./model";
import { clamp, num } from "./views/props";
import { widgetStore, type WidgetStore } from "./store";

const DEFAULT_INTERVAL_MS = 100;
/** A zero or negative interval would flood the kernel with updates; this is as fast as a Play goes. */
const SHORTEST_INTERVAL_MS = 10;

/** The Play model's bounds, as its view and its timer read them. */
export function playBounds(state: WidgetState) {
  const min = num(state, "min", 0);
  const max = num(state, "max", 100);
  return { min, max, step: num(state, "step", 1), value: num(state, "value", min) };
}

/**
 * What one tick of a playing model changes: the value moved on by "step" up to "max"; at "max", back
 * to "min" when it repeats, else the playing stops there.
 */
export function playTick(state: WidgetState): WidgetState {
  const { min, max, step, value } = playBounds(state);
  if (value < max && step > 0) return { value: clamp(value + step, min, max) };
  return state.repeat === true ? { value: min } : { playing: false };
}

/**
 * What pressing play or pause sends. A Play that stands at its end starts again from "min", as the
 * user means by pressing play there, rather than stopping on its first tick.
 */
export function playToggle(state: WidgetState): WidgetState {
  if (state.playing === true) return { playing: false };
  const { min, max, value } = playBounds(state);
  return value >= max && state.repeat !== true ? { playing: true, value: min } : { playing: true };
}

type Timer = { views: number; handle: ReturnType<typeof setTimeout> | null };

/**
 * The timers of the Play models of `store`. `hold` is one view's claim while its model plays; the
 * model's timer runs from the first claim to the last release.
 */
export function createPlayback(store: Pick<WidgetStore, "model" | "sendUpdate">) {
  const timers = new Map<string, Timer>();

  const schedule = (modelId: string, timer: Timer) => {
    const model = store.model(modelId);
    if (!model || model.state.playing !== true) return;
    const interval = Math.max(SHORTEST_INTERVAL_MS, num(model.state, "interval", DEFAULT_INTERVAL_MS));
    timer.handle = setTimeout(() => {
      timer.handle = null;
      // The model read now, not when the tick was set: the kernel or the user may have moved it since.
      const now = store.model(modelId);
      if (!now || now.state.playing !== true) return;
      store.sendUpdate(modelId, playTick(now.state));
      if (timers.get(modelId) === timer) schedule(modelId, timer);
    }, interval);
  };

  return {
    hold(modelId: string): () => void {
      let timer = timers.get(modelId);
      if (!timer) {
        timer = { views: 0, handle: null };
        timers.set(modelId, timer);
        schedule(modelId, timer);
      }
      timer.views++;
      const held = timer;
      return () => {
        held.views--;
        if (held.views > 0) return;
        if (held.handle !== null) clearTimeout(held.handle);
        if (timers.get(modelId) === held) timers.delete(modelId);
      };
    },
  };
}

const playback = createPlayback(widgetStore);

/** Keeps the model's timer running while `playing` and this view is shown. */
export function usePlayback(modelId: string, playing: boolean): void {
  useEffect(() => (playing ? playback.hold(modelId) : undefined), [modelId, playing]);
}
