/**
 * The Markdown block set of the rich-text editor: every node and mark a Markdown document can
 * hold, with the typing shortcuts that create them and the handling of link clicks.
 */
import { Extension, InputRule, type AnyExtension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { Code } from "@tiptap/extension-code";
import { BulletList, OrderedList, TaskItem, TaskList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import { Subscript } from "@tiptap/extension-subscript";
import { Superscript } from "@tiptap/extension-superscript";
import { TextStyleKit } from "@tiptap/extension-text-style";
import { MathBlock, MathInline } from "./nodes/math";
import { Alert } from "./nodes/alert";
import { DefinitionDescription, DefinitionList, DefinitionTerm } from "./nodes/definitionList";
import { Details, DetailsContent, DetailsSummary } from "./nodes/details";
import { RawBlock, RawInline } from "./nodes/raw";
import { Emoji } from "./nodes/emoji";
import { BlockImage, InlineImage } from "./nodes/image";
import { EmbeddedVideo } from "./nodes/video";
import { HighlightedCodeBlock } from "./codeHighlight";
import { isAllowedLinkTarget } from "./tools/address";
import { slashMenu } from "./tools/slashMenu";
import { emojiMenu } from "./tools/emojiMenu";
import { FindHighlights } from "./find/highlights";
import { SelectionKeys } from "./tools/selectionKeys";
import { richTextWindowKeys } from "../services/windowKeys";
import { CaretBlocks } from "./caretBlocks";
import { OwnSelection } from "./ownSelection";
import { BlockGroups } from "./blockGroups";
import { Placeholder } from "./placeholder";

export type MarkdownExtensionOptions = {
  /** The path of the document (Markdown file or notebook) that relative images and links are resolved against. */
  documentPath: () => string | null;
  /** Called for a click on a link whose target does not begin with "#". */
  onLinkClick?: (href: string) => void;
  /** Highlights fenced code with the common language set: Markdown files want it, notebooks never. */
  highlightCode?: boolean;
  /** Inserts a code cell after the current one; given in notebooks, where the slash menu offers "Code Cell". */
  insertCodeCell?: () => void;
  /** Escape in a math block's source; in notebooks, selects the enclosing cell. */
  onMathEscape?: () => void;
  /** Holds the top-level blocks in groups (blockGroups.ts): a long document's tab wants it. */
  groupBlocks?: boolean;
};

/**
 * Inline code combines with every other mark, as Markdown allows ("**`x`**", "[`x`](url)"); the
 * component's own code mark excludes all others, and a document holding both could not be built.
 */
const CombinableCode = Code.extend({ excludes: "code" });

/** Whether a list is written without blank lines between its items; kept as read. */
const TIGHT_ATTRIBUTE = { tight: { default: true, parseHTML: () => true, renderHTML: () => ({}) } };

const withTight = <T extends AnyExtension>(extension: T) =>
  (extension as unknown as { extend: (c: object) => T }).extend({
    addAttributes(this: { parent?: () => Record<string, unknown> }) {
      return { ...this.parent?.(), ...TIGHT_ATTRIBUTE };
    },
  });

/**
 * Task lists as a Markdown page draws them (a list item holding a checkbox, as GitHub renders
 * them), pasted from a browser, stay task lists with their boxes ticked as they were.
 */
const BOX = ':scope > input[type="checkbox"]';
const isRenderedTaskList = (el: HTMLElement) =>
  el.children.length > 0 && [...el.children].every((li) => li.tagName === "LI" && li.querySelector(BOX));
/** A parse rule's answer: null takes the element, false leaves it to other rules. */
const takenIf = (yes: boolean) => (yes ? null : false);

const PastedTaskList = TaskList.extend({
  parseHTML() {
    return [...(this.parent?.() ?? []), { tag: "ul", priority: 52, getAttrs: (el) => takenIf(isRenderedTaskList(el)) }];
  },
});

const PastedTaskItem = TaskItem.extend({
  addAttributes() {
    const parent = (this.parent?.() ?? {}) as Record<string, object>;
    return {
      ...parent,
      checked: {
        ...parent.checked,
        parseHTML: (el: HTMLElement) =>
          ["", "true"].includes(el.getAttribute("data-checked") ?? "false") ||
          Boolean(el.querySelector<HTMLInputElement>(BOX)?.hasAttribute("checked")),
      },
    };
  },
  parseHTML() {
    const inRenderedList = (el: HTMLElement) =>
      takenIf(el.parentElement?.tagName === "UL" && isRenderedTaskList(el.parentElement));
    return [...(this.parent?.() ?? []), { tag: "li", priority: 52, getAttrs: inRenderedList }];
  },
});

const CellColour = {
  addAttributes(this: { parent?: () => Record<string, unknown> }) {
    return {
      ...this.parent?.(),
      backgroundColor: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-bg-color"),
        renderHTML: (attrs: Record<string, unknown>) =>
          attrs.backgroundColor
            ? { "data-bg-color": attrs.backgroundColor, style: `background-color: ${attrs.backgroundColor}` }
            : {},
      },
    };
  },
};

/** "[text](href)" typed in text becomes the text carrying a link to href. */
const LinkShortcut = Extension.create({
  name: "linkShortcut",
  addInputRules() {
    return [
      new InputRule({
        find: /(?:^|[^!\\])(\[([^\]]+)\]\(([^)\s]+)\))$/,
        handler: ({ state, range, match }) => {
          const link = state.schema.marks.link;
          if (!link || !match[2] || !match[3]) return null;
          const from = range.from + (match[0].length - match[1].length);
          state.tr.replaceWith(from, range.to, state.schema.text(match[2], [link.create({ href: match[3] })]));
          state.tr.removeStoredMark(link);
        },
      }),
    ];
  },
});

/** The window's keys that an editing extension binds too: ahead of every extension, the editor gives them up. */
const WindowKeys = Extension.create({
  name: "windowKeys",
  priority: 1000,
  addKeyboardShortcuts: () => richTextWindowKeys,
});

/** Link clicks go to the host instead of navigating the page. */
function linkClicks(onLinkClick?: (href: string) => void) {
  return Extension.create({
    name: "linkClicks",
    addProseMirrorPlugins() {
      return [
        new Plugin({
          key: new PluginKey("linkClicks"),
          props: {
            handleDOMEvents: {
              click: (view, event) => {
                const anchor = (event.target as HTMLElement | null)?.closest?.("a[href]");
                if (!anchor) return false;
                event.preventDefault();
                // The target as the document holds it: a refused one is drawn without its address.
                const at = view.posAtDOM(anchor, 0);
                const mark = view.state.doc
                  .resolve(Math.min(at + 1, view.state.doc.content.size))
                  .marks()
                  .find((m) => m.type.name === "link");
                const href = String(mark?.attrs.href ?? anchor.getAttribute("href") ?? "");
                if (href !== "" && !href.startsWith("#")) onLinkClick?.(href);
                return true;
              },
            },
          },
        }),
      ];
    },
  });
}

/** The editor's extensions for Markdown content. */
export function markdownExtensions(options: MarkdownExtensionOptions): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      link: {
        openOnClick: false,
        autolink: false,
        linkOnPaste: true,
        enableClickSelection: false,
        HTMLAttributes: { target: null, rel: null },
        isAllowedUri: (url) => isAllowedLinkTarget(url),
      },
      bulletList: false,
      orderedList: false,
      code: false,
      codeBlock: options.highlightCode ? false : undefined,
      document: options.groupBlocks ? false : undefined,
      trailingNode: options.groupBlocks ? false : undefined,
    }),
    ...(options.groupBlocks ? BlockGroups : []),
    ...(options.highlightCode ? [HighlightedCodeBlock] : []),
    CombinableCode,
    withTight(BulletList),
    withTight(OrderedList),
    withTight(PastedTaskList),
    PastedTaskItem.configure({ nested: true }),
    Table.configure({ resizable: true }),
    TableRow,
    TableHeader.extend(CellColour),
    TableCell.extend(CellColour),
    Subscript,
    Superscript,
    // Colours, fonts, sizes and line heights of pasted HTML are kept while editing; Markdown has no
    // form for them, so the file keeps their text.
    TextStyleKit,
    MathInline,
    MathBlock.configure({ onEscape: () => options.onMathEscape?.() }),
    Alert,
    DefinitionList,
    DefinitionTerm,
    DefinitionDescription,
    Details,
    DetailsSummary,
    DetailsContent,
    RawBlock.configure({ documentPath: options.documentPath }),
    RawInline.configure({ documentPath: options.documentPath }),
    Emoji,
    EmbeddedVideo,
    BlockImage.configure({ documentPath: options.documentPath }),
    InlineImage.configure({ documentPath: options.documentPath }),
    LinkShortcut,
    WindowKeys,
    linkClicks(options.onLinkClick),
    slashMenu(options.insertCodeCell),
    emojiMenu(),
    FindHighlights,
    SelectionKeys,
    CaretBlocks,
    OwnSelection,
    Placeholder.configure({
      placeholder: (node) => (node.type.name === "detailsSummary" ? "Summary" : "Type something"),
    }),
  ];
}
