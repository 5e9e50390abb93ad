/** The URIs the language-server side names documents by: files, notebook cells and virtual notebook documents. */
import { URI } from "vscode-uri";

/** The file URI of a local path. */
export function fileUri(path: string): string {
  return URI.file(path).toString();
}

/** The local path of a file URI; null for other schemes. */
export function pathOfUri(uri: string): string | null {
  try {
    const parsed = URI.parse(uri);
    return parsed.scheme === "file" ? parsed.fsPath : null;
  } catch {
    return null;
  }
}

/** A notebook cell's URI: the notebook's file URI under the cell scheme, the cell id as fragment. */
export function cellUri(notebookPath: string, cellId: string): string {
  const file = URI.file(notebookPath);
  return URI.from({
    scheme: "vscode-notebook-cell",
    authority: file.authority,
    path: file.path,
    fragment: cellId,
  }).toString();
}

const VIRTUAL_EXTENSIONS: Record<string, string> = {
  python: "py",
  javascript: "js",
  typescript: "ts",
  rust: "rs",
  go: "go",
};

/** The URI of a notebook's virtual document for one language. */
export function virtualDocumentUri(notebookPath: string, language: string): string {
  return fileUri(notebookPath) + ".zarvo." + (VIRTUAL_EXTENSIONS[language] ?? language);
}

/** The folder of a path: its parent directory, "/" for a file at the root. */
export function parentFolder(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}
