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

const converter = () =>
  new Convert({
    fg: "var(--foreground)",
    bg: "transparent",
    colors: ANSI_PALETTE,
    escapeXML: true,
    newline: false,
    stream: false,
  });

/** Cursor movement, erase and backspace codes have no meaning in a static block. */
const CONTROL = /\x1b\[[0-9;?]*[A-HJKSTfhlsu]|\x08/g;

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

export function ansiToHtml(text: string): string {
  // Most output has no escape codes at all; it needs no converter, only escaping.
  if (!needsConverter(text)) return text.replace(/[&<>"']/g, (c) => XML_ESCAPES[c]);
  const html = converter().toHtml(text.replace(CONTROL, ""));
  return html.replace(/background-color:([^;"]+)/g, (_m, c: string) => `background-color:${softenBackground(c)}`);
}

const COLOUR_SEQUENCE = /\x1b\[[0-9;]*m/g;

/** The text without ANSI colour sequences. */
export function stripAnsi(text: string): string {
  return text.replace(COLOUR_SEQUENCE, "");
}
