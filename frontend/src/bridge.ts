/**
 * The page-side bridge: the only path between the page and the native core.
 *
 * Protocol (the same JSON messages as the headless host's lines):
 *
 *   page -> core   {"id":N,"cmd":"name","args":{...}}
 *                  N is a positive integer unique per page load; a channel argument travels as the
 *                  text "__CHANNEL__:K" (K a decimal unsigned 32-bit id chosen by the page).
 *   core -> page   {"id":N,"ok":value}                   the command N succeeded
 *                  {"id":N,"err":value}                  the command N was refused; value as-is
 *                  {"event":"name","payload":value}      a typed event, for every page
 *                  {"channel":K,"index":I,"message":v}   message I (0, 1, 2 ... in send order) of channel K
 *                  {"channel":K,"end":count}             channel K sent `count` messages and is done
 *
 * Transports, chosen once when the first call is made:
 *  - Window host: the host installs `window.__ZARVO_IPC__` before any page script runs. The page
 *    posts each outgoing message as JSON text through `__ZARVO_IPC__.postMessage(text)` and registers
 *    its receiver with `__ZARVO_IPC__.onReceive(fn)`; the host calls fn with every batch, earlier
 *    batches first, as the JSON text of an array of message objects (passed as a script argument,
 *    never spliced into script text).
 *  - Browser test host: the page was loaded with `?token=T` in its address; the bridge opens a
 *    WebSocket to `ws://<page host>/ipc?token=T` (a `ws` query parameter overrides the whole URL).
 *    Each outgoing message is one text frame; each incoming frame holds one message object or an
 *    array of them. Frames written before the socket opens are queued.
 *  - Neither present: every call fails with an Error, so the page still renders in a plain browser.
 *
 * Plug-in commands are ordinary commands named "plugin:<plug-in>|<command>"; the wrappers below fix
 * their argument objects. Emitting an event sends "plugin:event|emit" {event, payload}; the core hands
 * it back to every page, the sender included, as an event message. Listening is local to the page.
 */
import { errorText } from "./errorText";

/** The record a listener receives: the event's name, the listener's id and the payload. */
export type EventRecord<T> = { event: string; id: number; payload: T };
/** A listener of one event. */
export type EventCallback<T> = (event: EventRecord<T>) => void;
/** Ends a subscription; calling it again does nothing. */
export type UnlistenFn = () => void;
/** Names a window; there is one window, "main", so a handle only labels where a call is aimed. */
export type WindowHandle = { label: string };

/** What carries the bridge's outgoing text; `deliver` is how the carrier hands incoming messages back. */
export interface Transport {
  send(text: string): void;
}

/** A message that came back from the core (after JSON parsing). */
type Incoming =
  | { id: number; ok: unknown }
  | { id: number; err: unknown }
  | { event: string; payload: unknown }
  | { channel: number; index: number; message: unknown }
  | { channel: number; end: number };

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Listener = { name: string; id: number; handler: EventCallback<unknown> };

const CHANNEL_PREFIX = "__CHANNEL__:";
const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

/**
 * A one-way ordered stream from the core for one call. Messages reach `onmessage` strictly in
 * index order; a message that arrives early waits for its predecessors. After the end notice the
 * channel lets go of its callback once every earlier message has been handed over.
 */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  #next = 0;
  #early = new Map<number, T>();
  #end: number | null = null;

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId;
    nextChannelId = nextChannelId >= 0xffffffff ? 1 : nextChannelId + 1;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this as Channel<unknown>);
  }

  toJSON(): string {
    return CHANNEL_PREFIX + this.id;
  }

  /** Whether the channel still holds its callback. */
  get isOpen(): boolean {
    return channels.get(this.id) === (this as Channel<unknown>);
  }

  /** Hands over message `index`, or keeps it until the messages before it arrive. */
  receive(index: number, message: T): void {
    if (!this.isOpen || index < this.#next) return;
    this.#early.set(index, message);
    while (this.#early.has(this.#next)) {
      const ready = this.#early.get(this.#next) as T;
      this.#early.delete(this.#next);
      this.#next += 1;
      this.onmessage(ready);
    }
    this.#releaseIfDone();
  }

  /** Notes the end notice: `count` messages were sent in all. */
  end(count: number): void {
    this.#end = count;
    this.#releaseIfDone();
  }

  #releaseIfDone(): void {
    if (this.#end !== null && this.#next >= this.#end) {
      channels.delete(this.id);
      this.onmessage = () => {};
      this.#early.clear();
    }
  }
}

/** One connection to the core: outstanding calls and event listeners over one transport. */
export class Bridge {
  #transport: Transport;
  #nextId = 1;
  #pending = new Map<number, Pending>();
  #listeners = new Map<number, Listener>();
  #nextListener = 1;

  constructor(transport: Transport) {
    this.#transport = transport;
  }

  /** Calls a command; resolves with its ok value, rejects with its error value unchanged. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.#nextId++;
    let text: string;
    try {
      text = JSON.stringify({ id, cmd, args });
    } catch (e) {
      return Promise.reject(new Error(`bridge: cannot serialise the arguments of ${cmd}: ${errorText(e)}`));
    }
    return new Promise<T>((resolve, reject) => {
      this.#pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        this.#transport.send(text);
      } catch (e) {
        this.#pending.delete(id);
        reject(new Error(`bridge: cannot send ${cmd}: ${errorText(e)}`));
      }
    });
  }

  /** Hands one message or a batch from the core to whoever waits for it. */
  receive(batch: unknown): void {
    const messages = Array.isArray(batch) ? batch : [batch];
    for (const m of messages) this.#dispatch(m as Incoming);
  }

  /** Fails every outstanding call with an Error; the transport is gone. */
  fail(reason: string): void {
    const pending = [...this.#pending.values()];
    this.#pending.clear();
    for (const p of pending) p.reject(new Error(`bridge: ${reason}`));
  }

  listen<T>(name: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    const id = this.#nextListener++;
    this.#listeners.set(id, { name, id, handler: handler as EventCallback<unknown> });
    return Promise.resolve(() => this.unlisten(id));
  }

  once<T>(name: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    let unlisten: UnlistenFn = () => {};
    const promise = this.listen<T>(name, (event) => {
      // The subscription ends before the handler runs, so a throwing handler still ends it.
      unlisten();
      handler(event);
    });
    return promise.then((u) => (unlisten = u));
  }

  unlisten(listenerId: number): void {
    this.#listeners.delete(listenerId);
  }

  emit(name: string, payload: unknown): Promise<void> {
    // The core reads the payload as a required value: an absent one travels as null.
    return this.invoke<void>("plugin:event|emit", { event: name, payload: payload === undefined ? null : payload });
  }

  #dispatch(m: Incoming): void {
    if (m === null || typeof m !== "object") return;
    if ("id" in m && typeof m.id === "number") {
      const pending = this.#pending.get(m.id);
      if (!pending) return;
      this.#pending.delete(m.id);
      if ("err" in m) pending.reject(m.err);
      else pending.resolve((m as { ok: unknown }).ok);
    } else if ("event" in m && typeof m.event === "string") {
      for (const l of [...this.#listeners.values()]) {
        if (l.name !== m.event || !this.#listeners.has(l.id)) continue;
        try {
          l.handler({ event: m.event, id: l.id, payload: m.payload });
        } catch (e) {
          console.error(`[bridge] listener of ${m.event} failed`, e);
        }
      }
    } else if ("channel" in m && typeof m.channel === "number") {
      const channel = channels.get(m.channel);
      if (!channel) return;
      if ("end" in m) channel.end(m.end);
      else if ("index" in m) channel.receive(m.index, m.message);
    }
  }
}

type WindowHostIpc = {
  postMessage(text: string): void;
  onReceive(fn: (batch: unknown) => void): () => void;
};
type WebKitWindow = { __ZARVO_IPC__?: WindowHostIpc };

/** Whether a host loaded this page (the application's window or its test host), not a plain browser. */
export function hasHost(): boolean {
  const w = (typeof window === "undefined" ? {} : window) as unknown as WebKitWindow;
  if (w.__ZARVO_IPC__) return true;
  const params = typeof location === "undefined" ? null : new URLSearchParams(location.search);
  return Boolean(params && (params.get("token") || params.get("ws")));
}

/** Whether the application's own window loaded this page (not the browser test host). */
export function inWindowHost(): boolean {
  return typeof window !== "undefined" && Boolean((window as unknown as WebKitWindow).__ZARVO_IPC__);
}

/** Finds the transport of the host that loaded this page and wires its incoming side. */
function connect(): Bridge {
  const w = (typeof window === "undefined" ? {} : window) as unknown as WebKitWindow & typeof globalThis;
  const ipc = w.__ZARVO_IPC__;
  if (ipc) {
    const bridge = new Bridge({ send: (text) => ipc.postMessage(text) });
    ipc.onReceive((batch) => bridge.receive(typeof batch === "string" ? JSON.parse(batch) : batch));
    return bridge;
  }
  const params = typeof location === "undefined" ? null : new URLSearchParams(location.search);
  const token = params?.get("token");
  if (params && (token || params.get("ws"))) {
    const url =
      params.get("ws") ??
      `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ipc?token=${encodeURIComponent(token ?? "")}`;
    return webSocketBridge(url);
  }
  return new Bridge({
    send() {
      throw new Error("no IPC transport in this page");
    },
  });
}

function webSocketBridge(url: string): Bridge {
  const socket = new WebSocket(url);
  const queued: string[] = [];
  const bridge = new Bridge({
    send(text) {
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else if (socket.readyState === WebSocket.CONNECTING) queued.push(text);
      else throw new Error("connection closed");
    },
  });
  socket.addEventListener("open", () => {
    for (const text of queued.splice(0)) socket.send(text);
  });
  socket.addEventListener("message", (e) => {
    try {
      bridge.receive(JSON.parse(String(e.data)));
    } catch (err) {
      console.error("[bridge] unreadable message", err);
    }
  });
  socket.addEventListener("close", () => bridge.fail("connection closed"));
  return bridge;
}

let current: Bridge | null = null;

/** The page's bridge, connected on first use. */
export function bridge(): Bridge {
  current ??= connect();
  return current;
}

/** Replaces the page's bridge (tests use a fake transport). */
export function useBridge(replacement: Bridge): void {
  current = replacement;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listenEvent<T>(name: string, handler: EventCallback<T>, _target?: WindowHandle): Promise<UnlistenFn> {
  return bridge().listen(name, handler);
}

export function onceEvent<T>(name: string, handler: EventCallback<T>, _target?: WindowHandle): Promise<UnlistenFn> {
  return bridge().once(name, handler);
}

export function emitEvent(name: string, payload: unknown, _target?: WindowHandle): Promise<void> {
  return bridge().emit(name, payload);
}

/** Ends the subscription of listener `listenerId` (the `id` of the records it received). */
export function unlisten(listenerId: number): void {
  bridge().unlisten(listenerId);
}

/** The URL under which the page loads a local file through the host's "asset" scheme. */
export function convertFileSrc(path: string): string {
  // The browser test host serves the same files under /asset/ on its own origin.
  const servedOverHttp = typeof location !== "undefined" && /^https?:$/.test(location.protocol);
  return (servedOverHttp ? `${location.origin}/asset/` : "asset://localhost/") + encodeURIComponent(path);
}
