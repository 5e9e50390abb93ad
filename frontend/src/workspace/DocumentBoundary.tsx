/**
 * Catches a failure while drawing one document (or one part of it), so that it shows its error and
 * its source in place while every other open document keeps working and can still be saved.
 */
import { Component, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";

type Props = {
  /** What failed, as the user knows it: a file name, or "this cell". */
  name: string;
  /** The text the failing part was made from, shown so that nothing in it is hidden. */
  source: () => string;
  children: ReactNode;
};

type State = { error: Error | null };

export class DocumentBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown): void {
    console.error(`[document] ${this.props.name} could not be shown`, error);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    let source = "";
    try {
      source = this.props.source();
    } catch {
      // The error above is what the user needs; a source that cannot be had shows nothing.
    }
    return (
      <div role="alert" data-testid="document-error" className="m-4 space-y-2 rounded border p-4">
        <div className="flex items-center gap-2 font-medium">
          <TriangleAlert className="size-5 text-amber-500" />
          Couldn't show {this.props.name}
        </div>
        <div className="text-sm opacity-70">{error.message}</div>
        {source ? (
          <pre className="max-h-96 overflow-auto rounded border p-2 font-mono text-xs whitespace-pre-wrap">
            {source}
          </pre>
        ) : null}
      </div>
    );
  }
}

/** The text an open document was read from, as far as its entry holds it. */
export function entrySource(model: unknown, meta: unknown): string {
  if (typeof model === "string") return model;
  const read = meta as { text?: unknown } | null | undefined;
  if (typeof read?.text === "string") return read.text;
  return model === undefined ? "" : JSON.stringify(model, null, 1);
}
