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
