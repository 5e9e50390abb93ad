/** Small HTML helpers for the few elements Markdown files carry that the editor understands. */

const NAMED: Record<string, string> = { nbsp: "\u00a0", amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'", apos: "'" };

/** Decodes the entities the editor understands; others are left as written. */
export function decodeEntities(s: string): string {
  return s.replace(/&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]*|#39);/g, (all, name: string) => {
    if (name in NAMED) return NAMED[name];
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all;
    }
    return all;
  });
}

export function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function escapeAttribute(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/"/g, "&quot;");
}

/** The attributes of one start tag, names lower-cased, values decoded. */
export function attributes(tag: string): Record<string, string> {
  const out: Record<string, string> = {};
  const re = /([a-zA-Z_:][-a-zA-Z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;
  const body = tag.replace(/^<\s*[a-zA-Z][a-zA-Z0-9-]*/, "").replace(/\/?>\s*$/, "");
  for (const m of body.matchAll(re)) out[m[1].toLowerCase()] = decodeEntities(m[2] ?? m[3] ?? m[4] ?? "");
  return out;
}

/** An image written as HTML: an img element, possibly inside an a element, and nothing else. */
export function parseHtmlImage(html: string): Record<string, unknown> | null {
  const m = /^\s*(?:(<a\s[^>]*>)\s*)?(<img\s[^>]*>)\s*(?:(<\/a>)\s*)?$/i.exec(html);
  if (!m || Boolean(m[1]) !== Boolean(m[3])) return null;
  const img = attributes(m[2]);
  if (!img.src) return null;
  const link = m[1] ? attributes(m[1]) : {};
  const known = new Set(["src", "alt", "title", "width", "height"]);
  // Any other attribute (style, class, align...) would be lost: such an image stays raw HTML.
  if (Object.keys(img).some((k) => !known.has(k)) || Object.keys(link).some((k) => k !== "href")) return null;
  return {
    src: img.src,
    alt: img.alt ?? null,
    title: img.title ?? null,
    href: link.href ?? null,
    width: img.width ?? null,
    height: img.height ?? null,
  };
}
