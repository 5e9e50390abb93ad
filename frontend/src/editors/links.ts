/** Following a link of a document's content: to a file beside the document, or through the opener. */
import { fs } from "../plugins";
import { openAddress } from "../services/openAddress";
import { toast } from "../services/toasts";
import { resolveLocalTarget } from "../richtext/resolve";
import { isAllowedLinkTarget, REFUSED_LINK_MESSAGE } from "../richtext/tools/address";
import { lastSegment } from "../workspace/paths";

/** Where a link's local target goes: a file to its tab, a folder to the files tree (false when it cannot show it). */
export type LinkOpening = {
  openFile: (file: { path: string; name: string }) => void;
  revealFolder: (path: string) => boolean;
};

/**
 * Opens a link target of a document's content: a local file that exists, found beside the document,
 * in a tab, and a folder of the open folder in the files tree; anything else through the opener,
 * which says why when it refuses.
 */
export async function openLinkTarget(href: string, documentPath: string, opening: LinkOpening) {
  const local = resolveLocalTarget(href, documentPath);
  if (!local || !(await fs.exists(local.path).catch(() => false))) return openAddress(href);
  // A folder has no tab that could show it.
  if (!(await fs.stat(local.path).catch(() => null))?.isDirectory)
    opening.openFile({ path: local.path, name: lastSegment(local.path) });
  else if (!opening.revealFolder(local.path)) await openAddress(href);
}

/**
 * Opens a link target of a document the user writes, as `openLinkTarget` does. A target of another
 * kind than web, mail or relative (a script, data or file address) is refused.
 */
export async function followLink(href: string, documentPath: string, opening: LinkOpening) {
  if (!isAllowedLinkTarget(href)) return void toast.error(REFUSED_LINK_MESSAGE);
  await openLinkTarget(href, documentPath, opening);
}
