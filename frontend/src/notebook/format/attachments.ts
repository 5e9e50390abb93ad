/** Attachment names inside "attachment:" image sources. */

/** The URI-decoded name, or the text as it stands when it does not decode. */
export function decodeAttachmentName(name: string): string {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}
