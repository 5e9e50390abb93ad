/**
 * A scripted stand-in for the core's language-server side, for unit tests of the manager and the
 * client: servers answer "initialize" and "shutdown" as told and record everything they receive.
 */
import type {
  LspAcquireRequest,
  LspServerInfo,
  LspServerStopped,
  LspEnvironmentChanged,
  RuntimeEnvironment,
} from "../../bindings";
import type { LspCore } from "../core";
import type { ManagerHost } from "../manager";
import { ServerTransport } from "../transport";

export type Received = { id?: number; method?: string; params?: unknown; result?: unknown; error?: unknown };

export class FakeServer {
  readonly received: Received[] = [];
  /** Answers to requests by method; a function gets the params. Unlisted requests stay unanswered. */
  answers: Record<string, unknown> = {
    initialize: { capabilities: { completionProvider: { triggerCharacters: ["."] } } },
    shutdown: null,
  };
  constructor(
    readonly id: string,
    private readonly reply: (message: unknown) => void,
  ) {}

  take(message: string): void {
    const m = JSON.parse(message) as Received;
    this.received.push(m);
    if (m.method && m.id !== undefined && m.method in this.answers) {
      const a = this.answers[m.method];
      if (a instanceof Error) this.reply({ jsonrpc: "2.0", id: m.id, error: { code: -32000, message: a.message } });
      else this.reply({ jsonrpc: "2.0", id: m.id, result: typeof a === "function" ? a(m.params) : a });
    }
  }

  /** Sends a message of the server's own. */
  say(message: unknown): void {
    this.reply(message);
  }

  methods(): string[] {
    return this.received.filter((m) => m.method).map((m) => m.method!);
  }

  notifications(method: string): unknown[] {
    return this.received.filter((m) => m.method === method && m.id === undefined).map((m) => m.params);
  }
}

export class FakeCore implements LspCore {
  readonly servers = new Map<string, FakeServer>();
  readonly calls: string[] = [];
  /** Makes the next acquire fail with this error value. */
  acquireError: unknown = null;
  restartError: unknown = null;
  /** Makes every stop fail with this error value; the server goes on running. */
  stopError: unknown = null;
  environments: RuntimeEnvironment[] = [];
  /** When set, discovery answers with this instead, as late as the test settles it. */
  discovery: Promise<RuntimeEnvironment[]> | null = null;
  watched: Array<[string | null, string | null]> = [];
  /** Applied to every server as it starts. */
  setup: (server: FakeServer) => void = () => {};
  /** Like the core: one server per language, root, environment and arguments, counted by its holders. */
  sharesServers = false;
  /** The arguments the settings give the next server; a server started with others is not shared. */
  serverArgs: string[] = [];
  /** How long acquire, restart and release take to answer, as the real core's calls take a while. */
  latencyMs = 0;
  #shared = new Map<string, { id: string; holders: number }>();
  #next = 1;
  #messageHandlers = new Set<(id: string, message: string) => void>();
  #stopHandlers = new Set<(e: LspServerStopped) => void>();
  #envHandlers = new Set<(e: LspEnvironmentChanged) => void>();
  readonly acquired: LspAcquireRequest[] = [];

  readonly relay = {
    listen: async (handler: (id: string, message: string) => void) => {
      this.#messageHandlers.add(handler);
      return () => void this.#messageHandlers.delete(handler);
    },
    send: async (serverId: string, message: string) => {
      const server = this.servers.get(serverId);
      if (!server) throw { kind: "NotFound", details: serverId };
      server.take(message);
    },
  };

  get listenerCount(): number {
    return this.#messageHandlers.size;
  }

  #startServer(language: string): LspServerInfo {
    const id = `server-${this.#next++}`;
    const server = new FakeServer(id, (m) =>
      queueMicrotask(() => this.#messageHandlers.forEach((h) => h(id, JSON.stringify(m)))),
    );
    this.setup(server);
    this.servers.set(id, server);
    return this.#info(id, language);
  }

  #info(id: string, language: string): LspServerInfo {
    return {
      server_id: id,
      session_key: "",
      spec_id: "fake-" + language,
      language,
      command: "/usr/bin/fake-ls",
      root_uri: "",
      environment_identity: null,
      resolution_source: "path",
      status: "running",
      last_error: null,
      stderr_tail: [],
      restart_count: 0,
      ref_count: 1,
    };
  }

  async #answerLater(): Promise<void> {
    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
  }

  async acquire(request: LspAcquireRequest): Promise<LspServerInfo> {
    this.calls.push("acquire");
    await this.#answerLater();
    this.acquired.push(request);
    if (this.acquireError) {
      const e = this.acquireError;
      this.acquireError = null;
      throw e;
    }
    if (!this.sharesServers) return this.#startServer(request.language);
    const key = `${request.language}|${request.root_uri}|${request.environment_identity ?? ""}|${JSON.stringify(this.serverArgs)}`;
    const held = this.#shared.get(key);
    if (held && this.servers.has(held.id)) {
      held.holders += 1;
      return { ...this.#info(held.id, request.language), ref_count: held.holders };
    }
    const info = this.#startServer(request.language);
    this.#shared.set(key, { id: info.server_id, holders: 1 });
    return info;
  }

  /** A Python server acquired for the folder `root` ("" for none), and a transport to connect a client to it. */
  async acquirePython(root = ""): Promise<{ server: FakeServer; transport: ServerTransport }> {
    const info = await this.acquire({
      language: "python",
      root_uri: root && "file://" + root,
      root_path: root,
      environment_path: null,
      environment_identity: null,
      command_override: null,
    });
    return { server: this.servers.get(info.server_id)!, transport: new ServerTransport(info.server_id, this.relay) };
  }

  /** How many hold the shared server `id`. */
  holders(id: string): number {
    return [...this.#shared.values()].find((h) => h.id === id)?.holders ?? 0;
  }

  async release(id: string): Promise<void> {
    this.calls.push("release " + id);
    await this.#answerLater();
    const held = [...this.#shared.values()].find((h) => h.id === id);
    if (held && --held.holders > 0) return;
    this.servers.delete(id);
  }

  async restart(id: string): Promise<LspServerInfo> {
    this.calls.push("restart " + id);
    await this.#answerLater();
    if (this.restartError) throw this.restartError;
    this.servers.delete(id);
    return this.#startServer("python");
  }

  async stop(id: string): Promise<void> {
    this.calls.push("stop " + id);
    if (this.stopError) throw this.stopError;
    this.servers.delete(id);
  }

  async discoverEnvironments(): Promise<RuntimeEnvironment[]> {
    return this.discovery ?? this.environments;
  }

  async watchActiveEnvironment(prefix: string | null, pythonPath: string | null): Promise<void> {
    this.watched.push([prefix, pythonPath]);
  }

  async onServerStopped(handler: (e: LspServerStopped) => void) {
    this.#stopHandlers.add(handler);
    return () => void this.#stopHandlers.delete(handler);
  }

  async onEnvironmentChanged(handler: (e: LspEnvironmentChanged) => void) {
    this.#envHandlers.add(handler);
    return () => void this.#envHandlers.delete(handler);
  }

  /** The server's process ends on its own. */
  crash(id: string, reason = "server process exited"): void {
    this.servers.delete(id);
    this.#stopHandlers.forEach((h) => h({ server_id: id, reason, unexpected: true }));
  }

  environmentChanged(): void {
    this.#envHandlers.forEach((h) => h({ prefix: null, python_path: null }));
  }
}

/** A manager host for the folder /w with no document in front, that records nothing. */
export function quietHost(): ManagerHost {
  return {
    workspaceRoot: () => "/w",
    activePath: () => null,
    openFile: () => {},
    usage: () => {},
    extendClient: () => {},
  };
}
