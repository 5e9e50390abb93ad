/** The emoji suggestions that a query typed after ":" lists. */
import { emojiFor, EMOJI_SET, type EmojiEntry } from "../../markdown/emojiSet";

/** The emoji listed for a bare ":", most popular first. */
export const POPULAR_EMOJI = [
  "+1",
  "heart",
  "joy",
  "fire",
  "heart_eyes",
  "smile",
  "rofl",
  "pray",
  "blush",
  "smirk",
  "thinking",
  "tada",
  "100",
  "rocket",
  "eyes",
  "clap",
  "wave",
  "sparkles",
  "ok_hand",
  "sob",
  "sweat_smile",
  "star",
  "muscle",
  "raised_hands",
] as const;

export const MAX_EMOJI_SUGGESTIONS = 12;

const POPULAR_RANK = new Map<EmojiEntry, number>();
POPULAR_EMOJI.forEach((code, rank) => {
  const entry = emojiFor(code);
  if (entry && !POPULAR_RANK.has(entry)) POPULAR_RANK.set(entry, rank);
});

/**
 * The suggestions for the text typed after ":". An empty query lists the popular emoji; otherwise
 * the emoji whose short code or name holds the lower-cased query, an exact short code first, then a
 * short code beginning with it, then a name beginning with it, then the rest; ties by popularity,
 * then by the length of the first short code.
 */
export function suggestEmoji(query: string): EmojiEntry[] {
  if (query === "") {
    return POPULAR_EMOJI.map((code) => emojiFor(code))
      .filter((e): e is EmojiEntry => e !== undefined)
      .slice(0, MAX_EMOJI_SUGGESTIONS);
  }
  const q = query.toLowerCase();
  const tier = (e: EmojiEntry) =>
    e.shortcodes.includes(q)
      ? 0
      : e.shortcodes.some((c) => c.startsWith(q))
        ? 1
        : e.name.toLowerCase().startsWith(q)
          ? 2
          : 3;
  const rank = (e: EmojiEntry) => POPULAR_RANK.get(e) ?? POPULAR_EMOJI.length;
  return EMOJI_SET.filter((e) => e.shortcodes.some((c) => c.includes(q)) || e.name.toLowerCase().includes(q))
    .map((e) => ({ e, tier: tier(e), rank: rank(e), length: e.shortcodes[0].length }))
    .sort((a, b) => a.tier - b.tier || a.rank - b.rank || a.length - b.length)
    .slice(0, MAX_EMOJI_SUGGESTIONS)
    .map((x) => x.e);
}
