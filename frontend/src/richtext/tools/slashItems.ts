/** The blocks the slash menu inserts, and which of them a query lists. */

export type SlashGroup = "Blocks" | "Lists" | "Advanced";

export const SLASH_GROUPS: readonly SlashGroup[] = ["Blocks", "Lists", "Advanced"];

/** What an item does once the typed "/" and query are gone; carried out by the menu's owner. */
export type SlashEffect =
  | { kind: "paragraph" }
  | { kind: "heading"; level: 1 | 2 | 3 }
  | { kind: "bulletList" }
  | { kind: "orderedList" }
  | { kind: "taskList" }
  | { kind: "blockquote" }
  | { kind: "codeCell" }
  | { kind: "mathBlock" }
  | { kind: "table" }
  | { kind: "alert" }
  | { kind: "details" }
  | { kind: "horizontalRule" };

export type SlashItem = {
  title: string;
  description: string;
  group: SlashGroup;
  keywords: readonly string[];
  effect: SlashEffect;
};

export const SLASH_ITEMS: readonly SlashItem[] = [
  {
    title: "Text",
    description: "Plain paragraph",
    group: "Blocks",
    keywords: ["text", "paragraph", "p"],
    effect: { kind: "paragraph" },
  },
  {
    title: "Heading 1",
    description: "Large section heading",
    group: "Blocks",
    keywords: ["h1", "heading", "title"],
    effect: { kind: "heading", level: 1 },
  },
  {
    title: "Heading 2",
    description: "Medium section heading",
    group: "Blocks",
    keywords: ["h2", "heading", "subtitle"],
    effect: { kind: "heading", level: 2 },
  },
  {
    title: "Heading 3",
    description: "Small section heading",
    group: "Blocks",
    keywords: ["h3", "heading"],
    effect: { kind: "heading", level: 3 },
  },
  {
    title: "Bullet List",
    description: "Unordered list of items",
    group: "Lists",
    keywords: ["bullet", "list", "ul", "unordered"],
    effect: { kind: "bulletList" },
  },
  {
    title: "Numbered List",
    description: "Ordered list of items",
    group: "Lists",
    keywords: ["numbered", "ordered", "ol", "list"],
    effect: { kind: "orderedList" },
  },
  {
    title: "Task List",
    description: "Checklist with checkboxes",
    group: "Lists",
    keywords: ["task", "todo", "check", "checkbox"],
    effect: { kind: "taskList" },
  },
  {
    title: "Blockquote",
    description: "Highlighted quoted text",
    group: "Advanced",
    keywords: ["quote", "blockquote"],
    effect: { kind: "blockquote" },
  },
  {
    title: "Code Cell",
    description: "Executable Python code block",
    group: "Advanced",
    keywords: ["code", "python", "cell", "execute"],
    effect: { kind: "codeCell" },
  },
  {
    title: "Math Block",
    description: "LaTeX display equation",
    group: "Advanced",
    keywords: ["math", "latex", "equation", "formula"],
    effect: { kind: "mathBlock" },
  },
  {
    title: "Table",
    description: "3×3 table grid",
    group: "Advanced",
    keywords: ["table", "grid", "spreadsheet"],
    effect: { kind: "table" },
  },
  {
    title: "Alert",
    description: "Callout: note, tip, warning…",
    group: "Advanced",
    keywords: ["alert", "callout", "note", "tip", "important", "warning", "caution", "admonition"],
    effect: { kind: "alert" },
  },
  {
    title: "Collapsible",
    description: "Expandable details section",
    group: "Advanced",
    keywords: ["collapsible", "details", "summary", "toggle", "accordion"],
    effect: { kind: "details" },
  },
  {
    title: "Divider",
    description: "Horizontal separator line",
    group: "Advanced",
    keywords: ["divider", "separator", "hr", "horizontal"],
    effect: { kind: "horizontalRule" },
  },
];

/**
 * The items a query lists, in group order: all for an empty query, else those whose title or one of
 * whose keywords holds the lower-cased query.
 */
export function filterSlashItems(query: string, items: readonly SlashItem[] = SLASH_ITEMS): SlashItem[] {
  const q = query.toLowerCase();
  const hits =
    q === ""
      ? [...items]
      : items.filter((i) => i.title.toLowerCase().includes(q) || i.keywords.some((k) => k.includes(q)));
  return SLASH_GROUPS.flatMap((g) => hits.filter((i) => i.group === g));
}
