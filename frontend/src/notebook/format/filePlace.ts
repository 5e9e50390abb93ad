/**
 * Which cell of a notebook holds a place in its file's text (a search in files reports a line of
 * the JSON). The file's own tokens are read, so any layout maps: ours (a source as one string),
 * another tool's (a list of line strings, any indent) or none (all on one line).
 */
import { splitByteOrderMark } from "../../services/byteOrderMark";
import { placeOffset, type TextPlace } from "../../services/textPlace";

/**
 * The cell holding a place: its index in the file, its id where no other cell of the file has it,
 * and, for a place inside its source, the range there (UTF-16 offsets into the joined source).
 */
export type CellPlace = { index: number; id: string | null; source: { from: number; to: number } | null };

/** The cell of the file whose JSON holds the place; null outside every cell or in a file not read as JSON. */
export function cellOfFilePlace(file: string, place: TextPlace): CellPlace | null {
  // The search counts characters after a byte-order mark.
  const text = splitByteOrderMark(file).body;
  let cells: FileCell[];
  try {
    cells = new Scanner(text).cells();
  } catch {
    return null;
  }
  const { offset, length } = placeOffset(text, place);
  const index = cells.findIndex((c) => c.start <= offset && offset < c.end);
  if (index < 0) return null;
  const cell = cells[index];
  const shared = cell.id !== null && cells.some((c, i) => i !== index && c.id === cell.id);
  return { index, id: shared ? null : cell.id, source: sourceRange(text, cell.source, offset, length) };
}

/** A cell's span in the text, its id and the spans of its source's strings (quotes included). */
type FileCell = { start: number; end: number; id: string | null; source: Span[] };
type Span = { start: number; end: number };

/** The range in the joined source for a place inside one of its strings; null elsewhere. */
function sourceRange(text: string, strings: Span[], offset: number, length: number) {
  let before = 0;
  for (const { start, end } of strings) {
    const first = start + 1;
    const last = end - 1;
    if (offset >= first && offset <= last) {
      const from = before + decodedLength(text, first, offset);
      return { from, to: before + decodedLength(text, first, Math.min(offset + length, last)) };
    }
    before += decodedLength(text, first, last);
  }
  return null;
}

/** The UTF-16 length of a JSON string's raw text from `from` to `to`; an escape cut by `to` counts once it begins before it. */
function decodedLength(text: string, from: number, to: number): number {
  let length = 0;
  for (let at = from; at < to; length++) at += text[at] !== "\\" ? 1 : text[at + 1] === "u" ? 6 : 2;
  return length;
}

/** Reads just enough JSON to find the cells: the top object's "cells" list and, in each cell, "id" and "source". */
class Scanner {
  private at = 0;
  constructor(private readonly text: string) {}

  cells(): FileCell[] {
    let found: FileCell[] = [];
    this.object((key) => {
      if (key === "cells" && this.peek() === "[") found = this.list(() => this.cell());
      else this.value();
    });
    return found;
  }

  private cell(): FileCell {
    const object = this.peek() === "{";
    const cell: FileCell = { start: this.at, end: this.at, id: null, source: [] };
    if (!object) {
      this.value();
      cell.end = this.at;
      return cell;
    }
    this.object((key) => {
      if (key === "id" && this.peek() === '"') cell.id = JSON.parse(this.text.slice(...span(this.string())));
      else if (key === "source" && this.peek() === '"') cell.source = [this.string()];
      else if (key === "source" && this.peek() === "[")
        cell.source = this.list(() => (this.peek() === '"' ? this.string() : (this.value(), null))).filter(
          (s): s is Span => s !== null,
        );
      else this.value();
    });
    cell.end = this.at;
    return cell;
  }

  /** The next character after white space, not taken. */
  private peek(): string {
    while (/\s/.test(this.text[this.at] ?? "")) this.at++;
    if (this.at >= this.text.length) throw new Error("the text ends inside the notebook");
    return this.text[this.at];
  }

  private expect(char: string) {
    if (this.peek() !== char) throw new Error(`${char} expected at ${this.at}`);
    this.at++;
  }

  /** Reads an object, handing each key to `member`, which reads its value. */
  private object(member: (key: string) => void) {
    this.expect("{");
    if (this.peek() === "}") return void this.at++;
    for (;;) {
      const key = JSON.parse(this.text.slice(...span(this.string()))) as string;
      this.expect(":");
      member(key);
      if (this.peek() === "}") return void this.at++;
      this.expect(",");
    }
  }

  private list<T>(item: () => T): T[] {
    const items: T[] = [];
    this.expect("[");
    if (this.peek() === "]") return (this.at++, items);
    for (;;) {
      items.push(item());
      if (this.peek() === "]") return (this.at++, items);
      this.expect(",");
    }
  }

  private string(): Span {
    const start = this.at;
    this.expect('"');
    // Outputs hold long strings (images as base64): found by the quote that ends them, not char by char.
    for (let quote = this.text.indexOf('"', this.at); quote >= 0; quote = this.text.indexOf('"', quote + 1)) {
      let slashes = 0;
      while (this.text[quote - 1 - slashes] === "\\") slashes++;
      if (slashes % 2 === 0) {
        this.at = quote + 1;
        return { start, end: this.at };
      }
    }
    throw new Error("the text ends inside a string");
  }

  private value() {
    const char = this.peek();
    if (char === "{") return this.object(() => this.value());
    if (char === "[") return void this.list(() => this.value());
    if (char === '"') return void this.string();
    const literal = /^[-+0-9.eEtruefalsn]+/.exec(this.text.slice(this.at, this.at + 64));
    if (!literal) throw new Error(`a value expected at ${this.at}`);
    this.at += literal[0].length;
  }
}

const span = ({ start, end }: Span): [number, number] => [start, end];
