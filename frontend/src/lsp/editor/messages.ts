/**
 * Messages at the top of an editor: a feature's failure ("label: message") and the server's own
 * "window/showMessage", each with a close button.
 */
import { StateEffect, StateField } from "@codemirror/state";
import { EditorView, showPanel, type Panel } from "@codemirror/view";

export type MessageLevel = "error" | "warning" | "info";
type Message = { level: MessageLevel; text: string };

const shown = StateEffect.define<Message | null>();

const messageField = StateField.define<Message | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(shown)) return e.value;
    return value;
  },
  provide: (f) => showPanel.from(f, (m) => (m ? (view) => messagePanel(view, m) : null)),
});

function messagePanel(view: EditorView, message: Message): Panel {
  const dom = document.createElement("div");
  dom.className = `cm-lsp-message cm-lsp-message-${message.level}`;
  dom.setAttribute("role", message.level === "error" ? "alert" : "status");
  const text = document.createElement("span");
  text.textContent = message.text;
  const close = document.createElement("button");
  close.textContent = "×";
  close.title = "Close";
  close.onclick = () => view.dispatch({ effects: shown.of(null) });
  dom.append(text, close);
  return { dom, top: true };
}

/** Shows a message at the top of the editor, replacing the one shown. */
export function showMessage(view: EditorView, level: MessageLevel, text: string): void {
  if (!view.dom.isConnected) return;
  view.dispatch({ effects: shown.of({ level, text }) });
}

/** A feature's failure: the label, ": " and the error's message. */
export function showError(view: EditorView, label: string, error: unknown): void {
  const message =
    error instanceof Error
      ? error.message
      : typeof error === "object" && error && "message" in error
        ? String((error as { message: unknown }).message)
        : String(error);
  showMessage(view, "error", `${label}: ${message}`);
}

const MESSAGE_LEVELS: Record<number, MessageLevel> = { 1: "error", 2: "warning", 3: "info" };

/** The level of a "window/showMessage" type; null for types not shown. */
export function messageLevel(type: number): MessageLevel | null {
  return MESSAGE_LEVELS[type] ?? null;
}

export const messageTheme = EditorView.baseTheme({
  ".cm-lsp-message": {
    display: "flex",
    gap: "8px",
    justifyContent: "space-between",
    padding: "2px 8px",
    fontSize: "12px",
  },
  ".cm-lsp-message button": { opacity: 0.7 },
  ".cm-lsp-message-error": { background: "#fde8e8", color: "#9b1c1c" },
  ".cm-lsp-message-warning": { background: "#fdf6b2", color: "#723b13" },
  ".cm-lsp-message-info": { background: "#e1effe", color: "#1e429f" },
  "&dark .cm-lsp-message-error": { background: "#4b1d1d", color: "#fbd5d5" },
  "&dark .cm-lsp-message-warning": { background: "#4a3b10", color: "#fdf6b2" },
  "&dark .cm-lsp-message-info": { background: "#1e2a4a", color: "#c3ddfd" },
});

export const messageExtension = [messageField, messageTheme];
