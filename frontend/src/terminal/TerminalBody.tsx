/**
 * One terminal tab's widget and the shell behind it: keystrokes go to the shell, its raw bytes
 * come back to the widget, size and appearance follow the panel. The shell lives as long as the
 * body: discarding the body (closing the tab) ends it.
 */
import { errorText } from "../errorText";
import { useLayoutEffect, useRef } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import { commands } from "../bindings";
import { terminalStore } from "./terminalStore";
import { sessionEvents } from "./sessionEvents";
import { exitLine, failureLine, outputBytes, pageTheme, TERMINAL_FONT_FAMILY } from "./widgetText";

const ignore = () => null;

type Props = {
  tabId: string;
  /** Whether this tab is the one shown in a shown panel. */
  shown: boolean;
  /** The working directory for the shell, read when the body is first drawn. */
  cwd: string | null;
  /** Takes the keys typed for the shell before this body existed. */
  takeEarlyInput: () => string;
};

export default function TerminalBody({ tabId, shown, cwd, takeEarlyInput }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const widget = useRef<{ term: Terminal; fit: FitAddon } | null>(null);
  const startCwd = useRef(cwd);
  const shownAtStart = useRef(shown);
  const takeEarly = useRef(takeEarlyInput);

  // Made in a layout effect, so that a body drawn by Ctrl+` has its widget when it takes the focus below.
  useLayoutEffect(() => {
    const element = host.current!;
    const term = new Terminal({
      fontFamily: TERMINAL_FONT_FAMILY,
      fontSize: 12,
      cursorBlink: true,
      allowProposedApi: true,
      theme: pageTheme(),
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    // Ctrl+` belongs to the window (it hides the panel); the shell never sees it.
    term.attachCustomKeyEventHandler((e) => !(e.ctrlKey && e.code === "Backquote"));
    term.open(element);
    fit.fit();
    widget.current = { term, fit };

    let sessionId: string | null = null;
    let discarded = false;
    let release = () => {};
    let sent = { cols: 0, rows: 0 };
    // What the user typed before the shell started goes to it once it has: the panel takes the focus
    // as it opens, and a user who types at once expects the shell to get the keys.
    let pending = shownAtStart.current ? takeEarly.current() : "";
    const sendSize = () => {
      if (sessionId === null || term.cols <= 0 || term.rows <= 0) return;
      if (sent.cols === term.cols && sent.rows === term.rows) return;
      sent = { cols: term.cols, rows: term.rows };
      void commands.resizeTerminal(sessionId, term.cols, term.rows).catch(ignore);
    };

    const write = (data: string) => {
      terminalStore.trigger.typed({ id: tabId });
      void commands.writeTerminal(sessionId!, data).catch(ignore);
    };
    const input = term.onData((data) => {
      if (sessionId === null) pending += data;
      else write(data);
    });
    const sizes = new ResizeObserver(() => {
      fit.fit();
      sendSize();
    });
    sizes.observe(element);
    const appearance = new MutationObserver(() => (term.options.theme = pageTheme()));
    appearance.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });

    const router = sessionEvents();
    const cols = term.cols || 80;
    const rows = term.rows || 24;
    commands.spawnTerminal(null, startCwd.current, cols, rows).then(
      (answer) => {
        if (answer.status === "error") {
          if (!discarded) term.write(failureLine(answer.error));
          return;
        }
        const id = answer.data.session_id;
        if (discarded) {
          router.release(id);
          void commands.killTerminal(id).catch(ignore);
          return;
        }
        sessionId = id;
        sent = { cols, rows };
        terminalStore.trigger.bindSession({ id: tabId, sessionId: id });
        release = router.claim(id, (event) =>
          term.write(event.type === "output" ? outputBytes(event.data) : exitLine(event.exit_code)),
        );
        // The panel may have changed size while the shell was starting.
        sendSize();
        if (pending !== "") write(pending);
        pending = "";
      },
      (error: unknown) => discarded || term.write(failureLine(errorText(error))),
    );

    return () => {
      discarded = true;
      sizes.disconnect();
      appearance.disconnect();
      input.dispose();
      release();
      terminalStore.trigger.unbindSession({ id: tabId });
      if (sessionId !== null) void commands.killTerminal(sessionId).catch(ignore);
      widget.current = null;
      term.dispose();
    };
  }, [tabId]);

  // Shown, the widget takes the focus in the task that showed it (see `view.toggle_terminal`): a frame
  // later, the keys typed meanwhile would go to the document that had it.
  useLayoutEffect(() => {
    if (!shown) return;
    widget.current?.fit.fit();
    widget.current?.term.focus();
  }, [shown]);

  return (
    <div
      ref={host}
      data-testid="terminal-body"
      data-tab={tabId}
      className="h-full w-full"
      style={{ display: shown ? "block" : "none" }}
    />
  );
}
