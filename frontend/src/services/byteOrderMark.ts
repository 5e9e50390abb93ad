/** The UTF-8 byte-order mark, which a file's text keeps as its first character when it has one. */
export const BYTE_ORDER_MARK = "\ufeff";

/** The text without a leading byte-order mark, and whether it had one. */
export function splitByteOrderMark(text: string): { body: string; marked: boolean } {
  const marked = text.startsWith(BYTE_ORDER_MARK);
  return { body: marked ? text.slice(BYTE_ORDER_MARK.length) : text, marked };
}
