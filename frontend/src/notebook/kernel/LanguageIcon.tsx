/** A kernel language's icon: Python, R and Julia have their own; any other language a generic one. */
import { Braces, FileCode, Sigma, type LucideIcon } from "lucide-react";

const ICONS: Record<string, { icon: LucideIcon; className: string }> = {
  python: { icon: FileCode, className: "text-sky-600" },
  r: { icon: Sigma, className: "text-blue-700" },
  julia: { icon: Braces, className: "text-purple-600" },
};

export function LanguageIcon({ language }: { language: string }) {
  const { icon: Icon, className } = ICONS[language.toLowerCase()] ?? { icon: FileCode, className: "opacity-60" };
  return <Icon data-language={language.toLowerCase()} className={`size-3.5 shrink-0 ${className}`} />;
}
