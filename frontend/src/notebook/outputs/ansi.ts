/** ANSI escape codes to HTML in the theme's colours, with softened backgrounds. */
import Convert from "ansi-to-html";

const GRAY = "var(--gray-11)";
const BASIC = [
  GRAY,
  "var(--crimson-11)",
  "var(--green-11)",
  "var(--amber-11)",
  "var(--blue-11)",
  "var(--violet-11)",
  "var(--cyan-11)",
  GRAY,
];
/** Colours 0-15; 7 and 8 are both gray, the bright half repeats the basic hues. */
export const ANSI_PALETTE: Record<number, string> = Object.fromEntries(
  [...BASIC, GRAY, ...BASIC.slice(1, 7), GRAY].map((c, i) => [i, c]),
);

// Streaming keeps the colours in force from one piece of text to the next, which a link splits it into.
const converter = () =>
  new Convert({
    fg: "var(--foreground)",
    bg: "transparent",
    colors: ANSI_PALETTE,
    escapeXML: true,
    newline: false,
    stream: true,
  });

/** Cursor movement, erase and backspace codes have no meaning in a static block. */
const CONTROL = /\x1b\[[0-9;?]*[A-HJKSTfhlsu]|\x08/g;

/**
 * Escape sequences that draw nothing and that the converter would leave in the text as stray
 * characters: strings ended by BEL or ST (a hyperlink, its address captured, a window title, a
 * shell's marks), designations of a character set (`ESC ( B`, which `tput sgr0` writes) and other
 * sequences with intermediate bytes, and private two-byte ones (`ESC 7`, `ESC =`).
 */
export const SILENT_ESCAPE =
  /\x1b\]8;[^;\x07\x1b]*;([^\x07\x1b]*)(?:\x07|\x1b\\)|\x1b[\]P^_X][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[\x20-\x2f]+[\x30-\x7e]|\x1b[\x30-\x3f]/g;

/** Addresses a hyperlink in terminal text may open, as other output links do. */
const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** The address a hyperlink opens, or null when it opens nothing: its text then shows as plain text. */
function linkAddress(uri: string): string | null {
  try {
    return LINK_SCHEMES.has(new URL(uri).protocol) ? uri : null;
  } catch {
    return null;
  }
}

/** Softens a background: a theme variable drops to shade 5, any other colour is mixed with transparency. */
export function softenBackground(color: string): string {
  const m = /^var\(--([a-z]+)-\d+\)$/.exec(color.trim());
  if (m) return `var(--${m[1]}-5)`;
  return `color-mix(in srgb, ${color.trim()} 22%, transparent)`;
}

const XML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

/** Text that no converter needs to touch: no escape codes, backspaces or NUL characters. */
const needsConverter = (text: string) => /[\x00\x08\x1b]/.test(text);

/**
 * The text a stream shows when it has nothing to convert, as its converted HTML would show it (the
 * HTML parser reads carriage returns as line feeds); null when it needs the converter. Set as a
 * text node, it spares a flood of small outputs one HTML parse each.
 */
export function plainText(text: string): string | null {
  return needsConverter(text) ? null : text.replace(/\r\n?/g, "\n");
}

const escapeXml = (text: string) => text.replace(/[&<>"']/g, (c) => XML_ESCAPES[c]);

/**
 * The HTML of terminal text. A hyperlink's text (OSC 8) becomes a link when its address is one
 * the opener takes; each piece of text between links is converted on its own, so every element
 * closes inside the link or outside it.
 */
export function ansiToHtml(text: string): string {
  // Most output has no escape codes at all; it needs no converter, only escaping.
  if (!needsConverter(text)) return escapeXml(text);
  // Only links split the text: a piece converted on its own reopens the colours in force.
  const source = text.replace(CONTROL, "").replace(SILENT_ESCAPE, (m, uri?: string) => (uri === undefined ? "" : m));
  const convert = converter();
  let html = "";
  let open = false;
  let from = 0;
  const take = (to: number) => {
    if (to > from) html += convert.toHtml(source.slice(from, to));
  };
  for (const match of source.matchAll(SILENT_ESCAPE)) {
    take(match.index);
    from = match.index + match[0].length;
    // A link ends where the next one starts, as in a terminal; an empty address only ends it.
    if (open) html += "</a>";
    const address = linkAddress(match[1]);
    open = address !== null;
    if (open) html += `<a href="${escapeXml(address!)}" class="underline">`;
  }
  take(source.length);
  if (open) html += "</a>";
  return html.replace(/background-color:([^;"]+)/g, (_m, c: string) => `background-color:${softenBackground(c)}`);
}

const COLOUR_SEQUENCE = /\x1b\[[0-9;]*m/g;

/** The text without ANSI colour sequences and the sequences that draw nothing; a link keeps its text. */
export function stripAnsi(text: string): string {
  return text.replace(COLOUR_SEQUENCE, "").replace(SILENT_ESCAPE, "");
}
