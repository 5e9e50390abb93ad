/**
 * The emoji set (GitHub's short codes, shipped with the app): what ":name:" in Markdown stands for.
 */
import { gemoji } from "gemoji";

export type EmojiEntry = {
  emoji: string;
  /** Short codes, the first one the emoji's own. */
  shortcodes: readonly string[];
  /** The emoji's name in words ("party popper"). */
  name: string;
};

export const EMOJI_SET: readonly EmojiEntry[] = gemoji.map((g) => ({
  emoji: g.emoji,
  shortcodes: g.names,
  name: g.description,
}));

const byShortcode = new Map<string, EmojiEntry>(
  EMOJI_SET.flatMap((e) => e.shortcodes.map((code) => [code, e] as const)),
);

/** The emoji of a short code, if the set has it. */
export function emojiFor(shortcode: string): EmojiEntry | undefined {
  return byShortcode.get(shortcode);
}
