/**
 * The protocol client of one session: JSON-RPC 2.0 over a transport, the "initialize" handshake,
 * requests with ids and a time limit, notifications queued while there is no server, and the
 * server's own requests and notifications.
 */
import { errorText } from "../errorText";
import { clientCapabilities, type JsonObject } from "./capabilities";
import { ClientWorkspace } from "./clientWorkspace";
import { lspLog } from "./log";
import type { Transport } from "./transport";

export const REQUEST_TIMEOUT_MS = 10_000;
/** A server's start-up (its imports, its first scan) runs before it answers "initialize": it gets longer. */
export const INITIALIZE_TIMEOUT_MS = 60_000;
/** Notifications kept while no server is connected; the oldest go first beyond this. */
export const QUEUE_LIMIT = 200;

export type RequestHandler = (params: unknown) => unknown;
export type NotificationHandler = (params: unknown) => boolean | void;

/** An error answer of the server, kept whole. */
export class ResponseError extends Error {
  constructor(
    readonly code: number,
    message: string,
    readonly data?: unknown,
  ) {
    super(message);
  }
}

type Pending = {
  method: string;
  params: unknown;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
  timer: ReturnType<typeof setTimeout>;
};

/** Settles as `p` does within `ms`, failing with "operation timed out" past it. */
export function within<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error("operation timed out")), ms);
    p.then(
      (v) => (clearTimeout(t), resolve(v)),
      (e) => (clearTimeout(t), reject(e)),
    );
  });
}

type Deferred = { promise: Promise<void>; resolve: () => void; reject: (e: unknown) => void };

function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  // Nobody may be waiting yet; a rejection is still seen by later waiters.
  promise.catch(() => {});
  return { promise, resolve, reject };
}

export type ClientOptions = {
  rootUri: string;
  rootPath: string;
  /** Capabilities of client extensions, merged into the client's own. */
  capabilityExtensions?: JsonObject[];
};

export class ProtocolClient {
  #transport: Transport | null = null;
  #unsubscribe: (() => void) | null = null;
  #nextId = 1;
  #pending = new Map<number, Pending>();
  #queue: Array<{ method: string; params: unknown }> = [];
  #capabilities: JsonObject | null = null;
  #initializing = deferred();
  #initialized = false;
  /** "shutdown" was asked: the server is told nothing more but "exit". */
  #closing = false;
  #requestHandlers = new Map<string, RequestHandler>();
  #notificationHandlers = new Map<string, NotificationHandler[]>();
  #initializedListeners = new Set<() => void>();
  /** The documents this client's server knows. */
  readonly workspace = new ClientWorkspace();
  /** Where "window/showMessage" goes when no handler took it. */
  showMessage: (type: number, message: string) => void = () => {};

  constructor(readonly options: ClientOptions) {}

  get initializing(): Promise<void> {
    return this.#initializing.promise;
  }

  get connected(): boolean {
    return this.#transport !== null;
  }

  /** The server's declared capabilities; null before initialisation. */
  get serverCapabilities(): JsonObject | null {
    return this.#capabilities;
  }

  /** True or false once initialised; null before. */
  hasCapability(name: string): boolean | null {
    if (!this.#capabilities) return null;
    const v = this.#capabilities[name];
    return v !== undefined && v !== null && v !== false;
  }

  /** Subscribes to the transport and performs the handshake; resolves once the server is initialised. */
  async connect(transport: Transport): Promise<void> {
    this.#transport = transport;
    this.#initialized = false;
    this.#closing = false;
    this.#unsubscribe = transport.subscribe((m) => this.#receive(m));
    await transport.ready;
    const init = this.#initializing;
    try {
      const answer = (await this.#send("initialize", {
        processId: null,
        clientInfo: { name: "zarvo-lsp-client" },
        rootUri: this.options.rootUri,
        workspaceFolders: [{ uri: this.options.rootUri, name: this.options.rootPath }],
        capabilities: clientCapabilities(this.options.capabilityExtensions),
      })) as { capabilities?: JsonObject } | null;
      if (init !== this.#initializing) throw new Error("Client disconnected");
      this.#capabilities = answer?.capabilities ?? {};
      this.#post("initialized", {});
      this.#initialized = true;
      init.resolve();
      // Queued document-sync messages describe texts the new server never saw: the documents
      // are opened again with their current text right after, so only the rest is sent.
      const queued = this.#queue.splice(0).filter((n) => !n.method.startsWith("textDocument/did"));
      for (const n of queued) this.#post(n.method, n.params);
      for (const l of [...this.#initializedListeners]) l();
    } catch (error) {
      init.reject(error);
      throw error;
    }
  }

  /** Forgets the server: pending requests fail, the queue and capabilities are dropped. */
  disconnect(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#transport = null;
    this.#initialized = false;
    this.#closing = false;
    this.#capabilities = null;
    this.#queue = [];
    for (const [id, p] of this.#pending) {
      clearTimeout(p.timer);
      p.reject(new Error("Client disconnected"));
      this.#pending.delete(id);
    }
    this.#initializing.reject(new Error("Client disconnected"));
    this.#initializing = deferred();
  }

  async request<T = unknown>(method: string, params: unknown): Promise<T> {
    if (!this.#transport) throw new Error("Client not connected");
    await this.#initializing.promise;
    return (await this.#send(method, params)) as T;
  }

  /**
   * Sent at once to an initialised server, else queued. A server still initializing gets the
   * session's documents opened afresh right after, so its queued document syncs are dropped too:
   * an edit made meanwhile would otherwise reach it before the document's didOpen. A server asked
   * to shut down hears nothing more: what is said meanwhile is for the one that follows.
   */
  notification(method: string, params: unknown): void {
    if (!this.#transport || !this.#initialized || this.#closing) {
      this.#queue.push({ method, params });
      if (this.#queue.length > QUEUE_LIMIT) this.#queue.shift();
      return;
    }
    this.#post(method, params);
  }

  /** Cancels the pending request that was made with exactly `params`. */
  cancelRequest(params: unknown): void {
    for (const [id, p] of this.#pending) {
      if (p.params === params) {
        this.#post("$/cancelRequest", { id });
        return;
      }
    }
  }

  /**
   * "shutdown", then "exit" whatever the answer was, also when none came within `limitMs`: a server
   * that never answers still hears it may end before the core ends it. Settles once the core has
   * taken "exit", so a release that follows reaches the server after it.
   */
  async shutdown(limitMs = REQUEST_TIMEOUT_MS): Promise<void> {
    const transport = this.#transport;
    if (!transport) return;
    this.#closing = true;
    try {
      await within(this.request("shutdown", null), limitMs);
    } finally {
      if (this.#transport === transport) await this.#post("exit", null);
    }
  }

  onRequest(method: string, handler: RequestHandler): void {
    this.#requestHandlers.set(method, handler);
  }

  /** A handler returning false passes the notification on to the next one and the defaults. */
  onNotification(method: string, handler: NotificationHandler): () => void {
    const list = this.#notificationHandlers.get(method) ?? [];
    list.push(handler);
    this.#notificationHandlers.set(method, list);
    return () => list.splice(list.indexOf(handler) >>> 0, 1);
  }

  onInitialized(listener: () => void): () => void {
    this.#initializedListeners.add(listener);
    return () => this.#initializedListeners.delete(listener);
  }

  #send(method: string, params: unknown): Promise<unknown> {
    const transport = this.#transport;
    if (!transport) return Promise.reject(new Error("Client not connected"));
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => {
          if (this.#pending.delete(id)) reject(new Error("Request timed out"));
        },
        method === "initialize" ? INITIALIZE_TIMEOUT_MS : REQUEST_TIMEOUT_MS,
      );
      this.#pending.set(id, { method, params, resolve, reject, timer });
      transport.send(JSON.stringify({ jsonrpc: "2.0", id, method, params })).catch((error) => {
        const p = this.#pending.get(id);
        if (!p) return;
        clearTimeout(p.timer);
        this.#pending.delete(id);
        reject(error);
      });
    });
  }

  /** Settles once the core has taken the message or refused it; a refusal is only logged. */
  #post(method: string, params: unknown): Promise<void> {
    return this.#write({ jsonrpc: "2.0", method, params });
  }

  #write(message: unknown): Promise<void> {
    const transport = this.#transport;
    if (!transport) return Promise.resolve();
    return transport.send(JSON.stringify(message)).catch((error) => lspLog("warn", errorText(error)));
  }

  #receive(text: string): void {
    let message: {
      id?: number | string;
      method?: string;
      params?: unknown;
      result?: unknown;
      error?: { code: number; message: string; data?: unknown };
    };
    try {
      message = JSON.parse(text);
    } catch {
      lspLog("warn", "unreadable message from server: " + text.slice(0, 200));
      return;
    }
    if (message.id !== undefined && message.id !== null && message.method === undefined) {
      const p = this.#pending.get(message.id as number);
      if (!p) {
        lspLog("warn", "response for unknown request " + message.id);
        return;
      }
      this.#pending.delete(message.id as number);
      clearTimeout(p.timer);
      if (message.error) p.reject(new ResponseError(message.error.code, message.error.message, message.error.data));
      else p.resolve(message.result ?? null);
      return;
    }
    if (message.method === undefined) return;
    if (message.id !== undefined && message.id !== null) {
      void this.#answer(message.id, message.method, message.params);
      return;
    }
    for (const handler of this.#notificationHandlers.get(message.method) ?? []) {
      if (handler(message.params) !== false) return;
    }
    this.#defaultNotification(message.method, message.params);
  }

  async #answer(id: number | string, method: string, params: unknown): Promise<void> {
    const handler = this.#requestHandlers.get(method);
    if (!handler) {
      this.#write({ jsonrpc: "2.0", id, error: { code: -32601, message: "Method not implemented" } });
      return;
    }
    try {
      const result = await handler(params);
      this.#write({ jsonrpc: "2.0", id, result: result ?? null });
    } catch (error) {
      this.#write({ jsonrpc: "2.0", id, error: { code: -32603, message: errorText(error) } });
    }
  }

  #defaultNotification(method: string, params: unknown): void {
    const p = (params ?? {}) as { type?: number; message?: string };
    if (method === "window/logMessage") {
      lspLog(p.type === 1 ? "error" : p.type === 2 ? "warn" : "debug", "server: " + (p.message ?? ""));
    } else if (method === "window/showMessage" && p.type !== undefined && p.type >= 1 && p.type <= 3) {
      this.showMessage(p.type, p.message ?? "");
    }
  }
}
