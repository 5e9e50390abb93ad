/** The one HTML sanitiser serves outputs and Markdown alike. */
export { sanitizeHtml, sanitizeIsolatedHtml } from "../../richtext/sanitize";
