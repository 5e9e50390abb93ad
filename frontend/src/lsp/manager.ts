/**
 * The language-server manager: one session per language, root folder and environment; acquires
 * servers through the core, keeps every synchroniser's documents in step, restarts servers that stop
 * unexpectedly, releases idle ones and follows the notebooks' kernel environments.
 */
import { errorText } from "../errorText";
import { languageByName } from "../services/languages";
import type { LspAcquireRequest, LspServerInfo, LspServerStopped } from "../bindings";
import { ProtocolClient, within } from "./client";
import type { LspCore } from "./core";
import type { DocumentSync } from "./documentSync";
import {
  configurationAnswer,
  EnvironmentBook,
  environmentIdentity,
  sessionKey,
  settingsObject,
  type KernelEnvironment,
  defaultEnvironment,
} from "./environment";
import { lspLog } from "./log";
import { NotebookSync } from "./notebookSync";
import { Session, type SessionStatus, type SessionStatusRecord } from "./session";
import { TextSync } from "./textSync";
import { ServerTransport } from "./transport";
import { fileUri, parentFolder } from "./uri";
import { isViewPath } from "../workspace/paths";

export const IDLE_RELEASE_MS = 30_000;
export const RESTART_DELAYS_MS = [250, 1000, 4000] as const;
export const SHUTDOWN_LIMIT_MS = 2000;
/**
 * How long a first start waits for the default environment: a server started without it would be
 * replaced as soon as it is known. A slower discovery moves the session when it answers.
 */
export const DEFAULT_ENVIRONMENT_WAIT_MS = 5000;

export type ManagerHost = {
  workspaceRoot(): string | null;
  activePath(): string | null;
  openFile(path: string, line: number, character: number): void;
  usage(event: string, properties: Record<string, unknown>): void;
  /** Extends every new client (the editor features' diagnostics, messages). */
  extendClient(client: ProtocolClient): void;
};

export type ManagerEvent =
  | { type: "lsp.documentClosed"; path: string }
  | { type: "lsp.documentSaved"; path: string }
  | { type: "lsp.environmentChanged"; path: string; env: KernelEnvironment | null }
  | { type: "lsp.activeDocumentChanged" }
  | { type: string; [k: string]: unknown };

/** Whether documents of a language get a session. */
export function hasServer(language: string): boolean {
  return languageByName(language)?.server === true;
}

export class LanguageServerManager {
  readonly #sessions = new Map<string, Session>();
  readonly #syncs = new Map<string, { sync: DocumentSync; session: Session }>();
  readonly #book = new EnvironmentBook();
  readonly #listeners = new Set<(s: SessionStatusRecord[]) => void>();
  #publishTimer: ReturnType<typeof setTimeout> | null = null;
  #unlisten: Array<() => void> = [];
  #disposed = false;
  #started = false;
  /** Settles once the default environment is known, or known to be none. */
  #discovered: Promise<void> = Promise.resolve();
  #defaultKnown = false;
  /** The document whose environment is watched: the active one, kept while a view tab is in front. */
  #watchedDocument: string | null = null;

  constructor(
    private readonly core: LspCore,
    private readonly host: ManagerHost,
  ) {}

  /** Subscribes to the core's events, looks for the default environment and watches the active one. */
  init(): void {
    if (this.#started) return;
    this.#started = true;
    const keep = (p: Promise<() => void>) =>
      p
        .then((u) => (this.#disposed ? u() : this.#unlisten.push(u)))
        .catch((e) => lspLog("warn", "event subscription failed: " + errorText(e)));
    keep(this.core.onServerStopped((e) => this.#serverStopped(e)));
    keep(this.core.onEnvironmentChanged(() => void this.reconcileEnvironment()));
    const root = this.host.workspaceRoot();
    this.#discovered = this.core.discoverEnvironments(root ? [root] : []).then(
      (found) => this.#defaultFound(defaultEnvironment(found)),
      () => this.#defaultFound(null),
    );
    this.#watchActive();
  }

  #defaultFound(env: KernelEnvironment | null): void {
    this.#defaultKnown = true;
    this.#book.defaultEnv = env;
    if (env) void this.reconcileEnvironment();
    // Without a default, a session decided before the answer already has the key it would get now.
    else for (const s of this.#sessions.values()) s.beforeDefault = false;
  }

  /** The runtime's events for the language-server side. */
  send(event: ManagerEvent): void {
    if (event.type === "lsp.documentClosed") {
      this.#book.forget(event.path as string);
      this.closeNotebook(event.path as string);
      if (event.path === this.#watchedDocument) {
        this.#watchedDocument = null;
        this.#watchActive();
      }
    } else if (event.type === "lsp.activeDocumentChanged") {
      this.#watchActive();
    } else if (event.type === "lsp.documentSaved") {
      this.documentSaved(event.path as string);
    } else if (event.type === "lsp.environmentChanged") {
      this.#book.record(event.path as string, (event.env as KernelEnvironment | null) ?? null);
      void this.reconcileEnvironment();
    }
  }

  getOrCreateSync(path: string, language: string): NotebookSync | null {
    return this.#sync(
      path,
      language,
      (client, done) => new NotebookSync(path, language, client, done),
    ) as NotebookSync | null;
  }

  getOrCreateTextSync(path: string, language: string): TextSync | null {
    return this.#sync(path, language, (client, done) => new TextSync(path, language, client, done)) as TextSync | null;
  }

  closeNotebook(path: string): void {
    for (const { sync } of [...this.#syncs.values()])
      if (sync.path === path && sync instanceof NotebookSync) sync.close();
  }

  documentSaved(path: string): void {
    for (const { sync } of this.#syncs.values()) if (sync.path === path) sync.save();
  }

  getStatuses(): SessionStatusRecord[] {
    return [...this.#sessions.values()].map((s) => s.record());
  }

  subscribeStatuses(listener: (s: SessionStatusRecord[]) => void): () => void {
    this.#listeners.add(listener);
    listener(this.getStatuses());
    return () => this.#listeners.delete(listener);
  }

  /** Re-checks every session's environment; sessions whose notebook moved to another environment start again under it. */
  async reconcileEnvironment(): Promise<void> {
    const active = this.host.activePath();
    for (const s of [...this.#sessions.values()]) {
      if (this.#sessions.get(s.key) !== s) continue;
      const env = this.#book.lookup(s.representativeDoc, active);
      const identity = environmentIdentity(env);
      // A session keyed before the default environment was known is decided again once it is: the
      // documents of one folder and language would otherwise be split over two servers.
      const undecided = s.beforeDefault && this.#defaultKnown;
      const moves = identity !== s.environmentIdentity && (this.#book.hasOwn(s.representativeDoc) || undecided);
      // A server still to come, or about to be replaced, is told the settings when the next one connects.
      if (s.serverId !== null && !(moves && !s.restarting))
        s.client.notification("workspace/didChangeConfiguration", { settings: settingsObject(s.language, env) });
      if (!moves) {
        if (this.#defaultKnown) s.beforeDefault = false;
        continue;
      }
      // A start in progress acquires for the old environment: the change is taken up when it ends.
      if (s.restarting) {
        s.environmentPending = true;
        continue;
      }
      s.beforeDefault = false;
      if (!(await this.#moveToEnvironment(s, env))) continue;
      await this.#dropServer(s);
      s.restarting = false;
      void this.#start(s, true);
    }
    // A notebook that shares another's session follows its own kernel's environment apart.
    for (const [docKey, { sync, session }] of [...this.#syncs]) {
      if (sync.path === session.representativeDoc || !this.#book.hasOwn(sync.path)) continue;
      if (environmentIdentity(this.#book.lookup(sync.path, active)) === session.environmentIdentity) continue;
      const target = this.#session(sync.path, sync.language);
      if (target !== session) this.#moveSync(docKey, sync, session, target);
    }
    this.#watchActive();
  }

  /**
   * Keys the session to the environment. False when a session of that key took its documents: the
   * core keeps one server per key, and they join the session that talks to it.
   */
  async #moveToEnvironment(s: Session, env: KernelEnvironment | null): Promise<boolean> {
    s.environment = env;
    s.environmentIdentity = environmentIdentity(env);
    const key = sessionKey(s.language, s.rootPath, env);
    const holder = this.#sessions.get(key);
    if (holder && holder !== s) {
      await this.#merge(s, holder);
      return false;
    }
    this.#sessions.delete(s.key);
    s.key = key;
    this.#sessions.set(key, s);
    return true;
  }

  /** Moves the documents of `s` to `holder`, then ends `s` and its server. */
  async #merge(s: Session, holder: Session): Promise<void> {
    this.#sessions.delete(s.key);
    if (s.idleTimer) clearTimeout(s.idleTimer);
    if (s.restartTimer) clearTimeout(s.restartTimer);
    s.idleTimer = s.restartTimer = null;
    for (const [key, sync] of [...s.syncs]) this.#moveSync(key, sync, s, holder);
    this.#publish();
    await this.#dropServer(s);
  }

  /** Hands a document from one session to another; it is opened on the other's server once that is ready. */
  #moveSync(docKey: string, sync: DocumentSync, from: Session, to: Session): void {
    sync.moveTo(to.client);
    from.syncs.delete(docKey);
    to.syncs.set(docKey, sync);
    this.#syncs.set(docKey, { sync, session: to });
    if (to.idleTimer) clearTimeout(to.idleTimer);
    to.idleTimer = null;
    void to.ready.then(() => this.#syncs.get(docKey)?.sync === sync && sync.activate());
    if (from.syncs.size === 0 && !from.idleTimer && this.#sessions.get(from.key) === from)
      from.idleTimer = setTimeout(() => this.#idle(from), IDLE_RELEASE_MS);
  }

  /** Forgets the session's server: asked to shut down (for two seconds at most), released, its client disconnected. */
  async #dropServer(s: Session): Promise<void> {
    const old = s.serverId;
    s.serverId = null;
    s.restarting = true;
    await s.client.shutdown(SHUTDOWN_LIMIT_MS).catch(() => {});
    if (old) await this.core.release(old).catch(() => {});
    s.client.disconnect();
  }

  /** The user's Retry: the old server shut down and released, then a fresh acquire. */
  async retrySession(key: string): Promise<void> {
    const s = this.#sessions.get(key);
    if (!s || s.restarting) return;
    s.stopped = false;
    this.#setStatus(s, "restarting");
    await this.#dropServer(s);
    s.restarting = false;
    await this.#start(s, true, true);
  }

  /** The user's Restart: the core restarts the same server under a new id. */
  async restartSession(key: string): Promise<void> {
    const s = this.#sessions.get(key);
    if (!s || !s.serverId || s.restarting) return;
    const old = s.serverId;
    lspLog("info", "restart requested for server " + old);
    s.serverId = null;
    s.restarting = true;
    s.stopped = false;
    this.#setStatus(s, "restarting");
    await s.client.shutdown(SHUTDOWN_LIMIT_MS).catch(() => {});
    let info;
    try {
      info = await this.core.restart(old);
    } catch (error) {
      s.client.disconnect();
      s.error = errorText(error);
      // A restart the core refused before it stopped the server (its settings unreadable, say)
      // leaves it running: the session gives back its hold before it asks for another.
      await this.core.release(old).catch(() => {});
      s.restarting = false;
      await this.#start(s, true, true);
      return;
    }
    s.client.disconnect();
    s.restarting = false;
    await this.#connect(s, info, true);
    this.#takeUpEnvironment(s);
  }

  /** The status menu's Stop: the server ends; the session keeps its status and server id. */
  async stopSession(key: string): Promise<void> {
    const s = this.#sessions.get(key);
    if (!s?.serverId) return;
    const id = s.serverId;
    s.stopped = true;
    this.#publish();
    try {
      await this.core.stop(id);
    } catch (e) {
      lspLog("warn", "stop failed for " + id + ": " + errorText(e));
      // The server goes on answering: a menu that called it stopped would hide why it still does.
      if (s.serverId !== id) return;
      s.stopped = false;
      s.error = errorText(e);
      this.#publish();
    }
  }

  restartAll(): void {
    for (const s of [...this.#sessions.values()])
      void (s.serverId ? this.restartSession(s.key) : this.retrySession(s.key));
  }

  stopAll(): void {
    for (const s of [...this.#sessions.values()]) if (s.serverId) void this.stopSession(s.key);
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    for (const { sync } of [...this.#syncs.values()]) sync.close();
    for (const s of this.#sessions.values()) {
      if (s.idleTimer) clearTimeout(s.idleTimer);
      if (s.restartTimer) clearTimeout(s.restartTimer);
      if (s.serverId) void this.core.release(s.serverId).catch(() => {});
      s.client.disconnect();
    }
    this.#sessions.clear();
    if (this.#publishTimer) clearTimeout(this.#publishTimer);
    this.#unlisten.splice(0).forEach((u) => u());
  }

  #sync(
    path: string,
    language: string,
    make: (client: ProtocolClient, done: (sync: DocumentSync) => void) => DocumentSync,
  ): DocumentSync | null {
    if (!hasServer(language) || this.#disposed) return null;
    const docKey = `${path}:${language}`;
    const existing = this.#syncs.get(docKey);
    if (existing) return existing.sync;
    const session = this.#session(path, language);
    const sync = make(session.client, (closed) => this.#syncClosed(closed));
    this.#syncs.set(docKey, { sync, session });
    session.syncs.set(docKey, sync);
    // The document is opened once the core has said which server serves it: opened at once, it
    // would reach a server that the answer replaces.
    const asked = this.#askAgain(session).catch(() => {});
    void Promise.all([session.ready, asked]).then(() => this.#syncs.get(docKey)?.sync === sync && sync.activate());
    return sync;
  }

  /**
   * A new document asks the core for the session's server again: settings edited since it started
   * (other arguments, another command) name another server, which then serves every document of the
   * session. The same server comes back while nothing changed, and the extra hold is given back.
   * When the core has none to give, the session shows why, as after a failed start. Settles once
   * the old server no longer hears from the session, when it is to be replaced.
   */
  async #askAgain(s: Session): Promise<void> {
    const held = s.serverId;
    if (!held || s.restarting || s.stopped || s.status !== "running") return;
    const current = () => s.serverId === held && !s.restarting && !this.#disposed && this.#sessions.get(s.key) === s;
    let info;
    try {
      info = await this.core.acquire(this.#request(s));
    } catch (error) {
      lspLog("warn", `failed to ask again for the ${s.language} server: ${errorText(error)}`);
      // The running server goes on serving the session's documents, but the user sees that a start
      // would fail now and why; Retry asks again.
      if (!current()) return;
      s.error = errorText(error);
      this.#setStatus(s, "unavailable");
      return;
    }
    if (info.server_id === held || !current()) {
      await this.core.release(info.server_id).catch(() => {});
      return;
    }
    lspLog("info", `server ${held} replaced by ${info.server_id}: its settings changed`);
    this.#setStatus(s, "restarting");
    await this.#dropServer(s);
    // The new document, opened from here on, waits for the new server with the others.
    void this.#adopt(s, info, true);
  }

  /** What the core is asked for the session's server. */
  #request(s: Session): LspAcquireRequest {
    return {
      language: s.language,
      root_uri: fileUri(s.rootPath),
      root_path: s.rootPath,
      environment_path: s.environment?.prefix ?? null,
      environment_identity: s.environmentIdentity || null,
      command_override: null,
    };
  }

  #syncClosed(sync: DocumentSync): void {
    const entry = this.#syncs.get(sync.key);
    if (!entry || entry.sync !== sync) return;
    this.#syncs.delete(sync.key);
    const s = entry.session;
    s.syncs.delete(sync.key);
    if (s.syncs.size > 0 || s.idleTimer || this.#disposed) return;
    s.idleTimer = setTimeout(() => this.#idle(s), IDLE_RELEASE_MS);
  }

  #idle(s: Session): void {
    s.idleTimer = null;
    if (s.syncs.size > 0 || this.#sessions.get(s.key) !== s) return;
    this.#sessions.delete(s.key);
    if (s.restartTimer) clearTimeout(s.restartTimer);
    const id = s.serverId;
    if (id) {
      lspLog("info", "idle shutdown of server " + id);
      void s.client
        .shutdown(SHUTDOWN_LIMIT_MS)
        .catch(() => {})
        .then(() => this.core.release(id).catch(() => {}))
        .then(() => s.client.disconnect());
    } else {
      s.client.disconnect();
    }
    this.#publish();
  }

  #session(path: string, language: string): Session {
    const root = this.host.workspaceRoot() ?? parentFolder(path);
    const env = this.#book.lookup(path, this.host.activePath());
    const key = sessionKey(language, root, env);
    const existing = this.#sessions.get(key);
    if (existing) {
      if (existing.idleTimer) clearTimeout(existing.idleTimer);
      existing.idleTimer = null;
      return existing;
    }
    const client = new ProtocolClient({ rootUri: fileUri(root), rootPath: root });
    const s = new Session(key, language, root, env, environmentIdentity(env), path, client);
    s.beforeDefault = !this.#defaultKnown && env === null;
    client.workspace.openFile = (p, line, character) => this.host.openFile(p, line, character);
    client.onRequest("workspace/configuration", (params) =>
      configurationAnswer(settingsObject(s.language, s.environment), params),
    );
    client.onRequest("client/registerCapability", () => null);
    client.onRequest("window/workDoneProgress/create", () => null);
    client.onRequest("workspace/applyEdit", () => ({
      applied: false,
      failureReason: "Zarvo does not apply server-initiated workspace edits yet.",
    }));
    this.host.extendClient(client);
    this.#sessions.set(key, s);
    void this.#start(s, false);
    return s;
  }

  /**
   * Acquires a server for the session and connects to it. A start that ends the user's Retry or
   * Restart (`userAsked`) keeps showing "restarting" and the reason shown before until its outcome
   * replaces them: one change, where going through "resolving" with no reason would flicker.
   */
  async #start(s: Session, replay: boolean, userAsked = false): Promise<void> {
    if (s.restarting || this.#disposed || this.#sessions.get(s.key) !== s) return;
    // A start asked for by the user or an environment change replaces a scheduled restart.
    if (s.restartTimer) clearTimeout(s.restartTimer);
    s.restartTimer = null;
    s.restarting = true;
    if (!userAsked) {
      s.error = null;
      this.#setStatus(s, s.serverId ? "restarting" : "resolving");
    }
    if (s.beforeDefault && !(await this.#awaitDefault(s))) return;
    lspLog("info", `acquiring ${s.language} server (root=${s.rootPath}, env=${s.environmentIdentity || "default"})`);
    let info;
    try {
      info = await this.core.acquire(this.#request(s));
    } catch (error) {
      lspLog("warn", `failed to acquire ${s.language} server: ${errorText(error)}`);
      s.error = errorText(error);
      this.#setStatus(s, "unavailable");
      s.restarting = false;
      this.#takeUpEnvironment(s);
      return;
    }
    lspLog("info", "server acquired " + info.server_id);
    s.error = null;
    await this.#adopt(s, info, replay);
  }

  /**
   * Waits (bounded) for the default environment before a session keyed without it acquires, and
   * keys it again when the answer came meanwhile: a session of that key takes its documents, else it
   * moves to the key. False when the start is no longer wanted.
   */
  async #awaitDefault(s: Session): Promise<boolean> {
    await within(this.#discovered, DEFAULT_ENVIRONMENT_WAIT_MS).catch(() => {});
    const wanted = () => !this.#disposed && this.#sessions.get(s.key) === s;
    if (!wanted()) {
      s.restarting = false;
      return false;
    }
    if (!this.#defaultKnown) return true;
    s.beforeDefault = false;
    // An environment change seen while waiting is the one applied here.
    s.environmentPending = false;
    const env = this.#book.lookup(s.representativeDoc, this.host.activePath());
    if (environmentIdentity(env) === s.environmentIdentity) return true;
    const kept = await this.#moveToEnvironment(s, env);
    this.#publish();
    return kept;
  }

  /**
   * Ends a start: the session talks to the server the core gave it, unless it was forgotten
   * meanwhile; then an environment reported during the start is taken up.
   */
  async #adopt(s: Session, info: LspServerInfo, replay: boolean): Promise<void> {
    try {
      if (this.#disposed || this.#sessions.get(s.key) !== s) {
        void this.core.release(info.server_id).catch(() => {});
        return;
      }
      await this.#connect(s, info, replay);
    } finally {
      s.restarting = false;
      this.#takeUpEnvironment(s);
    }
  }

  /** An environment reported while the session was starting is applied now. */
  #takeUpEnvironment(s: Session): void {
    if (!s.environmentPending) return;
    s.environmentPending = false;
    void this.reconcileEnvironment();
  }

  async #connect(s: Session, info: NonNullable<Session["info"]>, replay: boolean): Promise<void> {
    s.serverId = info.server_id;
    s.info = info;
    s.stopped = false;
    this.#setStatus(s, "initializing");
    lspLog("info", `connecting transport for ${s.language} server ${info.server_id}`);
    try {
      await s.client.connect(new ServerTransport(info.server_id, this.core.relay));
      lspLog("info", "client initialized for server " + info.server_id);
      s.client.notification("workspace/didChangeConfiguration", {
        settings: settingsObject(s.language, s.environment),
      });
      lspLog("info", "sent didChangeConfiguration to server " + info.server_id);
      s.markReady();
      s.error = null;
      s.restartAttempts = 0;
      this.#setStatus(s, "running");
      if (replay) for (const sync of s.syncs.values()) sync.replay();
    } catch (error) {
      lspLog("warn", "connect failed for " + info.server_id);
      // Whoever forgot the server meanwhile (its stop, a Retry, an environment change) has set the
      // session's status and reason and released or restarted it.
      if (s.serverId !== info.server_id) return;
      s.client.disconnect();
      s.serverId = null;
      void this.core.release(info.server_id).catch(() => {});
      s.error = errorText(error);
      this.#setStatus(s, "crashed");
    }
  }

  #serverStopped({ server_id, reason, unexpected }: LspServerStopped): void {
    if (!unexpected) return;
    const s = [...this.#sessions.values()].find((x) => x.serverId === server_id);
    if (!s) return;
    s.client.disconnect();
    s.serverId = null;
    s.error = reason;
    this.#setStatus(s, "crashed");
    const delay = RESTART_DELAYS_MS[s.restartAttempts];
    if (delay === undefined) {
      lspLog("warn", `server ${server_id} stopped unexpectedly: ${reason} — giving up`);
      return;
    }
    s.restartAttempts += 1;
    lspLog("warn", `server ${server_id} stopped unexpectedly: ${reason} — retrying in ${delay}ms`);
    s.restartTimer = setTimeout(() => {
      s.restartTimer = null;
      void this.#start(s, true);
    }, delay);
  }

  #setStatus(s: Session, status: SessionStatus): void {
    const changed = s.status !== status;
    s.status = status;
    if (changed && (status === "crashed" || status === "unavailable"))
      this.host.usage("lsp_session_failed", { language: s.language, status });
    if (changed && status === "restarting") this.host.usage("lsp_session_retry", { language: s.language });
    this.#publish();
  }

  /** Status changes reach subscribers once per turn of the event loop. */
  #publish(): void {
    if (this.#publishTimer !== null || this.#disposed) return;
    this.#publishTimer = setTimeout(() => {
      this.#publishTimer = null;
      const list = this.getStatuses();
      for (const l of [...this.#listeners]) l(list);
    }, 0);
  }

  /** Asks the core to watch the active document's environment; with no document, nothing is watched. */
  #watchActive(): void {
    const active = this.host.activePath();
    // The Compute view shown beside a notebook is about that notebook's environment: a view tab in
    // front keeps the watch where it was.
    if (active === null || !isViewPath(active)) this.#watchedDocument = active;
    const document = this.#watchedDocument;
    const env = document ? this.#book.lookup(document, document) : null;
    this.core.watchActiveEnvironment(env?.prefix ?? null, env?.pythonPath ?? null).catch(() => {});
  }
}
