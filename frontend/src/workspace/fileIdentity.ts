/**
 * What a document remembers of the file it read or wrote (size, modification time, a hash of the
 * text), and the look at the disk that tells whether another program changed the file since.
 */
import { fs } from "../plugins";

export type FileIdentity = {
  size: number;
  /** Modification time in milliseconds; null when it cannot vouch for the text (see `vouches`). */
  mtime: number | null;
  hash: string;
};

/** The file on disk compared with a remembered identity. */
export type DiskState =
  | { kind: "unchanged"; identity: FileIdentity }
  | { kind: "changed"; text: string; identity: FileIdentity }
  | { kind: "missing" };

type Stat = { size: number; mtime: number | null; isSymlink: boolean };

/**
 * File systems stamp modification times from a coarse clock (a tick of the kernel, two seconds on
 * FAT), so a write that lands within this margin of a look may keep the stamp that look saw. A stamp
 * this recent is not trusted; the text itself is compared instead.
 */
const STAMP_MARGIN_MS = 2000;

/** A 53-bit hash of the text, two 32-bit lanes mixed over its UTF-16 code units. */
export function textHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/** The length of the text in UTF-8 bytes, as the file holds it. */
function utf8Length(text: string): number {
  // Only characters past ASCII take more than their one code unit: a notebook of tens of megabytes
  // is mostly ASCII, which the expression skips far faster than a loop over every unit.
  let n = text.length;
  for (const [run] of text.matchAll(NON_ASCII)) {
    for (let i = 0; i < run.length; i++) {
      const c = run.charCodeAt(i);
      if (c < 0x800) n += 1;
      else if (c >= 0xd800 && c < 0xdc00 && i + 1 < run.length) {
        // A pair is four bytes for its two units.
        n += 2;
        i++;
      } else n += 2;
    }
  }
  return n;
}

const NON_ASCII = /[^\x00-\x7f]+/g;

/**
 * Whether the stamps seen around a read (or after a write) vouch for `text`: the same before and
 * after, settled past the clock's margin, of a file (a link's own stamp says nothing of its target)
 * whose size is the text's.
 */
function vouches(before: Stat | null, after: Stat | null, text: string, now: number): boolean {
  return (
    before !== null &&
    after !== null &&
    after.mtime !== null &&
    before.mtime === after.mtime &&
    before.size === after.size &&
    !after.isSymlink &&
    after.mtime + STAMP_MARGIN_MS < now &&
    after.size === utf8Length(text)
  );
}

/** The identity of `text` as read or written; stamps that could not be had leave only the hash to go by. */
function identityOf(before: Stat | null, after: Stat | null, text: string): FileIdentity {
  const mtime = vouches(before, after, text, Date.now()) ? after!.mtime : null;
  return { size: after?.size ?? utf8Length(text), mtime, hash: textHash(text) };
}

async function statOrNull(path: string): Promise<Stat | null> {
  try {
    return await fs.stat(path);
  } catch {
    return null;
  }
}

/** Reads the file's text with the identity it had while it was read. */
export async function readWithIdentity(path: string): Promise<{ text: string; identity: FileIdentity }> {
  const before = await statOrNull(path);
  const text = await fs.readTextFile(path);
  const after = await statOrNull(path);
  return { text, identity: identityOf(before, after, text) };
}

/** Writes the text and returns the identity the file has after the write. */
export async function writeWithIdentity(path: string, text: string): Promise<FileIdentity> {
  await fs.writeTextFile(path, text);
  const after = await statOrNull(path);
  return identityOf(after, after, text);
}

/**
 * Looks at the file against what was remembered: matching trusted stamps answer at once; otherwise
 * the text is read and compared, so a file only touched, or written back unchanged, is no change.
 */
export async function inspectFile(path: string, remembered: FileIdentity): Promise<DiskState> {
  let now: Stat;
  try {
    now = await fs.stat(path);
  } catch {
    return { kind: "missing" };
  }
  if (remembered.mtime !== null && now.mtime === remembered.mtime && now.size === remembered.size && !now.isSymlink) {
    return { kind: "unchanged", identity: remembered };
  }
  const read = await readWithIdentity(path);
  return read.identity.hash === remembered.hash
    ? { kind: "unchanged", identity: read.identity }
    : { kind: "changed", ...read };
}
