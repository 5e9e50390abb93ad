/**
 * Diagnostics, pushed by the server or pulled from it, shown in every editor of their document
 * (for a virtual notebook document: in its cells) through the editor's lint facility.
 */
import { setDiagnostics, type Diagnostic as EditorDiagnostic } from "@codemirror/lint";
import type { ProtocolClient } from "../client";
import type { ClientWorkspace } from "../clientWorkspace";
import type { Range } from "../projection";
import { toOffset } from "./binding";

export type ServerDiagnostic = { range: Range; severity?: number; message: string; source?: string };
type Published = { uri: string; version?: number | null; diagnostics: ServerDiagnostic[] };

export const PULL_AFTER_INIT_MS = 150;
export const PULL_AFTER_CHANGE_MS = 400;

const SEVERITIES = { 1: "error", 2: "warning", 3: "info" } as const;

export type MappedDiagnostic = {
  range: Range;
  severity: "error" | "warning" | "info" | "hint";
  message: string;
  source?: string;
};

/** A document's diagnostics sorted into its editors; those outside a cell or across two are dropped. */
export function diagnosticsByEditor(
  workspace: ClientWorkspace,
  uri: string,
  items: readonly ServerDiagnostic[],
): Map<string, MappedDiagnostic[]> {
  const out = new Map<string, MappedDiagnostic[]>();
  for (const doc of workspace.editorsOf(uri)) out.set(doc.uri, []);
  for (const d of items) {
    const mapped = workspace.toEditor(uri, d.range);
    if (!mapped || !out.has(mapped.uri)) continue;
    out.get(mapped.uri)!.push({
      range: mapped.range,
      severity: SEVERITIES[(d.severity ?? 1) as 1 | 2 | 3] ?? "hint",
      message: d.message,
      ...(d.source ? { source: d.source } : {}),
    });
  }
  return out;
}

/** Replaces every editor's list for the document with the given diagnostics. */
export function applyDiagnostics(workspace: ClientWorkspace, uri: string, items: readonly ServerDiagnostic[]): void {
  for (const [editorUri, list] of diagnosticsByEditor(workspace, uri, items)) {
    const view = workspace.documents.get(editorUri)?.view;
    if (!view || !view.dom.isConnected) continue;
    const doc = view.state.doc;
    const shown: EditorDiagnostic[] = list.map((d) => {
      const from = toOffset(doc, d.range.start);
      return {
        from,
        to: Math.max(from, toOffset(doc, d.range.end)),
        severity: d.severity,
        message: d.message,
        source: d.source,
      };
    });
    view.dispatch(setDiagnostics(view.state, shown));
  }
}

/** Whether pushed diagnostics still describe the document as registered. */
export function isCurrent(workspace: ClientWorkspace, uri: string, version: number | null | undefined): boolean {
  return version === undefined || version === null || version === workspace.versionOf(uri);
}

/** Adds pushed and pulled diagnostics to a client. */
export function attachDiagnostics(client: ProtocolClient): void {
  const workspace = client.workspace;
  const stored = new Map<string, Published>();
  const pulls = () => client.hasCapability("diagnosticProvider") === true;
  let reapply: ReturnType<typeof setTimeout> | null = null;
  let pullTimer: ReturnType<typeof setTimeout> | null = null;

  client.onNotification("textDocument/publishDiagnostics", (params) => {
    if (pulls()) return;
    const p = params as Published;
    stored.set(p.uri, p);
    if (isCurrent(workspace, p.uri, p.version)) applyDiagnostics(workspace, p.uri, p.diagnostics);
  });

  const schedulePull = (ms: number) => {
    if (!pulls()) return;
    if (pullTimer) clearTimeout(pullTimer);
    pullTimer = setTimeout(() => {
      pullTimer = null;
      pullAll();
    }, ms);
  };

  const pull = (uri: string) => {
    const version = workspace.versionOf(uri);
    client
      .request<{
        kind: string;
        items?: ServerDiagnostic[];
        relatedDocuments?: Record<string, { kind: string; items?: ServerDiagnostic[] }>;
      }>("textDocument/diagnostic", { textDocument: { uri } })
      .then(
        (report) => {
          if (!report || report.kind !== "full" || workspace.versionOf(uri) !== version) return;
          applyDiagnostics(workspace, uri, report.items ?? []);
          for (const [related, r] of Object.entries(report.relatedDocuments ?? {}))
            if (r.kind === "full") applyDiagnostics(workspace, related, r.items ?? []);
        },
        () => {},
      );
  };

  const pullAll = () => {
    for (const uri of workspace.projections.keys()) pull(uri);
    for (const uri of workspace.documents.keys()) if (!workspace.projectionOf(uri)) pull(uri);
  };

  workspace.onRegister(() => {
    schedulePull(PULL_AFTER_CHANGE_MS);
    if (reapply || pulls()) return;
    reapply = setTimeout(() => {
      reapply = null;
      for (const p of stored.values())
        if (isCurrent(workspace, p.uri, p.version)) applyDiagnostics(workspace, p.uri, p.diagnostics);
    }, 0);
  });
  workspace.onChange(() => schedulePull(PULL_AFTER_CHANGE_MS));
  client.onInitialized(() => schedulePull(PULL_AFTER_INIT_MS));
  client.onRequest("workspace/diagnostic/refresh", () => {
    if (pullTimer) clearTimeout(pullTimer);
    pullTimer = null;
    pullAll();
    return null;
  });
}
