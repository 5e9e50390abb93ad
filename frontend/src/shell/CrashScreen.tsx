/** The screen that replaces the window when rendering fails anywhere. */
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";
import { copyText } from "../plugins";

/** The text "Copy diagnostics" puts on the clipboard. */
export function diagnosticsText(error: Error, componentStack: string | null, now = new Date()): string {
  return [
    "Zarvo crash report",
    "Time: " + now.toISOString(),
    "UserAgent: " + (typeof navigator === "undefined" ? "" : navigator.userAgent),
    "URL: " + (typeof location === "undefined" ? "" : location.href),
    "",
    `Error: ${error.name}: ${error.message}`,
    "",
    "Stack:",
    error.stack || "(no stack)",
    "",
    "Component stack:",
    componentStack || "(none)",
  ].join("\n");
}

function CrashView({ error, componentStack }: { error: Error; componentStack: string | null }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    copyText(diagnosticsText(error, componentStack))
      .then(() => {
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      })
      .catch(() => {});
  };
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="max-w-lg space-y-4">
        <TriangleAlert className="size-8 text-amber-500" />
        <h1 className="text-lg font-semibold">Something went wrong</h1>
        <p className="text-sm opacity-80">
          Zarvo hit an unexpected error and couldn't finish loading. Restarting usually fixes it. If it keeps happening,
          copy the diagnostics and share them so we can dig in.
        </p>
        <pre className="max-h-40 overflow-auto rounded border p-2 text-xs">{`${error.name}: ${error.message}`}</pre>
        <div className="flex gap-2">
          <button className="rounded border px-3 py-1" onClick={() => location.reload()}>
            Restart
          </button>
          <button className="rounded border px-3 py-1" onClick={copy}>
            {copied ? "Copied" : "Copy diagnostics"}
          </button>
        </div>
      </div>
    </div>
  );
}

type State = { error: Error | null; componentStack: string | null };

export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, componentStack: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[crash] uncaught render error", error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  render() {
    if (this.state.error) return <CrashView error={this.state.error} componentStack={this.state.componentStack} />;
    return this.props.children;
  }
}
