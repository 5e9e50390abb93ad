/** Following a link of a document's content: to a file beside the document, or through the opener. */
import { fs } from "../plugins";
import { openAddress } from "../services/openAddress";
import { toast } from "../services/toasts";
import { resolveLocalTarget } from "../richtext/resolve";
import { isAllowedLinkTarget, REFUSED_LINK_MESSAGE } from "../richtext/tools/address";
import { lastSegment } from "../workspace/paths";

type OpenFile = (file: { path: string; name: string }) => void;

/**
 * Opens a link target of a document's content: a local file that exists, found beside the document,
 * in a tab; anything else through the opener, which says why when it refuses.
 */
export async function openLinkTarget(href: string, documentPath: string, openFile: OpenFile) {
  const local = resolveLocalTarget(href, documentPath);
  if (local && (await fs.exists(local.path).catch(() => false)))
    openFile({ path: local.path, name: lastSegment(local.path) });
  else await openAddress(href);
}

/**
 * Opens a link target of a document the user writes, as `openLinkTarget` does. A target of another
 * kind than web, mail or relative (a script, data or file address) is refused.
 */
export async function followLink(href: string, documentPath: string, openFile: OpenFile) {
  if (!isAllowedLinkTarget(href)) return void toast.error(REFUSED_LINK_MESSAGE);
  await openLinkTarget(href, documentPath, openFile);
}
