/** `emoji`: a named emoji of the app's emoji set, written ":name:"; typed emoticons become one. */
import { InputRule, Node } from "@tiptap/core";
import { emojiFor } from "../../markdown/emojiSet";

const EMOTICONS: Array<[RegExp, string]> = [
  [/(?:^|\s)(:-?\))$/, "smiley"],
  [/(?:^|\s)(;-?\))$/, "wink"],
  [/(?:^|\s)(:-?\()$/, "disappointed"],
  [/(?:^|\s)(:-?D)$/, "smile"],
  [/(?:^|\s)(:-?P)$/, "stuck_out_tongue"],
  [/(?:^|\s)(:-?O)$/, "open_mouth"],
  [/(?:^|\s)(:-?\|)$/, "neutral_face"],
  [/(?:^|\s)(<3)$/, "heart"],
];

export const Emoji = Node.create({
  name: "emoji",
  group: "inline",
  inline: true,
  atom: true,
  addAttributes: () => ({ name: { default: "" } }),
  parseHTML: () => [
    { tag: "span[data-emoji]", getAttrs: (el) => ({ name: (el as HTMLElement).getAttribute("data-emoji") }) },
  ],
  renderHTML: ({ node }) => [
    "span",
    { "data-emoji": node.attrs.name, title: `:${node.attrs.name}:` },
    emojiFor(node.attrs.name)?.emoji ?? `:${node.attrs.name}:`,
  ],
  addInputRules() {
    return EMOTICONS.map(
      ([find, name]) =>
        new InputRule({
          find,
          handler: ({ state, range, match }) => {
            const from = range.from + (match[0].length - match[1].length);
            state.tr.replaceWith(from, range.to, this.type.create({ name }));
          },
        }),
    );
  },
});
