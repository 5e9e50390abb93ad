/** The compute view's icons: environment kinds, languages and the kernel installers. */
import {
  Box,
  CircleDot,
  Egg,
  HardDrive,
  Layers,
  Package,
  PackageOpen,
  Store,
  Zap,
  type LucideIcon,
} from "lucide-react";
import type { EnvironmentKind } from "../bindings";
import { FileIcon } from "../workspace/fileIcons";

const KIND_ICONS: Record<EnvironmentKind, { icon: LucideIcon; className: string }> = {
  system: { icon: HardDrive, className: "opacity-60" },
  virtualenv: { icon: Box, className: "opacity-60" },
  conda: { icon: CircleDot, className: "text-green-600" },
  pyenv: { icon: Layers, className: "opacity-60" },
  pipenv: { icon: PackageOpen, className: "text-blue-600" },
  poetry: { icon: Package, className: "text-sky-600" },
  hatch: { icon: Egg, className: "opacity-60" },
  uv: { icon: Zap, className: "text-fuchsia-600" },
  windows_store: { icon: Store, className: "opacity-60" },
};

export function KindIcon({ kind }: { kind: string }) {
  const { icon: Icon, className } = KIND_ICONS[kind as EnvironmentKind] ?? { icon: Package, className: "opacity-60" };
  return <Icon data-kind={kind} className={`size-4 shrink-0 ${className}`} />;
}

const LANGUAGE_FILES: Record<string, string> = { python: "x.py", r: "x.r", julia: "x.jl", latex: "x.tex" };

/** A language's icon, the generic file icon for a language without one. */
export function LanguageMark({ language, className = "size-4" }: { language: string; className?: string }) {
  return <FileIcon name={LANGUAGE_FILES[language.toLowerCase()] ?? "x"} className={className} />;
}

/** The icon of a kernel's installer. */
export function InstallerIcon({ installer }: { installer: string }) {
  return installer === "conda" ? (
    <CircleDot className="size-3 text-green-600" />
  ) : (
    <PackageOpen className="size-3 text-blue-600" />
  );
}
