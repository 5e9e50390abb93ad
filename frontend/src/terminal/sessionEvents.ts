/**
 * Hands each shell session's events to the tab that runs it. A shell may speak before its tab has
 * learnt the session id (the first prompt often does): such events are held by session id and
 * handed over, in order, once the tab claims the session.
 */
import { events, type TerminalFrontendEvent } from "../bindings";

export type SessionHandler = (event: TerminalFrontendEvent) => void;

/** At most this many bytes of base64 text are held for one unclaimed session; older output goes first. */
const HELD_TEXT_LIMIT = 4 << 20;

export class SessionEvents {
  #handlers = new Map<string, SessionHandler>();
  #held = new Map<string, TerminalFrontendEvent[]>();
  #released = new Set<string>();
  #observers = new Set<SessionHandler>();

  /** Takes one event from the core. */
  deliver(event: TerminalFrontendEvent): void {
    for (const observer of this.#observers) observer(event);
    const id = event.session_id;
    const handler = this.#handlers.get(id);
    if (handler) return handler(event);
    if (this.#released.has(id)) return;
    const held = this.#held.get(id) ?? [];
    held.push(event);
    let size = held.reduce((n, e) => n + (e.type === "output" ? e.data.length : 0), 0);
    while (size > HELD_TEXT_LIMIT && held.length > 1) {
      const dropped = held.shift()!;
      size -= dropped.type === "output" ? dropped.data.length : 0;
    }
    this.#held.set(id, held);
  }

  /** Sends the session's held events and then its new ones to `handler`, until the returned function is called. */
  claim(sessionId: string, handler: SessionHandler): () => void {
    this.#handlers.set(sessionId, handler);
    const held = this.#held.get(sessionId) ?? [];
    this.#held.delete(sessionId);
    for (const e of held) handler(e);
    return () => this.release(sessionId);
  }

  /** Shows `observer` every event from now on, whoever holds its session, until the returned function is called. */
  observe(observer: SessionHandler): () => void {
    this.#observers.add(observer);
    return () => this.#observers.delete(observer);
  }

  /** Forgets a session for good: its later events are dropped. */
  release(sessionId: string): void {
    this.#handlers.delete(sessionId);
    this.#held.delete(sessionId);
    this.#released.add(sessionId);
  }
}

let pageEvents: SessionEvents | null = null;

/** The page's router, fed from the core's "terminal-event" from first use on. */
export function sessionEvents(): SessionEvents {
  if (pageEvents === null) {
    const router = new SessionEvents();
    pageEvents = router;
    void events.terminalEvent.listen((e) => router.deliver(e.payload.event));
  }
  return pageEvents;
}
