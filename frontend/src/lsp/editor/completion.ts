/**
 * Completion from the server through the editor's completion facility: when to ask, what to ask,
 * and the server's items as the editor's options.
 */
import { snippet, type Completion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import type { EditorState } from "@codemirror/state";
import { ResponseError } from "../client";
import type { Range } from "../projection";
import { bindingOf, serverPosition } from "./binding";
import { documentationDom, documentationHtml, type MarkupContent } from "./documentation";

type TextEdit = { range: Range; newText: string };
type InsertReplaceEdit = { insert: Range; replace: Range; newText: string };

export type CompletionItem = {
  label: string;
  kind?: number;
  detail?: string;
  documentation?: string | MarkupContent;
  sortText?: string;
  insertText?: string;
  insertTextFormat?: number;
  textEdit?: TextEdit | InsertReplaceEdit;
  textEditText?: string;
  commitCharacters?: string[];
};

export type CompletionList = {
  isIncomplete?: boolean;
  itemDefaults?: {
    commitCharacters?: string[];
    editRange?: Range | { insert: Range; replace: Range };
    insertTextFormat?: number;
  };
  items: CompletionItem[];
};

const KIND_TYPES: Record<number, string> = {
  1: "text",
  2: "method",
  3: "function",
  4: "class",
  5: "property",
  6: "variable",
  7: "class",
  8: "interface",
  9: "namespace",
  10: "property",
  11: "keyword",
  12: "constant",
  13: "constant",
  14: "keyword",
  16: "constant",
  20: "constant",
  21: "constant",
  22: "class",
  25: "type",
};

/** The editor's completion type of a server item kind; undefined for kinds without one. */
export function completionType(kind: number | undefined): string | undefined {
  return kind === undefined ? undefined : KIND_TYPES[kind];
}

export type CompletionTrigger = { triggerKind: 1 } | { triggerKind: 2; triggerCharacter: string };

/**
 * Whether and how to ask: a server trigger character asks with kind 2 and that character; a
 * letter or "_" (or the explicit key) asks with kind 1, as the protocol means it; anything else
 * asks nothing.
 */
export function completionTrigger(
  before: string,
  triggerCharacters: readonly string[],
  explicit: boolean,
): CompletionTrigger | null {
  if (before && triggerCharacters.includes(before)) return { triggerKind: 2, triggerCharacter: before };
  if (explicit || /^[\p{L}_]$/u.test(before)) return { triggerKind: 1 };
  return null;
}

function insertTextOf(item: CompletionItem): string {
  return item.textEdit?.newText ?? item.textEditText ?? item.insertText ?? item.label;
}

/**
 * The pattern under which a complete list stays valid as the user types: the distinct runs of
 * non-word characters that begin a sample of the insert texts, optionally, then word characters.
 */
export function validForPattern(items: readonly CompletionItem[]): RegExp {
  const step = Math.max(1, Math.ceil(items.length / 50));
  const leads = new Set<string>();
  for (let i = 0; i < items.length; i += step) {
    const lead = /^\W+/.exec(insertTextOf(items[i]))?.[0];
    if (lead) leads.add(lead);
  }
  if (leads.size === 0) return /^\w*$/;
  const alternatives = [...leads].map((l) => l.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|");
  return new RegExp(`^(?:${alternatives})?\\w*$`);
}

const sameList = (a: readonly string[] | undefined, b: readonly string[] | undefined) =>
  a?.length === b?.length && (a ?? []).every((x, i) => x === b![i]);

/** The server's items as options, in the server's sort order, most likely first. */
export function completionOptions(list: CompletionList, language?: string): Completion[] {
  const sorted = [...list.items].sort((a, b) => (a.sortText ?? a.label).localeCompare(b.sortText ?? b.label));
  return sorted.map((item, i) => {
    const text = insertTextOf(item);
    const isSnippet = (item.insertTextFormat ?? list.itemDefaults?.insertTextFormat) === 2;
    const option: Completion = { label: isSnippet ? item.label : text, boost: 99 - i };
    if (isSnippet) {
      option.apply = snippet(text.replace(/\$(\d+)/g, "$${$1}"));
    } else if (text !== item.label) {
      option.displayLabel = item.label;
    }
    const type = completionType(item.kind);
    if (type) option.type = type;
    if (item.detail) option.detail = item.detail;
    if (item.commitCharacters && !sameList(item.commitCharacters, list.itemDefaults?.commitCharacters))
      option.commitCharacters = item.commitCharacters;
    if (item.documentation) {
      const html = documentationHtml(item.documentation, language);
      if (html) option.info = () => documentationDom(html, "cm-lsp-documentation");
    }
    return option;
  });
}

/** The range the options replace, on the cursor's line. */
function replacedRange(
  list: CompletionList,
  state: EditorState,
  pos: number,
  serverLine: number,
): { from: number; to: number } {
  const line = state.doc.lineAt(pos);
  const defaults = list.itemDefaults?.editRange;
  const first = list.items[0]?.textEdit;
  const range: Range | undefined = defaults
    ? "insert" in defaults
      ? defaults.insert
      : defaults
    : first
      ? "insert" in first
        ? first.insert
        : first.range
      : undefined;
  if (range && range.start.line === serverLine && range.end.line === serverLine) {
    const at = (c: number) => line.from + Math.min(Math.max(c, 0), line.length);
    return { from: at(range.start.character), to: Math.max(at(range.end.character), pos) };
  }
  const word = state.wordAt(pos);
  if (word && word.to === pos) return { from: word.from, to: pos };
  return { from: pos, to: pos };
}

/** The editor's completion source for an editor bound to a server. */
export async function lspCompletionSource(context: CompletionContext): Promise<CompletionResult | null> {
  const b = bindingOf(context.state);
  const provider = b?.client.serverCapabilities?.completionProvider as { triggerCharacters?: string[] } | undefined;
  if (!b || !provider) return null;
  const before = context.state.sliceDoc(context.pos - 1, context.pos);
  const trigger = completionTrigger(before, provider.triggerCharacters ?? [], context.explicit);
  if (!trigger) return null;
  const at = serverPosition(context.state, context.pos);
  if (!at) return null;
  const params = { textDocument: { uri: at.uri }, position: at.position, context: trigger };
  context.addEventListener("abort", () => b.client.cancelRequest(params));
  let answer: CompletionItem[] | CompletionList | null;
  try {
    answer = await b.client.request("textDocument/completion", params);
  } catch (error) {
    if (error instanceof ResponseError && error.code === -32800) return null;
    throw error;
  }
  if (context.aborted || !answer) return null;
  const list: CompletionList = Array.isArray(answer) ? { items: answer } : answer;
  if (list.items.length === 0) return null;
  const { from, to } = replacedRange(list, context.state, context.pos, at.position.line);
  const result: CompletionResult = { from, to, options: completionOptions(list, b.language) };
  if (list.itemDefaults?.commitCharacters) result.commitCharacters = list.itemDefaults.commitCharacters;
  // An incomplete list is asked again as the user types; only a complete one is filtered here.
  if (!list.isIncomplete) result.validFor = validForPattern(list.items);
  return result;
}
