/** Attachment names inside "attachment:" image sources. */
import type { DocNode } from "../../markdown/nodes";
import type { JsonObject } from "../model";

/** The URI-decoded name, or the text as it stands when it does not decode. */
export function decodeAttachmentName(name: string): string {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

/** The attachment names the images among `nodes` show, URI-decoded. */
export function attachmentNames(nodes: readonly DocNode[] | undefined, into = new Set<string>()): Set<string> {
  for (const n of nodes ?? []) {
    const src = n.attrs?.src;
    if ((n.type === "image" || n.type === "imageInline") && typeof src === "string" && src.startsWith("attachment:"))
      into.add(decodeAttachmentName(src.slice("attachment:".length)));
    attachmentNames(n.content, into);
  }
  return into;
}

/** Of `attachments`, those the images among `nodes` show; null when none. */
export function attachmentsShownIn(nodes: readonly DocNode[], attachments: JsonObject | null): JsonObject | null {
  if (!attachments) return null;
  const names = attachmentNames(nodes);
  const kept = Object.entries(attachments).filter(([name]) => names.has(name));
  return kept.length ? Object.fromEntries(kept) : null;
}
