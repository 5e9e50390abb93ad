/**
 * A notebook as one virtual document: its code cells joined with one empty line between them, IPython
 * syntax projected line by line to plain Python, and positions mapped between cells and that document.
 * Positions count UTF-16 code units, as the protocol's and the editor's do.
 */

export type Position = { line: number; character: number };
export type Range = { start: Position; end: Position };

export type ProjectedLine = { raw: string; transformed: string; synthetic: boolean };

export type CellSource = { uri: string; languageId: string; text: string };

export type VirtualCell = CellSource & { startLine: number; lines: ProjectedLine[] };

export type VirtualDocument = { uri: string; languageId: string; value: string; version: number; cells: VirtualCell[] };

const CELL_MAGIC = /^%%([A-Za-z_][\w.-]*)(.*)$/;
const ASSIGN_SHELL = /^([\w.[\]'"]+)\s*=\s*!(.*)$/;
const SHELL = /^!(.*)$/;
const HELP_BEFORE = /^(\?\??)([A-Za-z_][\w.]*)\s*$/;
const HELP_AFTER = /^([A-Za-z_][\w.]*)(\?\??)\s*$/;
const LINE_MAGIC = /^%([A-Za-z_]\w*)(.*)$/;

const call = (fn: string, args: string[]) => `get_ipython().${fn}(${args.map((a) => JSON.stringify(a)).join(", ")})`;

/** The Python a line of IPython stands for, or null when the line is plain Python already. */
function projectLine(body: string): string | null {
  let m = ASSIGN_SHELL.exec(body);
  if (m) return `${m[1].trim()} = ${call("getoutput", [m[2]])}`;
  if ((m = SHELL.exec(body))) return call("system", [m[1]]);
  if ((m = HELP_BEFORE.exec(body))) return call("run_line_magic", [m[1] === "??" ? "pinfo2" : "pinfo", m[2]]);
  if ((m = HELP_AFTER.exec(body))) return call("run_line_magic", [m[2] === "??" ? "pinfo2" : "pinfo", m[1]]);
  if ((m = LINE_MAGIC.exec(body))) return call("run_line_magic", [m[1], m[2].trimStart()]);
  return null;
}

/** A cell's lines, projected when the cell is Python. */
export function projectCell(text: string, languageId: string): ProjectedLine[] {
  const raws = text.split("\n");
  if (languageId !== "python") return raws.map((raw) => ({ raw, transformed: raw, synthetic: false }));
  const indentOf = (raw: string) => /^[ \t]*/.exec(raw)![0];
  const first = raws[0];
  const magic = CELL_MAGIC.exec(first.slice(indentOf(first).length));
  if (magic) {
    return raws.map((raw, i) => {
      if (i === 0)
        return {
          raw,
          transformed: indentOf(raw) + call("run_cell_magic", [magic[1], magic[2].trimStart(), ""]),
          synthetic: true,
        };
      return raw === ""
        ? { raw, transformed: "", synthetic: false }
        : { raw, transformed: "# zarvo: cell magic body", synthetic: true };
    });
  }
  return raws.map((raw) => {
    const indent = indentOf(raw);
    const projected = projectLine(raw.slice(indent.length));
    return projected === null
      ? { raw, transformed: raw, synthetic: false }
      : { raw, transformed: indent + projected, synthetic: true };
  });
}

/** Joins the cells; the version goes up from `previous` only when the joined text changed. */
export function buildVirtualDocument(
  uri: string,
  languageId: string,
  sources: readonly CellSource[],
  previous: VirtualDocument | null,
): VirtualDocument {
  // Typing changes one cell: the others keep their projected lines.
  const before = new Map(previous?.cells.map((c) => [c.uri, c]));
  let startLine = 0;
  const cells = sources.map((s) => {
    const old = before.get(s.uri);
    const lines = old && old.text === s.text ? old.lines : projectCell(s.text, languageId);
    const cell = { ...s, startLine, lines };
    startLine += lines.length + 1;
    return cell;
  });
  const value = cells.map((c) => c.lines.map((l) => l.transformed).join("\n")).join("\n\n");
  const version = previous === null ? 0 : previous.value === value ? previous.version : previous.version + 1;
  return { uri, languageId, value, version, cells };
}

/** A cell position in the virtual document; null on a synthetic line or outside the cell. */
export function toVirtual(doc: VirtualDocument, cellUri: string, pos: Position): Position | null {
  const cell = doc.cells.find((c) => c.uri === cellUri);
  const line = cell?.lines[pos.line];
  if (!cell || !line || line.synthetic) return null;
  return { line: cell.startLine + pos.line, character: clamp(pos.character, line.transformed.length) };
}

/** A virtual-document position in its cell; null between cells and on synthetic lines. */
export function fromVirtual(doc: VirtualDocument, pos: Position): { uri: string; position: Position } | null {
  for (const cell of doc.cells) {
    const at = pos.line - cell.startLine;
    if (at < 0 || at >= cell.lines.length) continue;
    const line = cell.lines[at];
    if (line.synthetic) return null;
    return { uri: cell.uri, position: { line: at, character: clamp(pos.character, line.raw.length) } };
  }
  return null;
}

/** A virtual-document range in one cell; null when an end does not map or the ends lie in two cells. */
export function rangeFromVirtual(doc: VirtualDocument, range: Range): { uri: string; range: Range } | null {
  const start = fromVirtual(doc, range.start);
  const end = fromVirtual(doc, range.end);
  if (!start || !end || start.uri !== end.uri) return null;
  return { uri: start.uri, range: { start: start.position, end: end.position } };
}

function clamp(n: number, max: number): number {
  return Math.max(0, Math.min(n, max));
}
