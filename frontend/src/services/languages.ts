/**
 * The code editor's languages: which extensions and names select each, whether the language-server
 * client serves it, and its highlighting, loaded as a separate chunk on first use.
 */
import type { Extension } from "@codemirror/state";

export type CodeLanguage = {
  id: string;
  extensions: readonly string[];
  aliases: readonly string[];
  server: boolean;
  load: () => Promise<Extension>;
};

const legacy = async (mode: Promise<{ [k: string]: unknown }>, name: string): Promise<Extension> => {
  const [{ StreamLanguage }, m] = await Promise.all([import("@codemirror/language"), mode]);
  return StreamLanguage.define(m[name] as Parameters<typeof StreamLanguage.define>[0]);
};

export const LANGUAGES: readonly CodeLanguage[] = [
  {
    id: "python",
    extensions: [".py"],
    aliases: ["py", "python"],
    server: true,
    load: async () => (await import("@codemirror/lang-python")).python(),
  },
  {
    id: "r",
    extensions: [".r"],
    aliases: ["r"],
    server: true,
    load: () => legacy(import("@codemirror/legacy-modes/mode/r"), "r"),
  },
  {
    id: "julia",
    extensions: [".jl"],
    aliases: ["julia", "jl"],
    server: true,
    load: () => legacy(import("@codemirror/legacy-modes/mode/julia"), "julia"),
  },
  {
    id: "latex",
    extensions: [".tex", ".latex"],
    aliases: ["latex", "tex"],
    server: true,
    load: () => legacy(import("@codemirror/legacy-modes/mode/stex"), "stex"),
  },
  {
    id: "javascript",
    extensions: [".js", ".mjs", ".cjs", ".jsx"],
    aliases: ["js", "javascript", "jsx"],
    server: false,
    load: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true }),
  },
  {
    id: "typescript",
    extensions: [".ts", ".tsx"],
    aliases: ["ts", "typescript", "tsx"],
    server: false,
    load: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true, typescript: true }),
  },
  {
    id: "rust",
    extensions: [".rs"],
    aliases: ["rs", "rust"],
    server: false,
    load: async () => (await import("@codemirror/lang-rust")).rust(),
  },
  {
    id: "go",
    extensions: [".go"],
    aliases: ["go", "golang"],
    server: false,
    load: async () => (await import("@codemirror/lang-go")).go(),
  },
  {
    id: "json",
    extensions: [".json", ".jsonc", ".json5"],
    aliases: ["json"],
    server: false,
    load: async () => (await import("@codemirror/lang-json")).json(),
  },
  {
    id: "yaml",
    extensions: [".yaml", ".yml"],
    aliases: ["yaml", "yml"],
    server: false,
    load: async () => (await import("@codemirror/lang-yaml")).yaml(),
  },
  {
    id: "html",
    extensions: [".html", ".htm"],
    aliases: ["html"],
    server: false,
    load: async () => (await import("@codemirror/lang-html")).html(),
  },
  {
    id: "css",
    extensions: [".css"],
    aliases: ["css"],
    server: false,
    load: async () => (await import("@codemirror/lang-css")).css(),
  },
  {
    id: "c",
    extensions: [".c", ".h"],
    aliases: ["c"],
    server: false,
    load: async () => (await import("@codemirror/lang-cpp")).cpp(),
  },
  {
    id: "cpp",
    extensions: [".cpp", ".cc", ".cxx", ".hpp", ".hxx"],
    aliases: ["cpp", "c++"],
    server: false,
    load: async () => (await import("@codemirror/lang-cpp")).cpp(),
  },
  {
    id: "java",
    extensions: [".java"],
    aliases: ["java"],
    server: false,
    load: async () => (await import("@codemirror/lang-java")).java(),
  },
  {
    id: "csharp",
    extensions: [".cs"],
    aliases: ["csharp", "cs", "c#"],
    server: false,
    load: () => legacy(import("@codemirror/legacy-modes/mode/clike"), "csharp"),
  },
  {
    id: "ruby",
    extensions: [".rb", ".rake", ".gemspec"],
    aliases: ["ruby", "rb"],
    server: false,
    load: () => legacy(import("@codemirror/legacy-modes/mode/ruby"), "ruby"),
  },
  {
    id: "shell",
    extensions: [".sh", ".bash", ".zsh"],
    aliases: ["shell", "bash", "sh", "zsh"],
    server: false,
    load: () => legacy(import("@codemirror/legacy-modes/mode/shell"), "shell"),
  },
  {
    id: "toml",
    extensions: [".toml"],
    aliases: ["toml"],
    server: false,
    load: () => legacy(import("@codemirror/legacy-modes/mode/toml"), "toml"),
  },
  {
    id: "sql",
    extensions: [".sql"],
    aliases: ["sql"],
    server: false,
    load: async () => (await import("@codemirror/lang-sql")).sql(),
  },
];

/** The language of a path: the first row one of whose extensions ends the lower-cased path. */
export function languageForPath(path: string): CodeLanguage | undefined {
  const lower = path.toLowerCase();
  return LANGUAGES.find((l) => l.extensions.some((e) => lower.endsWith(e)));
}

/** A language by id or alias, ignoring case. */
export function languageByName(name: string): CodeLanguage | undefined {
  const lower = name.toLowerCase();
  return LANGUAGES.find((l) => l.id === lower || l.aliases.includes(lower));
}

/** Languages whose own style guides indent by four spaces (PEP 8 for Python) and Go's tabs; the rest by two. */
const FOUR_SPACES = new Set(["python", "julia", "rust", "java", "c", "cpp", "csharp"]);

/** The text one indent level inserts in `language`. */
export function indentUnitFor(language: CodeLanguage): string {
  if (language.id === "go") return "\t";
  return FOUR_SPACES.has(language.id) ? "    " : "  ";
}

const loaded = new Map<string, Promise<Extension>>();

/** The highlighting of a language, loaded once and kept for the run. */
export function loadLanguage(language: CodeLanguage): Promise<Extension> {
  let p = loaded.get(language.id);
  if (!p) {
    p = language.load();
    loaded.set(language.id, p);
  }
  return p;
}
