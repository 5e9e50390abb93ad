/** What the language-server manager asks of the core, and the core's own answers to it. */
import {
  commands,
  events,
  type LspAcquireRequest,
  type LspServerInfo,
  type LspServerStopped,
  type RuntimeEnvironment,
  type LspEnvironmentChanged,
} from "../bindings";
import type { LspRelay } from "./transport";

export interface LspCore {
  readonly relay: LspRelay;
  acquire(request: LspAcquireRequest): Promise<LspServerInfo>;
  release(serverId: string): Promise<void>;
  restart(serverId: string): Promise<LspServerInfo>;
  stop(serverId: string): Promise<void>;
  discoverEnvironments(roots: string[]): Promise<RuntimeEnvironment[]>;
  watchActiveEnvironment(prefix: string | null, pythonPath: string | null): Promise<void>;
  onServerStopped(handler: (e: LspServerStopped) => void): Promise<() => void>;
  onEnvironmentChanged(handler: (e: LspEnvironmentChanged) => void): Promise<() => void>;
}

/** A command's value, or its error value thrown. */
async function value<T>(p: Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>): Promise<T> {
  const r = await p;
  if (r.status === "error") throw r.error;
  return r.data;
}

/** The core of this process, through the generated bindings. */
export const bridgeCore: LspCore = {
  relay: {
    listen: (handler) => events.lspServerMessage.listen((e) => handler(e.payload.server_id, e.payload.message)),
    send: async (serverId, message) => void (await value(commands.sendLspMessage(serverId, message))),
  },
  acquire: (request) => value(commands.acquireLspServer(request)),
  release: async (id) => void (await value(commands.releaseLspServer(id))),
  restart: (id) => value(commands.restartLspServer(id)),
  stop: async (id) => void (await value(commands.stopLspServer(id))),
  discoverEnvironments: (roots) => value(commands.discoverEnvironments(roots)),
  watchActiveEnvironment: async (prefix, pythonPath) =>
    void (await value(commands.watchActiveEnvironment(prefix, pythonPath))),
  onServerStopped: (handler) => events.lspServerStopped.listen((e) => handler(e.payload)),
  onEnvironmentChanged: (handler) => events.lspEnvironmentChanged.listen((e) => handler(e.payload)),
};
