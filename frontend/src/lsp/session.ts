/** One language-server session: a language, a root folder and an environment, with its client and documents. */
import type { LspServerInfo } from "../bindings";
import { ProtocolClient } from "./client";
import type { DocumentSync } from "./documentSync";
import type { KernelEnvironment } from "./environment";

export type SessionStatus = "resolving" | "initializing" | "running" | "unavailable" | "crashed" | "restarting";

/** What the status menu shows of a session. */
export type SessionStatusRecord = {
  key: string;
  language: string;
  rootPath: string;
  status: SessionStatus;
  info: LspServerInfo | null;
  error: string | null;
  serverId: string | null;
  restartAttempts: number;
  /** The user stopped its server from the status menu. */
  stopped: boolean;
};

export class Session {
  status: SessionStatus = "resolving";
  info: LspServerInfo | null = null;
  error: string | null = null;
  serverId: string | null = null;
  readonly syncs = new Map<string, DocumentSync>();
  idleTimer: ReturnType<typeof setTimeout> | null = null;
  restartTimer: ReturnType<typeof setTimeout> | null = null;
  restarting = false;
  /** The representative document's environment changed while a start was in progress. */
  environmentPending = false;
  restartAttempts = 0;
  /** Keyed to no environment while the default environment was not yet known. */
  beforeDefault = false;
  stopped = false;
  environmentIdentity: string;
  readonly ready: Promise<void>;
  #resolveReady!: () => void;
  #isReady = false;

  constructor(
    public key: string,
    readonly language: string,
    readonly rootPath: string,
    public environment: KernelEnvironment | null,
    identity: string,
    readonly representativeDoc: string,
    readonly client: ProtocolClient,
  ) {
    this.environmentIdentity = identity;
    this.ready = new Promise((r) => (this.#resolveReady = r));
  }

  get isReady(): boolean {
    return this.#isReady;
  }

  markReady(): void {
    this.#isReady = true;
    this.#resolveReady();
  }

  record(): SessionStatusRecord {
    return {
      key: this.key,
      language: this.language,
      rootPath: this.rootPath,
      status: this.status,
      info: this.info,
      error: this.error,
      serverId: this.serverId,
      restartAttempts: this.restartAttempts,
      stopped: this.stopped,
    };
  }
}
