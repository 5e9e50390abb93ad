/** What the terminal panel writes into a widget itself, and its widget settings. */
import type { TerminalError } from "../bindings";

export const TERMINAL_FONT_FAMILY = 'ui-monospace, SFMono-Regular, "SF Mono", Menlo, Consolas, monospace';

export type TerminalTheme = { background: string; foreground: string; cursor: string; selectionBackground: string };

export const TERMINAL_THEMES: Record<"dark" | "light", TerminalTheme> = {
  dark: { background: "#1e1e1e", foreground: "#d4d4d4", cursor: "#d4d4d4", selectionBackground: "#264f78" },
  light: { background: "#ffffff", foreground: "#1f1f1f", cursor: "#1f1f1f", selectionBackground: "#add6ff" },
};

/** The theme for the page's current appearance. */
export function pageTheme(): TerminalTheme {
  return document.documentElement.classList.contains("dark") ? TERMINAL_THEMES.dark : TERMINAL_THEMES.light;
}

/** The grey line under the output of a shell that ended. */
export function exitLine(exitCode: number): string {
  return `\r\n\x1b[90m[process exited (${exitCode})]\x1b[0m\r\n`;
}

/** The red line of a shell that could not be started. */
export function failureLine(error: TerminalError | string): string {
  const text = typeof error === "string" ? error : error.details || error.kind;
  return `\r\n\x1b[31mFailed to start shell: ${text}\x1b[0m\r\n`;
}

/** The engine's own base64 decoder, where it has one (it decodes without a string in between). */
const decodeBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

/** The raw bytes of an output event's base64 text. */
export function outputBytes(base64: string): Uint8Array {
  if (decodeBase64) return decodeBase64.call(Uint8Array, base64);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}
