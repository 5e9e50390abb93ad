import { describe, expect, it } from "vitest";
import { Bridge, Channel, convertFileSrc } from "./bridge";

/** A transport that records what the page sends; the test plays the core's part. */
function fakeCore() {
  const sent: Array<{ id: number; cmd: string; args: Record<string, unknown> }> = [];
  const bridge = new Bridge({ send: (text) => sent.push(JSON.parse(text)) });
  return { bridge, sent };
}

describe("invoke", () => {
  it("sends id, command and arguments and resolves with the ok value", async () => {
    const { bridge, sent } = fakeCore();
    const answer = bridge.invoke("fs_search", { root: "/w", query: "a", limit: null });
    expect(sent).toEqual([{ id: 1, cmd: "fs_search", args: { root: "/w", query: "a", limit: null } }]);
    bridge.receive([{ id: 1, ok: { files: [] } }]);
    await expect(answer).resolves.toEqual({ files: [] });
  });

  it.each([
    ["an error record", { kind: "NotFound", details: "no session" }],
    ["an error text", "missing argument sessionId"],
    ["null", null],
  ])("rejects with %s unchanged, never wrapped in an Error", async (_name, err) => {
    const { bridge } = fakeCore();
    const answer = bridge.invoke("kill_terminal", { sessionId: "x" });
    bridge.receive({ id: 1, err });
    const reason = await answer.catch((e: unknown) => e);
    expect(reason).toEqual(err);
    expect(reason instanceof Error).toBe(false);
  });

  it("answers calls by id, in whatever order the answers arrive", async () => {
    const { bridge } = fakeCore();
    const first = bridge.invoke("a");
    const second = bridge.invoke("b");
    bridge.receive([
      { id: 2, ok: "two" },
      { id: 1, ok: "one" },
      { id: 1, ok: "late duplicate" },
    ]);
    await expect(Promise.all([first, second])).resolves.toEqual(["one", "two"]);
  });

  it("rejects with an Error when the transport fails or closes", async () => {
    const broken = new Bridge({
      send() {
        throw new Error("socket gone");
      },
    });
    await expect(broken.invoke("a")).rejects.toThrow(/socket gone/);

    const { bridge } = fakeCore();
    const waiting = bridge.invoke("b");
    bridge.fail("connection closed");
    await expect(waiting).rejects.toBeInstanceOf(Error);
  });

  it("rejects with an Error when the arguments cannot be serialised", async () => {
    const { bridge, sent } = fakeCore();
    await expect(bridge.invoke("a", { n: 1n })).rejects.toBeInstanceOf(Error);
    expect(sent).toEqual([]);
  });
});

describe("Channel", () => {
  it("serialises as the channel text and travels inside the arguments", () => {
    const { bridge, sent } = fakeCore();
    const channel = new Channel<number>();
    void bridge.invoke("search_in_files_streaming", { onEvent: channel });
    expect(sent[0].args.onEvent).toBe(`__CHANNEL__:${channel.id}`);
    expect(JSON.stringify(channel)).toBe(`"__CHANNEL__:${channel.id}"`);
  });

  it.each([
    ["in order", [0, 1, 2, 3]],
    ["reversed", [3, 2, 1, 0]],
    ["shuffled", [2, 0, 3, 1]],
    ["with a duplicate", [0, 1, 1, 2, 3]],
  ])("hands messages over strictly in index order when they arrive %s", (_name, arrival) => {
    const { bridge } = fakeCore();
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    bridge.receive(arrival.map((i) => ({ channel: channel.id, index: i, message: `m${i}` })));
    expect(got).toEqual(["m0", "m1", "m2", "m3"]);
  });

  it("releases its callback after the end notice once every earlier message is delivered", () => {
    const { bridge } = fakeCore();
    const got: number[] = [];
    const channel = new Channel<number>((m) => got.push(m));
    bridge.receive([
      { channel: channel.id, index: 1, message: 1 },
      { channel: channel.id, end: 2 },
    ]);
    expect(channel.isOpen).toBe(true);
    bridge.receive({ channel: channel.id, index: 0, message: 0 });
    expect(got).toEqual([0, 1]);
    expect(channel.isOpen).toBe(false);
    bridge.receive({ channel: channel.id, index: 2, message: 2 });
    expect(got).toEqual([0, 1]);
  });

  it("closes at once on an end notice of zero messages", () => {
    const { bridge } = fakeCore();
    const channel = new Channel<number>();
    bridge.receive({ channel: channel.id, end: 0 });
    expect(channel.isOpen).toBe(false);
  });
});

describe("events", () => {
  it("listen delivers every event of its name until unlistened", async () => {
    const { bridge } = fakeCore();
    const got: unknown[] = [];
    const unlisten = await bridge.listen<{ status: string }>("path-resolved", (e) => got.push(e.payload));
    bridge.receive([
      { event: "path-resolved", payload: { status: "hydrated" } },
      { event: "terminal-event", payload: {} },
      { event: "path-resolved", payload: { status: "failed" } },
    ]);
    unlisten();
    bridge.receive({ event: "path-resolved", payload: { status: "timed_out" } });
    expect(got).toEqual([{ status: "hydrated" }, { status: "failed" }]);
  });

  it("once delivers only the first event, with the event name and listener id", async () => {
    const { bridge } = fakeCore();
    const got: Array<{ event: string; id: number; payload: unknown }> = [];
    await bridge.once("kernel-event", (e) => got.push(e));
    bridge.receive([
      { event: "kernel-event", payload: 1 },
      { event: "kernel-event", payload: 2 },
    ]);
    expect(got).toHaveLength(1);
    expect(got[0]).toMatchObject({ event: "kernel-event", payload: 1 });
    expect(typeof got[0].id).toBe("number");
  });

  it("unlisten by the listener id given in the record stops delivery; a throwing handler does not stop the others", async () => {
    const { bridge } = fakeCore();
    const got: unknown[] = [];
    await bridge.listen("x", () => {
      throw new Error("boom");
    });
    await bridge.listen("x", (e) => {
      got.push(e.payload);
      bridge.unlisten(e.id);
    });
    const original = console.error;
    console.error = () => {};
    try {
      bridge.receive([
        { event: "x", payload: 1 },
        { event: "x", payload: 2 },
      ]);
    } finally {
      console.error = original;
    }
    expect(got).toEqual([1]);
  });

  it("emit goes to the core as the event plug-in's emit command", () => {
    const { bridge, sent } = fakeCore();
    void bridge.emit("path-resolved", { status: "pending" });
    expect(sent[0]).toMatchObject({
      cmd: "plugin:event|emit",
      args: { event: "path-resolved", payload: { status: "pending" } },
    });
  });
});

describe("convertFileSrc", () => {
  it.each([
    ["/home/u/a.png", "asset://localhost/%2Fhome%2Fu%2Fa.png"],
    ["/tmp/with space/ü#?.png", "asset://localhost/%2Ftmp%2Fwith%20space%2F%C3%BC%23%3F.png"],
  ])("%s", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });
});
