/** The slash menu: "/" and a query list the blocks it can insert in place of what was typed. */
import type { Editor, Range } from "@tiptap/core";
import type { EditorState } from "@tiptap/pm/state";
import {
  AlertCircle,
  ChevronRight,
  Code,
  Heading1,
  Heading2,
  Heading3,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Quote,
  Sigma,
  Table,
  Type,
  type LucideIcon,
} from "lucide-react";
import { filterSlashItems, SLASH_ITEMS, type SlashEffect, type SlashItem } from "./slashItems";
import { suggestionMenu } from "./suggestionMenu";
import { insideFormulaOrCode } from "./contexts";

const ICONS: Record<SlashEffect["kind"], LucideIcon> = {
  paragraph: Type,
  heading: Heading1,
  bulletList: List,
  orderedList: ListOrdered,
  taskList: ListChecks,
  blockquote: Quote,
  codeCell: Code,
  mathBlock: Sigma,
  table: Table,
  alert: AlertCircle,
  details: ChevronRight,
  horizontalRule: Minus,
};

function iconOf(effect: SlashEffect): LucideIcon {
  if (effect.kind === "heading") return [Heading1, Heading2, Heading3][effect.level - 1];
  return ICONS[effect.kind];
}

/** Carries out an item's effect after removing the typed "/" and query. */
export function applySlashEffect(editor: Editor, range: Range, effect: SlashEffect, insertCodeCell?: () => void): void {
  const chain = editor.chain().focus().deleteRange(range);
  switch (effect.kind) {
    case "paragraph":
      return void chain.setParagraph().run();
    case "heading":
      return void chain.setHeading({ level: effect.level }).run();
    case "bulletList":
      return void chain.toggleBulletList().run();
    case "orderedList":
      return void chain.toggleOrderedList().run();
    case "taskList":
      return void chain.toggleTaskList().run();
    case "blockquote":
      return void chain.setBlockquote().run();
    case "codeCell":
      chain.run();
      return insertCodeCell?.();
    case "mathBlock": {
      chain.insertContent({ type: "mathBlockView", attrs: { src: "" } }).run();
      // The new block is selected, so its source editor opens at once.
      const { $from } = editor.state.selection;
      const before = $from.nodeBefore?.type.name === "mathBlockView" ? $from.pos - $from.nodeBefore.nodeSize : null;
      if (before !== null) editor.commands.setNodeSelection(before);
      return;
    }
    case "table":
      return void chain.insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run();
    case "alert":
      return void chain
        .insertContent({ type: "alert", attrs: { type: "note" }, content: [{ type: "paragraph" }] })
        .run();
    case "details":
      return void chain
        .insertContent({
          type: "details",
          content: [{ type: "detailsSummary" }, { type: "detailsContent", content: [{ type: "paragraph" }] }],
        })
        .run();
    case "horizontalRule":
      return void chain.setHorizontalRule().run();
  }
}

/**
 * The slash menu's editor extension. Without `insertCodeCell` (outside notebooks) the "Code Cell"
 * item is not listed: there are no code cells to insert.
 */
export function slashMenu(insertCodeCell?: () => void) {
  const items = insertCodeCell ? SLASH_ITEMS : SLASH_ITEMS.filter((i) => i.effect.kind !== "codeCell");
  return suggestionMenu<SlashItem>({
    name: "slashMenu",
    char: "/",
    items: (query) => filterSlashItems(query, items),
    choose: (editor, range, item) => applySlashEffect(editor, range, item.effect, insertCodeCell),
    allow: (state: EditorState) => !insideFormulaOrCode(state),
    view: {
      label: "Insert block",
      empty: "No results",
      group: (item) => item.group,
      row: (item) => {
        const Icon = iconOf(item.effect);
        return (
          <>
            <Icon className="size-4 shrink-0 opacity-70" />
            <span className="flex flex-col">
              <span>{item.title}</span>
              <span className="text-xs opacity-60">{item.description}</span>
            </span>
          </>
        );
      },
    },
  });
}
