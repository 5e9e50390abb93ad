/** The status bar's "Language servers" menu: every session with its state, and the actions on it. */
import { useEffect, useState } from "react";
import { DropdownMenu } from "radix-ui";
import { Braces } from "lucide-react";
import type { LanguageServerManager } from "../manager";
import type { SessionStatusRecord } from "../session";
import { lastSegment } from "../../workspace/paths";

/** The colour and motion of a status dot. */
export function statusDot(status: string): { color: "gray" | "amber" | "green" | "red"; pulsing: boolean } {
  const color =
    status === "initializing" || status === "restarting"
      ? "amber"
      : status === "running"
        ? "green"
        : status === "unavailable" || status === "crashed"
          ? "red"
          : "gray";
  return { color, pulsing: ["resolving", "starting", "initializing", "restarting"].includes(status) };
}

const DOT_CLASSES = { gray: "bg-neutral-400", amber: "bg-amber-500", green: "bg-green-500", red: "bg-red-500" };

function Dot({ status }: { status: string }) {
  const { color, pulsing } = statusDot(status);
  return (
    <span
      data-testid="lsp-dot"
      data-color={color}
      className={`inline-block size-2 rounded-full ${DOT_CLASSES[color]} ${pulsing ? "animate-pulse" : ""}`}
    />
  );
}

const ITEM_CLASS =
  "flex cursor-default items-center gap-2 rounded px-2 py-1 outline-none data-[highlighted]:bg-black/5 dark:data-[highlighted]:bg-white/10";
const CONTENT_CLASS = "z-50 min-w-56 rounded border bg-white p-1 text-xs shadow dark:bg-neutral-900";

/** The status a session shows: its own, or "stopped" after the user stopped its server. */
const shownStatus = (s: SessionStatusRecord) => (s.stopped ? "stopped" : s.status);

export function LanguageServerMenu({ manager }: { manager: LanguageServerManager }) {
  const [sessions, setSessions] = useState<SessionStatusRecord[]>([]);
  useEffect(() => manager.subscribeStatuses(setSessions), [manager]);
  const worst = sessions.find((s) => s.status === "crashed" || s.status === "unavailable") ?? sessions[0];
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger title="Language servers" aria-label="Language servers" className="flex items-center gap-1">
        <Braces className="size-3.5" />
        {worst && <Dot status={shownStatus(worst)} />}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className={CONTENT_CLASS} sideOffset={6} align="end">
          {sessions.length === 0 ? (
            <div className="px-2 py-1 opacity-60">No language servers running</div>
          ) : (
            <>
              <DropdownMenu.Label className="px-2 py-1 font-medium">
                {lastSegment(sessions[0].rootPath) || sessions[0].rootPath}
              </DropdownMenu.Label>
              {sessions.map((s) => (
                <SessionEntry key={s.key} session={s} manager={manager} />
              ))}
              <DropdownMenu.Separator className="my-1 h-px bg-black/10 dark:bg-white/10" />
              <DropdownMenu.Item className={ITEM_CLASS} onSelect={() => manager.restartAll()}>
                Restart All Servers
              </DropdownMenu.Item>
              <DropdownMenu.Item className={ITEM_CLASS} onSelect={() => manager.stopAll()}>
                Stop All Servers
              </DropdownMenu.Item>
            </>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function SessionEntry({ session: s, manager }: { session: SessionStatusRecord; manager: LanguageServerManager }) {
  const status = shownStatus(s);
  return (
    <DropdownMenu.Sub>
      <DropdownMenu.SubTrigger className={ITEM_CLASS} data-testid="lsp-session">
        <Dot status={status} />
        <span>{s.info?.spec_id ?? s.language}</span>
      </DropdownMenu.SubTrigger>
      <DropdownMenu.Portal>
        <DropdownMenu.SubContent className={CONTENT_CLASS}>
          <div className="px-2 py-1" data-testid="lsp-session-status">
            {status}
          </div>
          {s.info && (
            <div className="max-w-72 truncate px-2 py-1 font-mono opacity-70" title={s.info.command}>
              {s.info.command}
            </div>
          )}
          {s.restartAttempts > 0 && <div className="px-2 py-1">Restarts: {s.restartAttempts}</div>}
          {s.error && <div className="max-w-72 px-2 py-1 break-words text-red-600">{s.error}</div>}
          <DropdownMenu.Separator className="my-1 h-px bg-black/10 dark:bg-white/10" />
          {s.info && (
            <DropdownMenu.Item
              className={ITEM_CLASS}
              onSelect={() => void (s.serverId ? manager.restartSession(s.key) : manager.retrySession(s.key))}
            >
              Restart
            </DropdownMenu.Item>
          )}
          <DropdownMenu.Item className={ITEM_CLASS} onSelect={() => void manager.retrySession(s.key)}>
            Retry
          </DropdownMenu.Item>
          {s.serverId && (
            <DropdownMenu.Item className={ITEM_CLASS} onSelect={() => void manager.stopSession(s.key)}>
              Stop
            </DropdownMenu.Item>
          )}
        </DropdownMenu.SubContent>
      </DropdownMenu.Portal>
    </DropdownMenu.Sub>
  );
}
