/**
 * A notebook as one virtual document: its code cells joined with one empty line between them, IPython
 * syntax projected line by line to plain Python, and positions mapped between cells and that document.
 * Positions count UTF-16 code units, as the protocol's and the editor's do.
 */

export type Position = { line: number; character: number };
export type Range = { start: Position; end: Position };

export type ProjectedLine = { raw: string; transformed: string; synthetic: boolean };

export type CellSource = { uri: string; languageId: string; text: string };

/** A cell in the virtual document: its projected lines and their text joined, kept while the cell's text stays. */
export type VirtualCell = CellSource & { startLine: number; lines: ProjectedLine[]; projected: string };

export type VirtualDocument = {
  uri: string;
  languageId: string;
  value: string;
  version: number;
  cells: VirtualCell[];
  /** Each cell's place in `cells`, by URI. */
  index: ReadonlyMap<string, number>;
};

const CELL_MAGIC = /^%%([A-Za-z_][\w.-]*)(.*)$/;
const ASSIGN_SHELL = /^([\w.[\]'"]+)\s*=\s*!(.*)$/;
const SHELL = /^!(.*)$/;
const HELP_BEFORE = /^(\?\??)([A-Za-z_][\w.]*)\s*$/;
const HELP_AFTER = /^([A-Za-z_][\w.]*)(\?\??)\s*$/;
const LINE_MAGIC = /^%([A-Za-z_]\w*)(.*)$/;

const indentOf = (raw: string) => /^[ \t]*/.exec(raw)![0];
/** The cell magic a cell's first line opens, if any. */
const cellMagic = (first: string) => CELL_MAGIC.exec(first.slice(indentOf(first).length));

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

/**
 * A cell's lines, projected when the cell is Python. Lines of `previous` (the same cell's projection
 * before an edit) are taken over where the text around the edit did not change.
 */
export function projectCell(text: string, languageId: string, previous?: readonly ProjectedLine[]): ProjectedLine[] {
  const raws = text.split("\n");
  if (languageId !== "python") return raws.map((raw) => ({ raw, transformed: raw, synthetic: false }));
  const magic = cellMagic(raws[0]);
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
  // A line's projection depends on that line alone once the first line is no cell magic, so the
  // lines before and after the edited ones keep theirs; a previous cell magic projected every line
  // as its body and lends nothing.
  const reusable = previous && previous.length > 0 && !cellMagic(previous[0].raw) ? previous : [];
  let head = 0;
  while (head < raws.length && head < reusable.length && reusable[head].raw === raws[head]) head++;
  let tail = 0;
  while (
    tail < raws.length - head &&
    tail < reusable.length - head &&
    reusable[reusable.length - 1 - tail].raw === raws[raws.length - 1 - tail]
  )
    tail++;
  return raws.map((raw, i) => {
    if (i < head) return reusable[i];
    if (i >= raws.length - tail) return reusable[reusable.length - (raws.length - i)];
    const indent = indentOf(raw);
    const projected = projectLine(raw.slice(indent.length));
    return projected === null
      ? { raw, transformed: raw, synthetic: false }
      : { raw, transformed: indent + projected, synthetic: true };
  });
}

/**
 * Joins the cells; the version goes up from `previous` only when the joined text changed. Typing
 * changes one cell: every other cell keeps its projection, its record and its place in the index.
 */
export function buildVirtualDocument(
  uri: string,
  languageId: string,
  sources: readonly CellSource[],
  previous: VirtualDocument | null,
): VirtualDocument {
  const before = previous?.uri === uri && previous.languageId === languageId ? previous : null;
  let startLine = 0;
  let sameOrder = before !== null && before.cells.length === sources.length;
  let sameCells = sameOrder;
  const cells = sources.map((s, i) => {
    const at = before === null ? undefined : before.cells[i]?.uri === s.uri ? i : before.index.get(s.uri);
    const old = at === undefined ? undefined : before!.cells[at];
    sameOrder &&= at === i;
    let cell: VirtualCell;
    if (old && old.text === s.text && old.languageId === s.languageId)
      cell = old.startLine === startLine ? old : { ...old, startLine };
    else {
      const lines = projectCell(s.text, languageId, old?.lines);
      cell = {
        uri: s.uri,
        languageId: s.languageId,
        text: s.text,
        startLine,
        lines,
        projected: lines.map((l) => l.transformed).join("\n"),
      };
    }
    sameCells &&= cell === old;
    startLine += cell.lines.length + 1;
    return cell;
  });
  if (sameCells && sameOrder) return before!;
  const value = cells.map((c) => c.projected).join("\n\n");
  const index = sameOrder ? before!.index : indexOf(cells);
  const version = previous === null ? 0 : previous.value === value ? previous.version : previous.version + 1;
  return { uri, languageId, value, version, cells, index };
}

/** Each cell's place by URI; a URI listed twice names its first cell. */
function indexOf(cells: readonly VirtualCell[]): Map<string, number> {
  const index = new Map<string, number>();
  cells.forEach((c, i) => index.has(c.uri) || index.set(c.uri, i));
  return index;
}

/** A cell position in the virtual document; null on a synthetic line or outside the cell. */
export function toVirtual(doc: VirtualDocument, cellUri: string, pos: Position): Position | null {
  const at = doc.index.get(cellUri);
  const cell = at === undefined ? undefined : doc.cells[at];
  const line = cell?.lines[pos.line];
  if (!cell || !line || line.synthetic) return null;
  return { line: cell.startLine + pos.line, character: clamp(pos.character, line.transformed.length) };
}

/** A virtual-document position in its cell; null between cells and on synthetic lines. */
export function fromVirtual(doc: VirtualDocument, pos: Position): { uri: string; position: Position } | null {
  // The last cell starting at or before the line is the only one that can hold it.
  let low = 0;
  let high = doc.cells.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (doc.cells[mid].startLine <= pos.line) low = mid;
    else high = mid - 1;
  }
  const cell = doc.cells[low];
  const at = cell ? pos.line - cell.startLine : -1;
  if (!cell || at < 0 || at >= cell.lines.length) return null;
  const line = cell.lines[at];
  if (line.synthetic) return null;
  return { uri: cell.uri, position: { line: at, character: clamp(pos.character, line.raw.length) } };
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
