/** Records of the workspace: open-document entries and the navigation a document must reveal. */
import type { TextPlace } from "../services/textPlace";

export type FileKind = "notebook" | "markdown" | "table" | "image" | "code" | "view" | "unsupported";

export type Entry = {
  path: string;
  name: string;
  kind: FileKind;
  status: "loading" | "ready" | "error";
  dirty: boolean;
  /** True when the file was deleted while open; saving asks before writing it again. */
  deleted?: boolean;
  /** True while the file changed on disk under unsaved edits and the user has not yet chosen. */
  conflict?: boolean;
  /** True while a save writes every edit the document holds: closing it then waits for the write. */
  saving?: boolean;
  /** Counts the reads of the file; a view built from an earlier read is built again. */
  revision?: number;
  model?: unknown;
  meta?: unknown;
  view?: DocumentView | null;
  error?: string;
};

/** The editor object a file type builds for a loaded document. */
export type DocumentView = {
  editor: unknown;
  /** Hands what the editor holds to the document as its model. */
  flush: () => void;
  dispose: () => void;
  /** The model the editor holds at this moment, for kinds whose editor keeps it (a save reads it). */
  model?: () => unknown;
  /** The view took the place of the one before it (the first read, or a read again). */
  installed?: () => void;
  /** The document's file was renamed or moved to `path`. */
  moved?: (path: string) => void;
};

/** Where a tab must go once drawn: a place in its file's text (a search match when it has an end). */
export type PendingNavigation = { path: string } & TextPlace;

/** The answers to a file changed on disk under unsaved edits. */
export type ConflictAnswer = "keep" | "theirs" | "cancel";

/** The input a document machine is spawned with. */
export type DocumentInput = { path: string; name: string; kind: FileKind; language: string };
