/**
 * The page's main-thread time between marks, read from a Chromium trace: a task counts toward the
 * window it runs in (clipped at the window's edges), so each update's window holds its own input
 * handling and every echo, redraw and frame that fell between it and the next update.
 */
import { writeFileSync } from "node:fs";
import type { CDPSession } from "playwright-core";

type TraceEvent = {
  name: string;
  cat: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  /** The thread's CPU time in the event, which a busy machine does not stretch. */
  tdur?: number;
};

/** Starts recording; `stop` ends it and gives the events. TRACE_BREAKDOWN=1 also records what each task did. */
export function startTrace(cdp: CDPSession) {
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as TraceEvent[])));
  // TRACE_CATEGORIES alone adds its categories without the breakdown's profiler and counters.
  const detail = [
    ...(process.env.TRACE_BREAKDOWN ? ["devtools.timeline", "disabled-by-default-devtools.timeline"] : []),
    ...(process.env.TRACE_CATEGORIES ?? "").split(",").filter(Boolean),
  ];
  const started = cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["toplevel", "blink.user_timing", ...detail] },
  });
  return {
    started,
    async stop(): Promise<TraceEvent[]> {
      const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await complete;
      return events;
    },
  };
}

const isTask = (e: TraceEvent) =>
  e.ph === "X" &&
  e.cat.split(",").includes("toplevel") &&
  (e.name === "ThreadControllerImpl::RunTask" || e.name === "RunTask");

/**
 * Main-thread task time in ms per window (wall time, and the thread's CPU time): from each mark `prefix`1, `prefix`2, ... to the next, the
 * last one ending at the mark `end`. With TRACE_BREAKDOWN, also the self time of each kind of event
 * over all windows, largest first.
 */
export function updateWindows(events: TraceEvent[], prefix: string, end: string) {
  const marks = events.filter((e) => e.cat.includes("blink.user_timing") && e.name.startsWith(prefix));
  const endMark = events.find((e) => e.cat.includes("blink.user_timing") && e.name === end);
  if (marks.length === 0 || !endMark) throw new Error(`no marks ${prefix}* and ${end} in the trace`);
  const { pid, tid } = endMark;
  const starts = marks.sort((a, b) => Number(a.name.slice(prefix.length)) - Number(b.name.slice(prefix.length)));
  const edges = [...starts.map((m) => m.ts), endMark.ts];
  const onMain = events.filter((e) => e.pid === pid && e.tid === tid && e.ph === "X" && e.dur !== undefined);
  // Outermost tasks only: a task run inside another (a nested loop) is already in its parent's time.
  const tasks: TraceEvent[] = [];
  for (const t of onMain.filter(isTask).sort((a, b) => a.ts - b.ts)) {
    const last = tasks.at(-1);
    if (!last || t.ts >= last.ts + last.dur!) tasks.push(t);
  }
  const windows = starts.map((_, i) => {
    const [from, to] = [edges[i], edges[i + 1]];
    let [wall, cpu] = [0, 0];
    for (const t of tasks) {
      const inside = Math.max(0, Math.min(to, t.ts + t.dur!) - Math.max(from, t.ts));
      wall += inside;
      cpu += t.dur! > 0 ? ((t.tdur ?? t.dur!) * inside) / t.dur! : 0;
    }
    return { wall: wall / 1000, cpu: cpu / 1000 };
  });
  const perUpdate = windows.map((w) => w.wall);
  const cpuPerUpdate = windows.map((w) => w.cpu);
  return { perUpdate, cpuPerUpdate, breakdown: selfTimes(onMain, edges[0], endMark.ts) };
}

/** For each mark named `prefix`..., the thread CPU time in ms of the outermost task it fell in. */
export function markedTasks(events: TraceEvent[], prefix: string): [string, number][] {
  const marks = events.filter((e) => e.cat.includes("blink.user_timing") && e.name.startsWith(prefix));
  return marks.map((m) => {
    const task = events
      .filter((e) => e.pid === m.pid && e.tid === m.tid && e.ph === "X" && isTask(e))
      .filter((t) => t.ts <= m.ts && m.ts < t.ts + t.dur!)
      .sort((a, b) => b.dur! - a.dur!)[0];
    return [m.name, task ? (task.tdur ?? task.dur!) / 1000 : NaN];
  });
}

/** Self time in ms of each event name that starts inside [from, to), the twelve largest. */
function selfTimes(events: TraceEvent[], from: number, to: number): [string, number][] {
  const inside = events.filter((e) => e.ts >= from && e.ts < to).sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  const self = new Map<string, number>();
  const stack: TraceEvent[] = [];
  for (const e of inside) {
    while (stack.length && e.ts >= stack.at(-1)!.ts + stack.at(-1)!.dur!) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur!);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur!);
    stack.push(e);
  }
  return [...self.entries()]
    .map(([name, us]): [string, number] => [name, us / 1000])
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12);
}

type ProfileNode = {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
  hitCount?: number;
};

/**
 * A JavaScript CPU profile of the page; `stop` gives the functions with the most self time, in ms,
 * and writes the whole profile to `keepAs` when given (DevTools opens it).
 */
export async function startJsProfile(cdp: CDPSession, keepAs?: string) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  return async (): Promise<[string, number][]> => {
    const { profile } = await cdp.send("Profiler.stop");
    if (keepAs) writeFileSync(keepAs, JSON.stringify(profile));
    const nodes = profile.nodes as ProfileNode[];
    const byId = new Map(nodes.map((n) => [n.id, n]));
    const self = new Map<string, number>();
    const deltas = profile.timeDeltas ?? [];
    (profile.samples ?? []).forEach((id, i) => {
      const { functionName, url, lineNumber, columnNumber } = byId.get(id)!.callFrame;
      const key = `${functionName || "(anonymous)"} ${url.split("/").pop()}:${lineNumber + 1}:${columnNumber + 1}`;
      self.set(key, (self.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
    });
    return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25);
  };
}

/**
 * Counts what the page's socket receives: `stop` gives the number of messages (each one a task of
 * the main thread) and of the records in them by kind: answers, and kernel events by type (statuses
 * by state, comm messages by method).
 */
export async function startSocketCount(cdp: CDPSession) {
  await cdp.send("Network.enable");
  let messages = 0;
  const kinds = new Map<string, number>();
  const count = (kind: string) => kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
  const received = (e: { response: { payloadData: string } }) => {
    messages++;
    const batch: unknown = JSON.parse(e.response.payloadData);
    for (const m of (Array.isArray(batch) ? batch : [batch]) as Record<string, never>[]) {
      if ("id" in m) count("answer");
      else if (m.event !== "kernel-event") count(String(m.event ?? "other"));
      else {
        const k = (m.payload as { event: Record<string, never> }).event;
        if (k.type === "status_changed") count(`status ${k.execution_state}`);
        else if (k.type === "comm") count(`comm ${(k.comm as { data?: { method?: string } }).data?.method ?? "open"}`);
        else count(k.type);
      }
    }
  };
  cdp.on("Network.webSocketFrameReceived", received);
  return async () => {
    cdp.off("Network.webSocketFrameReceived", received);
    await cdp.send("Network.disable");
    return { messages, kinds: [...kinds].sort((a, b) => b[1] - a[1]) };
  };
}
