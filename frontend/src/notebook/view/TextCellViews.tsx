/**
 * Markdown and raw cells. A markdown cell shows its rendered Markdown and, while it is being
 * edited, its Markdown text; a raw cell is plain text with its whitespace kept.
 */
import { memo, useEffect, useRef, useState } from "react";
import { marked } from "marked";
import { rawCell, rawText, type JsonObject, type MarkdownCell, type RawCell } from "../model";
import { cellText, markdownFromText } from "../cells/operations";
import { showAttachments } from "../format/parse";
import { sanitizeHtml } from "../outputs/sanitize";
import { registerCellFocus } from "./cellRegistry";
import { opener } from "../../plugins";
import type { NotebookContext } from "./actions";
import type { DocNode } from "../../markdown/nodes";

type Props<C> = { ctx: NotebookContext; cell: C; editing: boolean };

/** Displayed images of the cell by their "attachment:" source. */
function attachmentSources(nodes: DocNode[], into = new Map<string, string>()): Map<string, string> {
  for (const n of nodes) {
    const src = n.attrs?.src;
    if (typeof src === "string" && src.startsWith("attachment:") && typeof n.attrs?.displaySrc === "string") into.set(src, n.attrs.displaySrc);
    if (n.content) attachmentSources(n.content, into);
  }
  return into;
}

/** Links in rendered Markdown never navigate the page: web addresses go to the opener. */
function followLink(e: React.MouseEvent) {
  const link = (e.target as HTMLElement).closest("a");
  if (!link) return;
  e.preventDefault();
  const href = link.getAttribute("href") ?? "";
  if (href && !href.startsWith("#")) void opener.openUrl(href).catch((err) => console.error("[notebook] link refused", err));
}

export function renderMarkdown(cell: MarkdownCell): string {
  let html = marked.parse(cellText(cell), { async: false, gfm: true });
  for (const [src, shown] of attachmentSources(cell.content)) html = html.split(`src="${src}"`).join(`src="${shown}"`);
  return sanitizeHtml(html);
}

function useAutoFocus(cellId: string, ref: React.RefObject<HTMLTextAreaElement | null>) {
  useEffect(
    () =>
      registerCellFocus(cellId, () => {
        const el = ref.current;
        if (!el) return;
        el.focus();
        el.setSelectionRange(el.value.length, el.value.length);
      }),
    [cellId, ref],
  );
}

function MarkdownCellViewImpl({ ctx, cell, editing }: Props<MarkdownCell>) {
  const [text, setText] = useState(() => cellText(cell));
  const ref = useRef<HTMLTextAreaElement>(null);
  useAutoFocus(cell.attrs.id, ref);
  useEffect(() => {
    if (!editing) setText(cellText(cell));
  }, [editing, cell]);
  if (!editing) {
    return (
      <div
        data-testid="markdown-cell"
        data-cell-id={cell.attrs.id}
        className="prose dark:prose-invert min-h-6 max-w-none px-12"
        onClick={followLink}
        onDoubleClick={() => {
          ctx.editor.setSelection(ctx.editor.cellIndex(cell.attrs.id), false);
          requestAnimationFrame(() => ref.current?.focus());
        }}
        dangerouslySetInnerHTML={{ __html: renderMarkdown(cell) || "<p class='opacity-40'>Type something</p>" }}
      />
    );
  }
  return (
    <div className="px-12" data-testid="markdown-cell" data-cell-id={cell.attrs.id}>
      <textarea
        ref={ref}
        autoFocus
        aria-label="Markdown cell"
        className="w-full resize-y rounded border bg-transparent p-2 font-mono text-[13px]"
        rows={Math.max(2, text.split("\n").length)}
        value={text}
        placeholder="Type something"
        onChange={(e) => {
          setText(e.target.value);
          const next = markdownFromText(e.target.value, { id: cell.attrs.id, metadata: cell.attrs.metadata }) as MarkdownCell;
          const attachments = cell.attrs.attachments as JsonObject | null;
          if (attachments) next.content = next.content.map((b) => showAttachments(b, attachments));
          ctx.editor.replaceCell(cell.attrs.id, next);
        }}
      />
    </div>
  );
}

function RawCellViewImpl({ ctx, cell }: Props<RawCell>) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useAutoFocus(cell.attrs.id, ref);
  const text = rawText(cell);
  return (
    <div className="px-12" data-testid="raw-cell" data-cell-id={cell.attrs.id}>
      <textarea
        ref={ref}
        aria-label="Raw cell"
        className="w-full resize-y rounded border bg-transparent p-2 font-mono text-[13px] whitespace-pre"
        rows={Math.max(1, text.split("\n").length)}
        value={text}
        onFocus={() => ctx.editor.setSelection(ctx.editor.cellIndex(cell.attrs.id), false)}
        onChange={(e) => ctx.editor.replaceCell(cell.attrs.id, rawCell(e.target.value, { id: cell.attrs.id, metadata: cell.attrs.metadata }))}
      />
    </div>
  );
}

export const MarkdownCellView = memo(MarkdownCellViewImpl);
export const RawCellView = memo(RawCellViewImpl);
