/** HTML from outputs and from Markdown, cleaned so that none of its code runs. */
import DOMPurify, { type Config } from "dompurify";

const PROFILES: Config = {
  USE_PROFILES: { html: true, svg: true, svgFilters: true, mathMl: true },
  ADD_ATTR: ["target"],
};

/**
 * HTML drawn in the page itself. A style element there would restyle the whole application, so
 * none survives; the content's own inline styles do.
 */
export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, { ...PROFILES, FORBID_TAGS: ["style"] }) as string;
}

/**
 * HTML drawn in a shadow root of its own, which its style elements cannot reach out of. They are
 * kept wherever they stand: a leading one too, which the parser would move out of the body and lose
 * (a styled table's colours come in one).
 */
export function sanitizeIsolatedHtml(html: string): string {
  return DOMPurify.sanitize(html, { ...PROFILES, FORCE_BODY: true }) as string;
}
