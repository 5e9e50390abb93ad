/**
 * The tab body's place while the terminal widget's code is still loading: it takes the focus at
 * once, so that keys typed right after opening the panel neither reach the document that had the
 * focus nor get lost, and keeps what they would have typed for the shell.
 */
import { useLayoutEffect, useRef, type KeyboardEvent } from "react";

const NAMED_KEYS: Record<string, string> = {
  Enter: "\r",
  Backspace: "\x7f",
  Tab: "\t",
  Escape: "\x1b",
  ArrowUp: "\x1b[A",
  ArrowDown: "\x1b[B",
  ArrowRight: "\x1b[C",
  ArrowLeft: "\x1b[D",
};

/**
 * What the widget would send the shell for a key, or null for keys left to the window (those with
 * Control, Alt or Meta, and keys without text).
 */
export function keyData(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">): string | null {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.key in NAMED_KEYS) return NAMED_KEYS[e.key];
  return [...e.key].length === 1 ? e.key : null;
}

/** Pasted text as the widget sends it: each line break as the Enter key's carriage return. */
export function pastedData(text: string): string {
  return text.replace(/\r?\n/g, "\r");
}

type Props = {
  /** Whether the panel is shown; hiding it drops the keys kept so far, which no shell is then meant to get. */
  shown: boolean;
  keep: (data: string) => void;
  drop: () => void;
};

export function KeysWhileLoading({ shown, keep, drop }: Props) {
  const place = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (shown) place.current?.focus();
    else drop();
  }, [shown, drop]);
  return (
    <div
      ref={place}
      tabIndex={-1}
      data-testid="terminal-loading"
      className="h-full w-full outline-none"
      onKeyDown={(e) => {
        const data = keyData(e);
        if (data === null) return;
        e.preventDefault();
        keep(data);
      }}
      onPaste={(e) => {
        e.preventDefault();
        keep(pastedData(e.clipboardData.getData("text/plain")));
      }}
    />
  );
}
