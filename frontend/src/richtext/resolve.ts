/**
 * How a Markdown document's image sources and link targets are found: web addresses and fragments
 * as written, local paths relative to the document's own folder, shown through the asset scheme.
 */
import { convertFileSrc } from "../bridge";

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const DRIVE = /^[A-Za-z]:[\\/]/;

/** A target that is used unchanged: empty, a fragment, or one with a scheme (a drive letter is a path). */
export function isExternalTarget(target: string): boolean {
  return target === "" || target.startsWith("#") || (SCHEME.test(target) && !DRIVE.test(target));
}

/** Normalises a path: '/' separators, no empty or "." segments, ".." removing its parent (kept at the start of a relative path). */
export function normalizePath(path: string): string {
  const p = path.replace(/\\/g, "/");
  const absolute = p.startsWith("/");
  const out: string[] = [];
  for (const segment of p.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === ".." && out.length && out[out.length - 1] !== "..") out.pop();
    else if (segment === ".." && absolute) continue;
    else out.push(segment);
  }
  return (absolute ? "/" : "") + out.join("/");
}

function isAbsolutePath(path: string): boolean {
  return path.startsWith("/") || path.startsWith("\\\\") || DRIVE.test(path);
}

function folderOf(documentPath: string): string {
  const p = documentPath.replace(/\\/g, "/");
  return p.slice(0, p.lastIndexOf("/") + 1) || ".";
}

/**
 * The local path a target names relative to the document, with the query or fragment split off;
 * null when the target is used unchanged.
 */
export function resolveLocalTarget(
  target: string,
  documentPath: string | null,
): { path: string; suffix: string } | null {
  if (isExternalTarget(target)) return null;
  const cut = target.search(/[?#]/);
  const head = cut < 0 ? target : target.slice(0, cut);
  const suffix = cut < 0 ? "" : target.slice(cut);
  let decoded = head;
  try {
    decoded = decodeURIComponent(head);
  } catch {
    // A malformed escape is read as written.
  }
  const path =
    isAbsolutePath(decoded) || !documentPath
      ? normalizePath(decoded)
      : normalizePath(folderOf(documentPath) + "/" + decoded);
  return { path, suffix };
}

/** The address an image is shown from: `displaySrc` when set, else `src` resolved against the document. */
export function imageDisplayUrl(
  src: string,
  displaySrc: string | null | undefined,
  documentPath: string | null,
): string {
  if (displaySrc) return displaySrc;
  const local = resolveLocalTarget(src, documentPath);
  return local ? convertFileSrc(local.path) + local.suffix : src;
}

/** A width or height as CSS: a number or a text of digits is pixels, other text is used as written. */
export function cssLength(value: unknown): string | null {
  if (value === null || value === undefined || value === "") return null;
  if (typeof value === "number") return `${value}px`;
  const text = String(value).trim();
  return /^\d+(\.\d+)?$/.test(text) ? `${text}px` : text;
}
