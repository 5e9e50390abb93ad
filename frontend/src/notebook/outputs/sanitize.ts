/** The one HTML sanitiser serves outputs and Markdown alike. */
export { sanitizeHtml } from "../../richtext/sanitize";
