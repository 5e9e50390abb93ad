/**
 * Link addresses: what the link editor makes of a typed address, and which targets a link may have
 * at all. Only web, mail, relative and in-document targets are kept; a script, data or file address
 * in a link would run or read something the user never meant to open.
 */

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const SAFE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** The message shown when a link target is refused. */
export const REFUSED_LINK_MESSAGE = "Only web, mail and relative links are allowed";

/**
 * A typed address made into a link target: trimmed, null when empty; kept as typed when it has a
 * scheme or starts with "#", "/", "./" or "../"; otherwise a web address, "https://" in front.
 */
export function normaliseAddress(input: string): string | null {
  const address = input.trim();
  if (address === "") return null;
  if (SCHEME.test(address) || /^(#|\/|\.\/|\.\.\/)/.test(address)) return address;
  return "https://" + address;
}

/** Whether a link may point at `href`: http, https, mailto, a relative path or a "#" anchor. */
export function isAllowedLinkTarget(href: string): boolean {
  const target = href.trim();
  const scheme = SCHEME.exec(target)?.[0].toLowerCase();
  return scheme === undefined || SAFE_SCHEMES.has(scheme);
}
