/**
 * Find references: the server's locations, resolved to open editors or read from their files, in
 * a list below the editor grouped by file; keys move through it and open an entry.
 */
import { StateEffect, StateField } from "@codemirror/state";
import { EditorView, showPanel, type Panel } from "@codemirror/view";
import { fs } from "../../plugins";
import type { ClientWorkspace } from "../clientWorkspace";
import { pathOfUri } from "../uri";
import { bindingOf, serverPosition } from "./binding";
import { showError } from "./messages";
import { reveal, stillAsking, type Location } from "./navigation";

export type Reference = { uri: string; line: number; from: number; to: number; text: string; location: Location };

/** The list shown, and whether it takes the focus as it opens. */
type Shown = { refs: Reference[]; focus: boolean };

const shownReferences = StateEffect.define<Shown | null>();

const referencesField = StateField.define<Shown | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(shownReferences)) return e.value;
    return value;
  },
  provide: (f) => showPanel.from(f, (shown) => (shown ? (view) => referencesPanel(view, shown) : null)),
});

/** Each location with its line's text, from an open editor or the file; unresolvable ones are left out. */
export async function resolveReferences(
  workspace: ClientWorkspace,
  locations: readonly Location[],
  read: (path: string) => Promise<string> = fs.readTextFile,
): Promise<Reference[]> {
  const files = new Map<string, Promise<string[] | null>>();
  const out: Array<Reference | null> = await Promise.all(
    locations.map(async (location) => {
      const mapped = workspace.toEditor(location.uri, location.range);
      const view = mapped ? workspace.documents.get(mapped.uri)?.view : null;
      let lineText: string | undefined;
      let range = location.range;
      let uri = location.uri;
      if (mapped && view) {
        uri = mapped.uri;
        range = mapped.range;
        const n = range.start.line + 1;
        lineText = n <= view.state.doc.lines ? view.state.doc.line(n).text : undefined;
      } else {
        const path = pathOfUri(location.uri);
        if (!path || workspace.projections.has(location.uri)) return null;
        if (!files.has(path))
          files.set(
            path,
            read(path).then(
              (t) => t.split(/\r?\n/),
              () => null,
            ),
          );
        lineText = (await files.get(path))?.[range.start.line];
      }
      if (lineText === undefined) return null;
      const from = Math.min(range.start.character, lineText.length);
      const to =
        range.end.line === range.start.line
          ? Math.min(Math.max(range.end.character, from), lineText.length)
          : lineText.length;
      return { uri, line: range.start.line, from, to, text: lineText, location };
    }),
  );
  return out.filter((r): r is Reference => r !== null);
}

/** The URIs without the prefix common to all of them, up to its last "/". */
export function shortNames(uris: readonly string[]): Map<string, string> {
  let prefix = uris[0] ?? "";
  for (const u of uris) while (!u.startsWith(prefix)) prefix = prefix.slice(0, -1);
  const cut = prefix.lastIndexOf("/") + 1;
  return new Map(uris.map((u) => [u, u.slice(cut)]));
}

/** A line of the list: the line number and ": " in five characters, up to 50 before the match, the match, up to 100 in all. */
export function referenceLine(ref: Reference): { number: string; before: string; match: string; after: string } {
  const before = ref.text.slice(Math.max(0, ref.from - 50), ref.from);
  const match = ref.text.slice(ref.from, ref.to);
  const rest = Math.max(0, 100 - before.length - match.length);
  return { number: `${ref.line + 1}: `.padStart(5), before, match, after: ref.text.slice(ref.to, ref.to + rest) };
}

function referencesPanel(view: EditorView, { refs, focus }: Shown): Panel {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-references";
  const header = document.createElement("div");
  header.className = "cm-lsp-references-header";
  const title = document.createElement("span");
  title.textContent = `References (${refs.length})`;
  const close = document.createElement("button");
  close.textContent = "×";
  close.title = "Close";
  close.onclick = () => closeReferences(view);
  header.append(title, close);
  const list = document.createElement("ul");
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-label", "Reference list");
  list.tabIndex = 0;
  const names = shortNames([...new Set(refs.map((r) => r.location.uri))]);
  const options: HTMLElement[] = [];
  let selected = 0;
  const select = (i: number) => {
    options[selected]?.setAttribute("aria-selected", "false");
    selected = (i + options.length) % options.length;
    options[selected].setAttribute("aria-selected", "true");
    options[selected].scrollIntoView?.({ block: "nearest" });
  };
  const open = (i: number) => {
    const ref = refs[i];
    closeReferences(view);
    reveal(bindingOf(view.state)!.workspace, ref.location);
  };
  let group = "";
  refs.forEach((ref, i) => {
    if (ref.location.uri !== group) {
      group = ref.location.uri;
      const g = document.createElement("li");
      g.className = "cm-lsp-references-file";
      g.textContent = names.get(group) ?? group;
      list.append(g);
    }
    const item = document.createElement("li");
    item.setAttribute("role", "option");
    item.setAttribute("aria-selected", "false");
    const parts = referenceLine(ref);
    const number = document.createElement("span");
    number.className = "cm-lsp-references-line";
    number.textContent = parts.number;
    const match = document.createElement("b");
    match.textContent = parts.match;
    item.append(number, parts.before, match, parts.after);
    item.onclick = () => open(i);
    options.push(item);
    list.append(item);
  });
  select(0);
  list.addEventListener("keydown", (e) => {
    const moves: Record<string, () => void> = {
      ArrowUp: () => select(selected - 1),
      PageUp: () => select(selected - 1),
      ArrowDown: () => select(selected + 1),
      PageDown: () => select(selected + 1),
      Home: () => select(0),
      End: () => select(options.length - 1),
      Enter: () => open(selected),
      Escape: () => (closeReferences(view), view.focus()),
    };
    const move = moves[e.key];
    if (!move) return;
    e.preventDefault();
    move();
  });
  dom.append(header, list);
  return { dom, top: false, mount: () => focus && list.focus() };
}

export function closeReferences(view: EditorView): boolean {
  if (!view.state.field(referencesField, false)) return false;
  view.dispatch({ effects: shownReferences.of(null) });
  return true;
}

export function findReferences(view: EditorView): boolean {
  const b = bindingOf(view.state);
  if (!b || b.client.hasCapability("referencesProvider") === false) return false;
  const asked = view.state;
  const at = serverPosition(asked, asked.selection.main.head);
  if (!at) return true;
  b.client
    .request<Location[] | null>("textDocument/references", {
      textDocument: { uri: at.uri },
      position: at.position,
      context: { includeDeclaration: true },
    })
    .then((locations) => resolveReferences(b.workspace, locations ?? []))
    .then(
      (refs) => {
        if (refs.length === 0 || !view.dom.isConnected) return;
        view.dispatch({ effects: shownReferences.of({ refs, focus: stillAsking(view, asked) }) });
      },
      (error) => showError(view, "Finding references failed", error),
    );
  return true;
}

export const referencesExtension = [
  referencesField,
  EditorView.baseTheme({
    ".cm-lsp-references": { maxHeight: "180px", display: "flex", flexDirection: "column", fontSize: "12px" },
    ".cm-lsp-references-header": { display: "flex", justifyContent: "space-between", padding: "2px 8px" },
    ".cm-lsp-references ul": {
      overflow: "auto",
      margin: 0,
      padding: 0,
      listStyle: "none",
      fontFamily: "monospace",
      outline: "none",
    },
    ".cm-lsp-references li[role=option]": { whiteSpace: "pre", cursor: "pointer", padding: "0 8px" },
    ".cm-lsp-references li[aria-selected=true]": { background: "rgba(59,130,246,0.2)" },
    ".cm-lsp-references-file": { fontWeight: "bold", padding: "2px 8px" },
  }),
];
