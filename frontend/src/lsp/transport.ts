/**
 * One server's message transport over the core's relay: the server's messages arrive as
 * "lsp-server-message" events naming its id, and each message to it is one "send_lsp_message" call.
 */
import { errorText } from "../errorText";

/** What a transport needs of the core: the message event and the send command. */
export interface LspRelay {
  /** Subscribes to every server's messages; resolves with the unsubscriber once the subscription holds. */
  listen(handler: (serverId: string, message: string) => void): Promise<() => void>;
  /** Sends one JSON-RPC message as text; rejects with the core's error. */
  send(serverId: string, message: string): Promise<void>;
}

export type MessageListener = (message: string) => void;

/** The protocol client's view of a transport. */
export interface Transport {
  readonly ready: Promise<void>;
  subscribe(listener: MessageListener): () => void;
  send(message: string): Promise<void>;
}

/** The transport of one server id; the event subscription lives while it has subscribers. */
export class ServerTransport implements Transport {
  #listeners = new Set<MessageListener>();
  #unlisten: Promise<() => void> | null = null;
  #ready: Promise<void> = Promise.resolve();

  constructor(
    readonly serverId: string,
    private readonly relay: LspRelay,
  ) {}

  get ready(): Promise<void> {
    return this.#ready;
  }

  subscribe(listener: MessageListener): () => void {
    this.#listeners.add(listener);
    if (!this.#unlisten) {
      this.#unlisten = this.relay.listen((id, message) => {
        if (id !== this.serverId) return;
        for (const l of [...this.#listeners]) l(message);
      });
      this.#ready = this.#unlisten.then(() => undefined);
    }
    return () => {
      if (!this.#listeners.delete(listener) || this.#listeners.size > 0 || !this.#unlisten) return;
      const pending = this.#unlisten;
      this.#unlisten = null;
      this.#ready = Promise.resolve();
      void pending.then(
        (u) => u(),
        () => {},
      );
    };
  }

  async send(message: string): Promise<void> {
    await this.#ready;
    try {
      await this.relay.send(this.serverId, message);
    } catch (error) {
      throw new Error(`transport for server ${this.serverId} send failed: ${errorText(error)}`, { cause: error });
    }
  }
}
