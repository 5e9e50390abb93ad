/** Handing a link's address to the system's application for it. */
import { opener } from "../plugins";
import { errorText } from "../errorText";
import { toast } from "./toasts";

/**
 * Opens a web, mail or telephone address through the opener. The opener refuses every other
 * address (a relative link to a file that is not there, a file address): the click did nothing
 * else, so the refusal is shown with its reason.
 */
export async function openAddress(href: string): Promise<void> {
  try {
    await opener.openUrl(href);
  } catch (e) {
    toast.error(`Couldn't open ${href}`, { description: errorText(e) });
  }
}

const isLink = (n: EventTarget): n is HTMLAnchorElement | HTMLAreaElement | SVGAElement =>
  n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement || n instanceof SVGAElement;

/**
 * Sends the link a click landed in to `open` (the opener unless told otherwise) instead of letting
 * the page follow it and leave the application: an HTML anchor, an image-map area or an SVG link, in
 * a shadow root too. A link to a place in the same content (a fragment) goes nowhere.
 */
export function openClickedLink(e: Event, open: (href: string) => void = openAddress): void {
  const link = e.composedPath().find(isLink);
  if (!link) return;
  e.preventDefault();
  const href = link.getAttribute("href") ?? link.getAttribute("xlink:href") ?? "";
  if (href && !href.startsWith("#")) open(href);
}
