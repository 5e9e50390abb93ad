import { afterEach, describe, expect, it, vi } from "vitest";
import type { CellOutput, CommEvent, JsonValue } from "../../bindings";
import { placeBuffers } from "./buffers";
import { propagate } from "./links";
import { readWidgetState, writeWidgetState, WIDGET_STATE_MIME } from "./metadata";
import type { WidgetModel, WidgetState } from "./model";
import { createWidgetStore, widgetStore } from "./store";
import { notebookFileType } from "../fileType";
import { childTitle, colorValue, dateText, dateValue, gridColumns, mediaSource, progressPercent } from "./views/props";

type Sent = { sessionId: string; commId: string; data: JsonValue };

/** A store whose "send_comm_msg" records each message and answers as told. */
function recordingStore(answer: "ok" | "error" = "ok") {
  const sent: Sent[] = [];
  const store = createWidgetStore(async (sessionId, commId, data) => {
    sent.push({ sessionId, commId, data });
    return answer === "ok"
      ? { status: "ok", data: null }
      : { status: "error", error: { kind: "NotFound", details: "no such session" } };
  });
  return { store, sent };
}

const open = (
  id: string,
  state: WidgetState,
  extra: { target?: string; buffer_paths?: JsonValue; buffers?: string[] } = {},
): CommEvent => ({
  type: "open",
  comm_id: id,
  target_name: extra.target ?? "jupyter.widget",
  data: { state, buffer_paths: extra.buffer_paths ?? [] },
  buffers: extra.buffers ?? [],
});
const msg = (id: string, data: Record<string, JsonValue>, buffers: string[] = []): CommEvent => ({
  type: "msg",
  comm_id: id,
  data,
  buffers,
});
const slider = (value: number): WidgetState => ({ _model_name: "IntSliderModel", value, description: "" });
const link = (name: "LinkModel" | "DirectionalLinkModel", source: string, target: string): WidgetState => ({
  _model_name: name,
  source: [`IPY_MODEL_${source}`, "value"],
  target: [`IPY_MODEL_${target}`, "value"],
});
const update = (state: WidgetState) => ({ method: "update", state, buffer_paths: [] });

/** A notebook's outputs by cell id, one widget view per model id, as the output store holds them. */
const showing = (...ids: string[]): Record<string, CellOutput[]> => ({
  c1: ids.map((model_id) => ({
    type: "display_data",
    data: { "application/vnd.jupyter.widget-view+json": { version_major: 2, version_minor: 0, model_id } },
    metadata: {},
    display_id: null,
    update: false,
  })),
});

describe("applyComm", () => {
  const cases: Array<{ name: string; events: CommEvent[]; expected: Record<string, WidgetState> }> = [
    { name: "another target adds no model", events: [open("a", slider(1), { target: "other.target" })], expected: {} },
    {
      name: "an open places its buffers",
      events: [
        open("img", { _model_name: "ImageModel", value: null }, { buffer_paths: [["value"]], buffers: ["iVBORw=="] }),
      ],
      expected: { img: { _model_name: "ImageModel", value: "iVBORw==" } },
    },
    {
      name: "an update is merged over the state",
      events: [open("a", slider(1)), msg("a", { method: "update", state: { value: 7 } })],
      expected: { a: { ...slider(7) } },
    },
    {
      name: "an echo_update is merged too",
      events: [open("a", slider(1)), msg("a", { method: "echo_update", state: { value: 9, description: "x" } })],
      expected: { a: { ...slider(9), description: "x" } },
    },
    {
      name: "an update places its buffers",
      events: [
        open("img", { _model_name: "ImageModel", value: null }),
        msg("img", { method: "update", state: {}, buffer_paths: [["value"]] }, ["R0lG"]),
      ],
      expected: { img: { _model_name: "ImageModel", value: "R0lG" } },
    },
    {
      name: "a message for an unknown model is ignored",
      events: [msg("ghost", { method: "update", state: { value: 1 } })],
      expected: {},
    },
    {
      name: "another method is ignored",
      events: [open("a", slider(1)), msg("a", { method: "request_state", state: { value: 5 } })],
      expected: { a: slider(1) },
    },
    {
      name: "a close removes the model",
      events: [open("a", slider(1)), open("b", slider(2)), { type: "close", comm_id: "a", data: {} }],
      expected: { b: slider(2) },
    },
    { name: "a prototype key as comm id adds nothing", events: [open("__proto__", slider(1))], expected: {} },
  ];
  it.each(cases)("$name", ({ events, expected }) => {
    const { store } = recordingStore();
    for (const e of events) store.applyComm("s1", e);
    const states = Object.fromEntries(
      Object.entries(store.store.getSnapshot().context.models).map(([id, m]) => [id, m.state]),
    );
    expect(states).toEqual(expected);
  });

  it("records the session of an open and forgets it on close", () => {
    const { store } = recordingStore();
    store.applyComm("s1", open("a", slider(1)));
    expect(store.store.getSnapshot().context.modelSession).toEqual({ a: "s1" });
    store.applyComm("s1", { type: "close", comm_id: "a", data: {} });
    expect(store.store.getSnapshot().context.modelSession).toEqual({});
  });
});

describe("placing buffers", () => {
  const base: WidgetState = { value: null, list: ["x", "y"], nested: { keep: 1 } };
  const cases: Array<{ name: string; paths: JsonValue; buffers: string[]; expected: WidgetState }> = [
    { name: "a top-level key", paths: [["value"]], buffers: ["AA=="], expected: { ...base, value: "AA==" } },
    {
      name: "inside an existing object",
      paths: [["nested", "data"]],
      buffers: ["AA=="],
      expected: { ...base, nested: { keep: 1, data: "AA==" } },
    },
    {
      name: "a created list with a created object",
      paths: [["made", 0, "data"]],
      buffers: ["AA=="],
      expected: { ...base, made: [{ data: "AA==" }] },
    },
    {
      name: "one past a list's end extends it",
      paths: [["list", 2]],
      buffers: ["AA=="],
      expected: { ...base, list: ["x", "y", "AA=="] },
    },
    { name: "further past the end is refused", paths: [["list", 5]], buffers: ["AA=="], expected: base },
    { name: "a huge index is refused", paths: [["made", 4294967295]], buffers: ["AA=="], expected: base },
    { name: "__proto__ is refused", paths: [["__proto__", "polluted"]], buffers: ["AA=="], expected: base },
    {
      name: "constructor.prototype is refused",
      paths: [["constructor", "prototype", "polluted"]],
      buffers: ["AA=="],
      expected: base,
    },
    { name: "prototype deeper down is refused", paths: [["nested", "prototype"]], buffers: ["AA=="], expected: base },
    {
      name: "a path that is no list is skipped",
      paths: ["value", ["nested", "b"]],
      buffers: ["AA==", "BB=="],
      expected: { ...base, nested: { keep: 1, b: "BB==" } },
    },
    {
      name: "paths beyond the buffers are skipped",
      paths: [["value"], ["nested", "x"]],
      buffers: ["AA=="],
      expected: { ...base, value: "AA==" },
    },
    { name: "buffer_paths that is no list places nothing", paths: { value: 0 }, buffers: ["AA=="], expected: base },
  ];
  it.each(cases)("$name", ({ paths, buffers, expected }) => {
    const before = JSON.stringify(base);
    expect(placeBuffers(base, paths, buffers)).toEqual(expected);
    expect(JSON.stringify(base)).toBe(before);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("link propagation", () => {
  const models = (entries: Record<string, WidgetState>): Record<string, WidgetModel> =>
    Object.fromEntries(Object.entries(entries).map(([id, state]) => [id, { modelId: id, state }]));
  const values = (m: Record<string, WidgetModel>) =>
    Object.fromEntries(
      Object.entries(m)
        .filter(([, x]) => x.state._model_name === "IntSliderModel")
        .map(([id, x]) => [id, x.state.value]),
    );

  const cases: Array<{
    name: string;
    links: Record<string, WidgetState>;
    change: string;
    expected: Record<string, number>;
    sends: string[];
  }> = [
    {
      name: "a Link copies source to target",
      links: { l: link("LinkModel", "a", "b") },
      change: "a",
      expected: { a: 5, b: 5 },
      sends: ["b"],
    },
    {
      name: "a Link copies target to source",
      links: { l: link("LinkModel", "a", "b") },
      change: "b",
      expected: { a: 5, b: 5 },
      sends: ["a"],
    },
    {
      name: "a DirectionalLink copies source to target",
      links: { l: link("DirectionalLinkModel", "a", "b") },
      change: "a",
      expected: { a: 5, b: 5 },
      sends: ["b"],
    },
    {
      name: "a DirectionalLink never copies back",
      links: { l: link("DirectionalLinkModel", "a", "b") },
      change: "b",
      expected: { a: 0, b: 5 },
      sends: [],
    },
    {
      name: "a cycle of links ends once all agree",
      links: { l1: link("LinkModel", "a", "b"), l2: link("LinkModel", "b", "c"), l3: link("LinkModel", "c", "a") },
      change: "a",
      expected: { a: 5, b: 5, c: 5 },
      sends: ["b", "c"],
    },
    {
      name: "a link to a missing model changes nothing",
      links: { l: link("LinkModel", "a", "gone") },
      change: "a",
      expected: { a: 5, b: 0 },
      sends: [],
    },
  ];
  it.each(cases)("$name", ({ links, change, expected, sends }) => {
    const start = models({ a: slider(0), b: slider(0), c: slider(0), ...links });
    const changed = { ...start, [change]: { modelId: change, state: slider(5) } };
    const result = propagate(changed, [{ modelId: change, property: "value", value: 5 }]);
    expect(values(result.models)).toMatchObject(expected);
    expect(result.sends.map((s) => s.modelId)).toEqual(sends);
  });

  it("stops links whose values never agree", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const start = models({
      a: { ...slider(0), x: 1, y: 2 },
      b: slider(0),
      l1: { _model_name: "LinkModel", source: ["IPY_MODEL_a", "x"], target: ["IPY_MODEL_b", "value"] },
      l2: { _model_name: "LinkModel", source: ["IPY_MODEL_a", "y"], target: ["IPY_MODEL_b", "value"] },
    });
    const result = propagate(start, [
      { modelId: "a", property: "x", value: 1 },
      { modelId: "a", property: "y", value: 2 },
    ]);
    expect(result.models.b).toBeDefined();
    expect(error).toHaveBeenCalledWith(expect.stringContaining("[widgets] link propagation stopped"));
    error.mockRestore();
  });

  it("a moved slider sends its own update and then its linked partner's", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("a", slider(0)));
    store.applyComm("s1", open("b", slider(0)));
    store.applyComm("s1", open("l", link("LinkModel", "a", "b")));
    store.sendUpdate("a", { value: 42 });
    expect(sent).toEqual([
      { sessionId: "s1", commId: "a", data: update({ value: 42 }) },
      { sessionId: "s1", commId: "b", data: update({ value: 42 }) },
    ]);
    expect(store.model("b")?.state.value).toBe(42);
  });

  it("a kernel update of the source moves the target and tells the kernel about it", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("a", slider(0)));
    store.applyComm("s1", open("b", slider(0)));
    store.applyComm("s1", open("l", link("DirectionalLinkModel", "a", "b")));
    store.applyComm("s1", msg("a", { method: "update", state: { value: 3 } }));
    expect(store.model("b")?.state.value).toBe(3);
    expect(sent).toEqual([{ sessionId: "s1", commId: "b", data: update({ value: 3 }) }]);
  });

  it("a link that opens brings its target in step with its source", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("a", slider(8)));
    store.applyComm("s1", open("b", slider(0)));
    store.applyComm("s1", open("l", link("LinkModel", "a", "b")));
    expect(store.model("b")?.state.value).toBe(8);
    expect(sent).toEqual([{ sessionId: "s1", commId: "b", data: update({ value: 8 }) }]);
  });
});

describe("sending", () => {
  afterEach(() => vi.restoreAllMocks());

  it("a click goes out as a custom message; models without a session send nothing", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("btn", { _model_name: "ButtonModel", description: "Go" }));
    store.seedModels({ saved: slider(1) }, "/nb.ipynb");
    store.sendCustom("btn", { event: "click" });
    store.sendUpdate("saved", { value: 2 });
    store.sendCustom("saved", { event: "click" });
    expect(sent).toEqual([{ sessionId: "s1", commId: "btn", data: { method: "custom", content: { event: "click" } } }]);
    expect(store.model("saved")?.state.value).toBe(2);
  });

  it("echoes of the page's own updates never move a dragged slider or its link back", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("a", slider(10)));
    store.applyComm("s1", open("b", slider(10)));
    store.applyComm("s1", open("l", link("LinkModel", "a", "b")));
    store.sendUpdate("a", { value: 11 });
    store.sendUpdate("a", { value: 12 });
    const echo = (id: string, value: number) =>
      store.applyComm("s1", msg(id, { method: "echo_update", state: { value }, buffer_paths: [] }));
    echo("a", 11);
    echo("b", 11);
    expect([store.model("a")?.state.value, store.model("b")?.state.value]).toEqual([12, 12]);
    const drawn = store.model("a");
    echo("a", 12);
    echo("b", 12);
    // Nothing new: the model is the same object, so its views are not drawn again.
    expect(store.model("a")).toBe(drawn);
    expect(sent).toHaveLength(4);
    // Once nothing is owed, an echo is news (another page changed the value) and moves the link.
    echo("a", 30);
    expect([store.model("a")?.state.value, store.model("b")?.state.value]).toEqual([30, 30]);
    expect(sent.at(-1)).toEqual({ sessionId: "s1", commId: "b", data: update({ value: 30 }) });
  });

  // The kernel answers a comm message only after the cell it is running, so its own updates of that
  // cell reach the page before the echoes of what the page sent meanwhile; the echo of the last
  // update sent is the value the kernel holds in the end, and the view shows it too.
  it.each([
    { name: "a kernel update between the send and its echo", sends: [51], kernel: [80], shown: 51 },
    { name: "a kernel update between two sends and their echoes", sends: [51, 52], kernel: [80], shown: 52 },
    { name: "no kernel update", sends: [51, 52], kernel: [], shown: 52 },
  ])("after $name, the view holds what the kernel holds", ({ sends, kernel, shown }) => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("a", slider(50)));
    store.applyComm("s1", open("b", slider(50)));
    store.applyComm("s1", open("l", link("LinkModel", "a", "b")));
    for (const value of sends) store.sendUpdate("a", { value });
    for (const value of kernel) {
      store.applyComm("s1", msg("a", update({ value })));
      store.applyComm("s1", msg("b", update({ value })));
    }
    for (const value of sends) {
      store.applyComm("s1", msg("a", { method: "echo_update", state: { value }, buffer_paths: [] }));
      store.applyComm("s1", msg("b", { method: "echo_update", state: { value }, buffer_paths: [] }));
    }
    expect([store.model("a")?.state.value, store.model("b")?.state.value]).toEqual([shown, shown]);
    // What the page sent last for each model is what it shows.
    for (const id of ["a", "b"])
      expect(sent.filter((s) => s.commId === id).at(-1)?.data).toEqual(update({ value: shown }));
  });

  it("a failed send is logged, and the local change stays", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { store } = recordingStore("error");
    store.applyComm("s1", open("a", slider(0)));
    store.sendUpdate("a", { value: 4 });
    store.sendCustom("a", { event: "click" });
    await vi.waitFor(() => expect(error).toHaveBeenCalledTimes(2));
    expect(error.mock.calls.map((c) => c[0])).toEqual(["[widgets] sendUpdate failed", "[widgets] sendCustom failed"]);
    expect(store.model("a")?.state.value).toBe(4);
  });
});

describe("captured outputs", () => {
  const stream = (text: string): CellOutput => ({ type: "stream", name: "stdout", text });

  it("capture follows msg_id; clear_output(wait) empties at once", () => {
    const { store } = recordingStore();
    store.applyComm("s1", open("out", { _model_name: "OutputModel", msg_id: "", outputs: [] }));
    store.applyComm("s1", open("out2", { _model_name: "OutputModel", msg_id: "", outputs: [] }));
    expect(store.isCapturing("")).toBe(false);
    expect(store.isCapturing("m1")).toBe(false);
    store.applyComm("s1", msg("out", { method: "update", state: { msg_id: "m1" } }));
    expect(store.isCapturing("m1")).toBe(true);
    store.appendCapturedOutput("m1", stream("one\n"));
    store.appendCapturedOutput("m1", stream("two\n"));
    expect(store.model("out")?.capturedOutputs).toEqual([stream("one\n"), stream("two\n")]);
    store.appendCapturedOutput("m1", { type: "clear_output", wait: true });
    expect(store.model("out")?.capturedOutputs).toEqual([]);
    store.appendCapturedOutput("m1", stream("three\n"));
    store.appendCapturedOutput("other", stream("lost\n"));
    expect(store.model("out")?.capturedOutputs).toEqual([stream("three\n")]);
    expect(store.model("out2")?.capturedOutputs).toBeUndefined();
    store.applyComm("s1", msg("out", { method: "update", state: { msg_id: "" } }));
    expect(store.isCapturing("m1")).toBe(false);
  });

  const appended = (text: string) => ({ output_type: "stream", name: "stdout", text });
  it.each([true, false])(
    "clear_output (wait %s) empties what the kernel appended as well as what was captured, and tells the kernel",
    (wait) => {
      const { store, sent } = recordingStore();
      store.applyComm("s1", open("out", { _model_name: "OutputModel", msg_id: "", outputs: [] }));
      // As the kernel's append_stdout does: the whole list, sent as the widget's "outputs".
      store.applyComm("s1", msg("out", update({ outputs: [appended("old\n")] })));
      store.applyComm("s1", msg("out", update({ msg_id: "m1" })));
      store.appendCapturedOutput("m1", stream("captured\n"));
      store.appendCapturedOutput("m1", { type: "clear_output", wait });
      store.appendCapturedOutput("m1", stream("new\n"));
      expect(store.model("out")?.state.outputs).toEqual([]);
      expect(store.model("out")?.capturedOutputs).toEqual([stream("new\n")]);
      expect(sent).toEqual([{ sessionId: "s1", commId: "out", data: update({ outputs: [] }) }]);
      // The kernel's echo of the emptied list changes nothing; a later append starts from it.
      store.applyComm("s1", msg("out", { method: "echo_update", state: { outputs: [] }, buffer_paths: [] }));
      store.applyComm("s1", msg("out", update({ outputs: [appended("later\n")] })));
      expect(store.model("out")?.state.outputs).toEqual([appended("later\n")]);
    },
  );

  it("clearing a widget that holds only captured outputs sends nothing", () => {
    const { store, sent } = recordingStore();
    store.applyComm("s1", open("out", { _model_name: "OutputModel", msg_id: "m1", outputs: [] }));
    store.appendCapturedOutput("m1", stream("one\n"));
    store.appendCapturedOutput("m1", { type: "clear_output", wait: false });
    expect(store.model("out")?.capturedOutputs).toEqual([]);
    expect(sent).toEqual([]);
  });

  const shown = (text: string, display_id: string | null, update = false): CellOutput => ({
    type: "display_data",
    data: { "text/plain": text },
    metadata: {},
    display_id,
    update,
  });
  const displayCases: Array<{ name: string; outputs: CellOutput[]; expected: CellOutput[] }> = [
    {
      name: "an update replaces its display in place",
      outputs: [shown("a", "d1"), stream("between\n"), shown("b", "d1", true)],
      expected: [shown("b", "d1", true), stream("between\n")],
    },
    {
      name: "a display shown again by its id replaces the first one",
      outputs: [shown("a", "d1"), shown("b", "d1")],
      expected: [shown("b", "d1")],
    },
    {
      name: "an update of a display the widget does not hold adds nothing",
      outputs: [stream("x\n"), shown("b", "elsewhere", true)],
      expected: [stream("x\n")],
    },
    {
      name: "displays without an id, and of other ids, add up",
      outputs: [shown("a", null), shown("a", null), shown("c", "d2")],
      expected: [shown("a", null), shown("a", null), shown("c", "d2")],
    },
  ];
  it.each(displayCases)("$name", ({ outputs, expected }) => {
    const { store } = recordingStore();
    store.applyComm("s1", open("out", { _model_name: "OutputModel", msg_id: "m1", outputs: [] }));
    for (const o of outputs) store.appendCapturedOutput("m1", o);
    expect(store.model("out")?.capturedOutputs ?? []).toEqual(expected);
  });
});

describe("reset", () => {
  it("a restart removes that session's models; no session removes everything", () => {
    const { store } = recordingStore();
    store.applyComm("s1", open("a", slider(1)));
    store.applyComm("s2", open("b", slider(2)));
    store.seedModels({ saved: slider(3) }, "/nb.ipynb");
    store.reset("s1");
    expect(Object.keys(store.store.getSnapshot().context.models)).toEqual(["b", "saved"]);
    store.reset();
    expect(store.store.getSnapshot().context.models).toEqual({});
  });
});

describe("widget state in the notebook metadata", () => {
  const entry = (name: string, state: WidgetState) => ({
    model_name: name,
    model_module: "@jupyter-widgets/controls",
    model_module_version: "2.0.0",
    state,
  });

  it("reads every entry and names it from the entry's names when the state lacks them", () => {
    // As a file is read: "__proto__" becomes an own key, which must not become a model.
    const saved = JSON.parse(
      JSON.stringify({
        a: entry("IntSliderModel", { value: 3 }),
        b: entry("LabelModel", { _model_name: "LabelModel", value: "hi" }),
        bad: "no",
      }).replace(/^\{/, '{"__proto__":{"model_name":"X","state":{}},'),
    );
    const metadata = { widgets: { [WIDGET_STATE_MIME]: { version_major: 2, version_minor: 0, state: saved } } };
    const module = { _model_module: "@jupyter-widgets/controls", _model_module_version: "2.0.0" };
    expect(readWidgetState(metadata)).toEqual({
      a: { value: 3, _model_name: "IntSliderModel", ...module },
      b: { _model_name: "LabelModel", value: "hi", ...module },
    });
    expect(Object.keys(readWidgetState(metadata))).toEqual(["a", "b"]);
    expect(readWidgetState({})).toEqual({});
  });

  const model = (id: string, state: WidgetState): WidgetModel => ({ modelId: id, state });
  const cases: Array<{
    name: string;
    metadata: Record<string, JsonValue>;
    models: WidgetModel[];
    expected: Record<string, JsonValue>;
  }> = [
    {
      name: "no models removes the entry and the emptied widgets key",
      metadata: { kernelspec: { name: "python3" }, widgets: { [WIDGET_STATE_MIME]: { state: {} } } },
      models: [],
      expected: { kernelspec: { name: "python3" } },
    },
    {
      name: "no models keeps the other keys of widgets",
      metadata: { widgets: { [WIDGET_STATE_MIME]: { state: {} }, other: 1 } },
      models: [],
      expected: { widgets: { other: 1 } },
    },
    { name: "no models and no entry leaves the metadata alone", metadata: { a: 1 }, models: [], expected: { a: 1 } },
    {
      name: "models are written with their names and the whole state; other keys kept",
      metadata: { widgets: { other: 1 } },
      models: [
        model("m1", {
          _model_name: "IntSliderModel",
          _model_module: "@jupyter-widgets/controls",
          _model_module_version: 2,
          value: 4,
        }),
      ],
      expected: {
        widgets: {
          other: 1,
          [WIDGET_STATE_MIME]: {
            version_major: 2,
            version_minor: 0,
            state: {
              m1: {
                model_name: "IntSliderModel",
                model_module: "@jupyter-widgets/controls",
                state: {
                  _model_name: "IntSliderModel",
                  _model_module: "@jupyter-widgets/controls",
                  _model_module_version: 2,
                  value: 4,
                },
              },
            },
          },
        },
      },
    },
  ];
  it.each(cases)("$name", ({ metadata, models, expected }) => {
    expect(writeWidgetState(metadata, models)).toEqual(expected);
  });

  it("an Output widget's captured outputs are saved after its own and come back from the file", () => {
    const captured: WidgetModel = {
      modelId: "out",
      state: { _model_name: "OutputModel", outputs: [{ output_type: "stream", name: "stdout", text: "before\n" }] },
      capturedOutputs: [
        { type: "stream", name: "stdout", text: "inside the output\n" },
        { type: "error", ename: "ValueError", evalue: "bad", traceback: ["tb"] },
      ],
    };
    const written = writeWidgetState({}, [captured]);
    expect(readWidgetState(written).out.outputs).toEqual([
      { output_type: "stream", name: "stdout", text: "before\n" },
      { output_type: "stream", name: "stdout", text: "inside the output\n" },
      { output_type: "error", ename: "ValueError", evalue: "bad", traceback: ["tb"] },
    ]);
    // The live model is left as it was: the view keeps drawing its state followed by its captures once.
    expect(captured.state.outputs).toHaveLength(1);
  });

  it("a notebook saves its own session's and its own file's models, never another notebook's", () => {
    const { store } = recordingStore();
    store.bindSession("s1", "/one.ipynb");
    store.bindSession("s2", "/two.ipynb");
    store.applyComm("s1", open("live1", slider(1)));
    store.applyComm("s2", open("live2", slider(2)));
    store.seedModels({ file1: slider(3) }, "/one.ipynb");
    store.seedModels({ file2: slider(4), shared: slider(5) }, "/two.ipynb");
    store.seedModels({ shared: slider(6) }, "/one.ipynb");
    // Every model shown by the notebook's outputs: which of them it owns is what is tested here.
    const outputs = showing("live1", "live2", "file1", "file2", "shared");
    const ids = (path: string) => store.modelsOf(path, outputs).map((m) => m.modelId);
    expect(ids("/one.ipynb")).toEqual(["live1", "file1", "shared"]);
    expect(ids("/two.ipynb")).toEqual(["live2", "file2", "shared"]);
    // Models already held keep their state when another file seeds them again.
    expect(store.model("shared")?.state.value).toBe(5);
    store.movePaths("/one.ipynb", "/renamed.ipynb");
    expect(ids("/renamed.ipynb")).toEqual(["live1", "file1", "shared"]);
    expect(ids("/one.ipynb")).toEqual([]);
  });
});

describe("which models a notebook saves after its kernel changed", () => {
  const label = (value: string): WidgetState => ({ _model_name: "LabelModel", value });
  const outputWidget = (...shows: string[]): WidgetState => ({
    _model_name: "OutputModel",
    msg_id: "",
    outputs: showing(...shows).c1.map((o) => ({ output_type: "display_data", data: (o as { data: JsonValue }).data })),
  });
  const cases: Array<{ name: string; shown: string[]; saved: string[] }> = [
    {
      name: "after every cell ran again, only the live kernel's models",
      shown: ["now"],
      saved: ["now", "nowHidden"],
    },
    {
      name: "a cell not run again keeps the earlier models it still shows",
      shown: ["fromFile", "before", "now"],
      saved: ["fromFile", "before", "now", "nowHidden"],
    },
    {
      name: "what a shown widget holds, lays out or is linked with comes along; nothing else",
      shown: ["box", "out"],
      saved: ["box", "child", "layout", "link", "linked", "out", "inOut", "now", "nowHidden"],
    },
  ];
  it.each(cases)("$name", ({ shown, saved }) => {
    const { store } = recordingStore();
    store.seedModels(
      {
        fromFile: label("saved by an earlier run"),
        box: { _model_name: "HBoxModel", children: ["IPY_MODEL_child"], layout: "IPY_MODEL_layout" },
        child: slider(1),
        layout: { _model_name: "LayoutModel" },
        link: link("LinkModel", "child", "linked"),
        linked: slider(1),
        out: outputWidget("inOut"),
        inOut: label("inside an Output widget"),
        unshown: label("nobody shows this"),
      },
      "/nb.ipynb",
    );
    store.bindSession("s1", "/nb.ipynb");
    store.applyComm("s1", open("before", label("the first kernel's")));
    // The kernel changed: another session holds the notebook now.
    store.bindSession("s2", "/nb.ipynb");
    store.applyComm("s2", open("now", label("the live kernel's")));
    store.applyComm("s2", open("nowHidden", label("live, shown nowhere")));
    expect(store.modelsOf("/nb.ipynb", showing(...shown)).map((m) => m.modelId)).toEqual(saved);
  });

  it("a restart and a run of every cell saves the new models in place of the old, again and again", () => {
    const { store } = recordingStore();
    store.seedModels({ fromFile: slider(1) }, "/nb.ipynb");
    store.bindSession("s1", "/nb.ipynb");
    for (const run of ["first", "second", "third"]) {
      store.applyComm("s1", open(run, slider(2)));
      expect(store.modelsOf("/nb.ipynb", showing(run)).map((m) => m.modelId)).toEqual([run]);
      store.reset("s1");
    }
  });
});

describe("a notebook file's widgets", () => {
  const fileWith = (state: Record<string, JsonValue> | null) =>
    JSON.stringify({
      cells: [
        {
          cell_type: "code",
          id: "c1",
          source: "w",
          // The cell shows the widget "s1", as it did when it was saved.
          outputs: [
            {
              output_type: "display_data",
              data: {
                "application/vnd.jupyter.widget-view+json": { version_major: 2, version_minor: 0, model_id: "s1" },
              },
              metadata: {},
            },
          ],
          execution_count: null,
          metadata: {},
        },
      ],
      metadata:
        state === null
          ? { widgets: { other: true } }
          : { widgets: { [WIDGET_STATE_MIME]: { version_major: 2, version_minor: 0, state }, other: true } },
      nbformat: 4,
      nbformat_minor: 5,
    });
  const savedIds = (text: string) => Object.keys(JSON.parse(text).metadata.widgets?.[WIDGET_STATE_MIME]?.state ?? {});

  afterEach(() => widgetStore.reset());

  it("reopens with the models it saved, and only its own", () => {
    widgetStore.reset();
    const a = notebookFileType.parse(
      fileWith({ s1: { model_name: "IntSliderModel", state: { value: 3 } } }),
      "/a.ipynb",
    );
    const b = notebookFileType.parse(fileWith(null), "/b.ipynb");
    if (!a.ok || !b.ok) throw new Error("not read");
    expect(widgetStore.model("s1")?.state).toEqual({ value: 3, _model_name: "IntSliderModel" });
    const savedA = notebookFileType.serialize(a.model, a.meta, a.outputs, "/a.ipynb");
    const savedB = notebookFileType.serialize(b.model, b.meta, b.outputs, "/b.ipynb");
    expect(savedIds(savedA)).toEqual(["s1"]);
    expect(JSON.parse(savedA).metadata.widgets[WIDGET_STATE_MIME].state.s1).toEqual({
      model_name: "IntSliderModel",
      state: { value: 3, _model_name: "IntSliderModel" },
    });
    expect(JSON.parse(savedB).metadata.widgets).toEqual({ other: true });
    // A file that held widgets nobody holds any more saves without the entry.
    widgetStore.reset();
    expect(JSON.parse(notebookFileType.serialize(a.model, a.meta, a.outputs, "/a.ipynb")).metadata.widgets).toEqual({
      other: true,
    });
  });

  it("saves an entry with the module and version it was read with", () => {
    widgetStore.reset();
    const entry = {
      model_name: "IntSliderModel",
      model_module: "@jupyter-widgets/controls",
      model_module_version: "2.0.0",
      state: { value: 3, max: 10 },
    };
    const read = notebookFileType.parse(fileWith({ s1: entry }), "/a.ipynb");
    if (!read.ok) throw new Error("not read");
    const saved = JSON.parse(notebookFileType.serialize(read.model, read.meta, read.outputs, "/a.ipynb"));
    const { state, ...names } = saved.metadata.widgets[WIDGET_STATE_MIME].state.s1;
    expect(names).toEqual({
      model_name: "IntSliderModel",
      model_module: "@jupyter-widgets/controls",
      model_module_version: "2.0.0",
    });
    expect(state).toMatchObject(entry.state);
  });
});

describe("view properties", () => {
  it.each<[string, number, number, number, number]>([
    ["half way", 50, 0, 100, 50],
    ["below min", -5, 0, 10, 0],
    ["above max", 20, 0, 10, 100],
    ["max not above min", 5, 10, 10, 0],
    ["offset range", 15, 10, 20, 50],
  ])("progress %s", (_name, value, min, max, expected) => {
    expect(progressPercent(value, min, max)).toBe(expected);
  });

  it.each<[string, "image" | "video" | "audio", WidgetState, string | null]>([
    ["a PNG by default", "image", { value: "iVBOR" }, "data:image/png;base64,iVBOR"],
    ["a named format", "image", { value: "R0lG", format: "gif" }, "data:image/gif;base64,R0lG"],
    ["video mp4 by default", "video", { value: "AAAA" }, "data:video/mp4;base64,AAAA"],
    ["audio mp3 by default", "audio", { value: "AAAA" }, "data:audio/mp3;base64,AAAA"],
    ["a web URL", "image", { value: "https://example.org/a.png", format: "url" }, "https://example.org/a.png"],
    ["a script URL is refused", "image", { value: "javascript:alert(1)", format: "url" }, null],
    ["a file URL is refused", "video", { value: "file:///etc/passwd", format: "url" }, null],
    ["no URL at all", "audio", { value: "not a url", format: "url" }, null],
  ])("media source: %s", (_name, kind, state, expected) => {
    expect(mediaSource(kind, state)).toBe(expected);
  });

  it.each<[string, JsonValue]>([
    ["2024-02-29", { year: 2024, month: 1, date: 29 }],
    ["2023-02-29", null],
    ["2024-13-01", null],
    ["", null],
  ])("date %s", (input, expected) => {
    expect(dateValue(input)).toEqual(expected);
    if (expected !== null) expect(dateText(expected)).toBe(input);
  });

  it.each<[string, WidgetState, number, string]>([
    ["titles list", { titles: ["One", "Two"] }, 1, "Two"],
    ["old _titles by index", { _titles: { "0": "Zero" } }, 0, "Zero"],
    ["the index otherwise", { titles: [] }, 2, "2"],
  ])("child title from %s", (_name, state, i, expected) => {
    expect(childTitle(state, i)).toBe(expected);
  });

  it.each<[string, WidgetState | undefined, string]>([
    ["layout columns", { grid_template_columns: "1fr 2fr" }, "1fr 2fr"],
    ["no layout", undefined, "repeat(auto-fill, minmax(120px, 1fr))"],
  ])("grid: %s", (_name, layout, expected) => {
    expect(gridColumns(layout)).toBe(expected);
  });

  it.each<[string, string]>([
    ["#12abEF", "#12abEF"],
    ["red", "#000000"],
    ["#123", "#000000"],
  ])("colour %s", (value, expected) => {
    expect(colorValue({ value })).toBe(expected);
  });
});
