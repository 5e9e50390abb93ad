/** Emoji suggestions: ":" and a query list emoji from the app's set; choosing one inserts it by its short code. */
import type { EmojiEntry } from "../../markdown/emojiSet";
import { suggestEmoji } from "./emojiSuggestions";
import { suggestionMenu } from "./suggestionMenu";
import { insideFormulaOrCode } from "./contexts";

export function emojiMenu() {
  return suggestionMenu<EmojiEntry>({
    name: "emojiMenu",
    char: ":",
    items: suggestEmoji,
    choose: (editor, range, item) =>
      editor
        .chain()
        .focus()
        .deleteRange(range)
        .insertContent({ type: "emoji", attrs: { name: item.shortcodes[0] } })
        .run(),
    allow: (state) => !insideFormulaOrCode(state),
    view: {
      label: "Emoji",
      empty: "No emojis found",
      row: (item) => (
        <>
          <span className="text-base">{item.emoji}</span>
          <span>:{item.shortcodes[0]}:</span>
        </>
      ),
    },
  });
}
