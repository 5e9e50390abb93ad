import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JsonValue } from "../../bindings";
import type { WidgetState } from "./model";
import { createPlayback, playTick, playToggle } from "./playback";
import { createWidgetStore } from "./store";

describe("a Play model's tick and its button", () => {
  const play = (state: WidgetState): WidgetState => ({ _model_name: "PlayModel", min: 0, max: 10, step: 2, ...state });
  it.each([
    { name: "moves on by step", state: play({ value: 4 }), tick: { value: 6 } },
    { name: "stops at max rather than passing it", state: play({ value: 9 }), tick: { value: 10 } },
    { name: "at max, stops playing", state: play({ value: 10 }), tick: { playing: false } },
    {
      name: "at max, starts again from min when it repeats",
      state: play({ value: 10, repeat: true }),
      tick: { value: 0 },
    },
    { name: "below min, moves into the range", state: play({ value: -5 }), tick: { value: 0 } },
    { name: "a step that does not move it stops it", state: play({ value: 4, step: 0 }), tick: { playing: false } },
    { name: "missing numbers take the defaults", state: { _model_name: "PlayModel" }, tick: { value: 1 } },
  ])("$name", ({ state, tick }) => {
    expect(playTick(state)).toEqual(tick);
  });

  it.each([
    { name: "play", state: play({ value: 4 }), sends: { playing: true } },
    { name: "pause", state: play({ value: 4, playing: true }), sends: { playing: false } },
    { name: "play at the end starts from min", state: play({ value: 10 }), sends: { playing: true, value: 0 } },
    { name: "play at the end of a repeating one", state: play({ value: 10, repeat: true }), sends: { playing: true } },
  ])("the button: $name", ({ state, sends }) => {
    expect(playToggle(state)).toEqual(sends);
  });
});

describe("a Play model's timer", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A store holding one Play model of kernel session "s1", recording what it sends. */
  function playing(state: WidgetState) {
    const sent: JsonValue[] = [];
    const store = createWidgetStore(async (_session, _comm, data) => {
      sent.push(data);
      return { status: "ok", data: null };
    });
    store.applyComm("s1", {
      type: "open",
      comm_id: "p",
      target_name: "jupyter.widget",
      data: {
        state: { _model_name: "PlayModel", min: 0, step: 1, interval: 50, playing: true, ...state },
        buffer_paths: [],
      },
      buffers: [],
    });
    const sentStates = () => sent.map((d) => (d as { state: WidgetState }).state);
    return { store, playback: createPlayback(store), sentStates };
  }

  it("advances every interval, sends each value to the kernel, and stops playing at max", () => {
    const { store, playback, sentStates } = playing({ value: 0, max: 3 });
    const release = playback.hold("p");
    vi.advanceTimersByTime(49);
    expect(store.model("p")?.state.value).toBe(0);
    vi.advanceTimersByTime(1);
    expect(store.model("p")?.state.value).toBe(1);
    vi.advanceTimersByTime(500);
    expect(store.model("p")?.state).toMatchObject({ value: 3, playing: false });
    expect(sentStates()).toEqual([{ value: 1 }, { value: 2 }, { value: 3 }, { playing: false }]);
    release();
  });

  it("wraps to min when it repeats, and stops once its last view goes", () => {
    const { store, playback, sentStates } = playing({ value: 1, max: 2, repeat: true });
    const first = playback.hold("p");
    const second = playback.hold("p");
    vi.advanceTimersByTime(150);
    // Two views of one model: one timer, one step a tick.
    expect(sentStates()).toEqual([{ value: 2 }, { value: 0 }, { value: 1 }]);
    first();
    vi.advanceTimersByTime(50);
    expect(store.model("p")?.state.value).toBe(2);
    second();
    vi.advanceTimersByTime(1000);
    expect(store.model("p")?.state.value).toBe(2);
    expect(sentStates()).toHaveLength(4);
  });

  it("stops when the kernel pauses it, and follows an interval the kernel changes", () => {
    const { store, playback, sentStates } = playing({ value: 0, max: 100 });
    const release = playback.hold("p");
    vi.advanceTimersByTime(50);
    store.applyComm("s1", {
      type: "msg",
      comm_id: "p",
      data: { method: "update", state: { interval: 200 } },
      buffers: [],
    });
    vi.advanceTimersByTime(50);
    expect(store.model("p")?.state.value).toBe(2);
    vi.advanceTimersByTime(199);
    expect(store.model("p")?.state.value).toBe(2);
    vi.advanceTimersByTime(1);
    expect(store.model("p")?.state.value).toBe(3);
    store.applyComm("s1", {
      type: "msg",
      comm_id: "p",
      data: { method: "update", state: { playing: false } },
      buffers: [],
    });
    vi.advanceTimersByTime(1000);
    expect(store.model("p")?.state.value).toBe(3);
    expect(sentStates()).toEqual([{ value: 1 }, { value: 2 }, { value: 3 }]);
    release();
  });
});
