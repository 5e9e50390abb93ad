/**
 * File icons: chosen by the whole lower-cased file name, else by the text after its last '.', else
 * a generic file. Every key has its own icon (shape and colour); image types share one, as do the
 * two YAML extensions.
 */
import {
  Atom,
  BookOpen,
  Binary,
  Coffee,
  Container,
  Database,
  File,
  FileArchive,
  FileCode,
  FileImage,
  FileJson,
  FileLock,
  FileSpreadsheet,
  FileTerminal,
  FileText,
  FileType,
  Gem,
  GitBranch,
  Globe,
  Hash,
  KeyRound,
  Notebook,
  Package,
  Palette,
  Settings2,
  type LucideIcon,
} from "lucide-react";

type Icon = { icon: LucideIcon; className: string };

const icon = (i: LucideIcon, className: string): Icon => ({ icon: i, className });

/** Icons by the whole lower-cased file name. */
export const FILE_ICON_BY_NAME: Record<string, Icon> = {
  dockerfile: icon(Container, "text-sky-600"),
  ".gitignore": icon(GitBranch, "text-orange-600"),
  ".env": icon(KeyRound, "text-yellow-600"),
  ".env.local": icon(KeyRound, "text-yellow-700"),
  ".env.example": icon(KeyRound, "text-yellow-500"),
  "package.json": icon(Package, "text-green-600"),
  "tsconfig.json": icon(Settings2, "text-blue-600"),
  "vite.config.ts": icon(Settings2, "text-violet-600"),
  "vite.config.js": icon(Settings2, "text-violet-500"),
  "tailwind.config.ts": icon(Settings2, "text-cyan-600"),
  "tailwind.config.js": icon(Settings2, "text-cyan-500"),
  "next.config.ts": icon(Settings2, "text-neutral-600"),
  "next.config.js": icon(Settings2, "text-neutral-500"),
  "readme.md": icon(BookOpen, "text-blue-500"),
};

const IMAGE = icon(FileImage, "text-fuchsia-600");
const YAML = icon(FileCode, "text-rose-500");

/** Icons by the lower-cased extension. */
export const FILE_ICON_BY_EXTENSION: Record<string, Icon> = {
  ts: icon(FileCode, "text-blue-600"),
  tsx: icon(Atom, "text-blue-500"),
  js: icon(FileCode, "text-yellow-500"),
  jsx: icon(Atom, "text-yellow-500"),
  json: icon(FileJson, "text-amber-600"),
  md: icon(FileText, "text-sky-600"),
  mdx: icon(FileText, "text-sky-500"),
  css: icon(Palette, "text-blue-500"),
  scss: icon(Palette, "text-pink-500"),
  html: icon(Globe, "text-orange-600"),
  py: icon(FileCode, "text-emerald-600"),
  rs: icon(FileCode, "text-orange-700"),
  toml: icon(Settings2, "text-neutral-500"),
  go: icon(FileCode, "text-cyan-600"),
  java: icon(Coffee, "text-red-600"),
  kt: icon(FileCode, "text-violet-600"),
  rb: icon(Gem, "text-red-500"),
  php: icon(FileCode, "text-indigo-500"),
  swift: icon(FileCode, "text-orange-500"),
  c: icon(FileCode, "text-blue-700"),
  cpp: icon(FileCode, "text-blue-800"),
  cs: icon(Hash, "text-violet-700"),
  sh: icon(FileTerminal, "text-green-700"),
  sql: icon(Database, "text-sky-700"),
  vue: icon(FileCode, "text-emerald-500"),
  svelte: icon(FileCode, "text-orange-500"),
  astro: icon(FileCode, "text-purple-600"),
  yaml: YAML,
  yml: YAML,
  xml: icon(FileCode, "text-orange-400"),
  svg: icon(FileImage, "text-amber-500"),
  png: IMAGE,
  jpg: IMAGE,
  jpeg: IMAGE,
  gif: IMAGE,
  webp: IMAGE,
  ico: IMAGE,
  pdf: icon(FileType, "text-red-600"),
  ipynb: icon(Notebook, "text-orange-500"),
  lock: icon(FileLock, "text-neutral-500"),
  env: icon(KeyRound, "text-yellow-600"),
  gitignore: icon(GitBranch, "text-orange-600"),
  dockerfile: icon(Container, "text-sky-600"),
  txt: icon(FileText, "text-neutral-500"),
  csv: icon(FileSpreadsheet, "text-green-600"),
  zip: icon(FileArchive, "text-amber-700"),
  wasm: icon(Binary, "text-violet-500"),
};

const GENERIC = icon(File, "");

/** The key that chooses a file's icon: "name:<name>", "ext:<extension>" or "file". */
export function fileIconKey(name: string): string {
  const lower = name.toLowerCase();
  if (lower in FILE_ICON_BY_NAME) return "name:" + lower;
  const dot = lower.lastIndexOf(".");
  const extension = dot >= 0 ? lower.slice(dot + 1) : "";
  return extension && extension in FILE_ICON_BY_EXTENSION ? "ext:" + extension : "file";
}

function iconOf(key: string): Icon {
  if (key.startsWith("name:")) return FILE_ICON_BY_NAME[key.slice(5)];
  if (key.startsWith("ext:")) return FILE_ICON_BY_EXTENSION[key.slice(4)];
  return GENERIC;
}

/** The icon of a file name, as drawn in the tree, the inline input and the tabs. */
export function FileIcon({ name, className = "size-4" }: { name: string; className?: string }) {
  const key = fileIconKey(name);
  const { icon: Shape, className: colour } = iconOf(key);
  return <Shape data-icon={key} className={`${className} shrink-0 ${colour}`} />;
}
