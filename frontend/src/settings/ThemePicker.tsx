/** A button with the current editor theme's swatch that opens the list of themes to choose from. */
import { Popover } from "radix-ui";
import { Check, ChevronDown } from "lucide-react";
import { findTheme, type EditorTheme } from "../services/editorThemes";
import { pickerSections, swatchBackground, type PickerMode } from "./themeLists";

function Swatch({ theme }: { theme: EditorTheme }) {
  return (
    <span
      data-testid="swatch"
      className="size-3.5 shrink-0 rounded-full border"
      style={{ background: swatchBackground(theme) }}
    />
  );
}

export function ThemePicker({
  mode,
  value,
  onChange,
  label,
}: {
  mode: PickerMode;
  value: string;
  onChange: (id: string) => void;
  label: string;
}) {
  const current = findTheme(value);
  return (
    <Popover.Root>
      <Popover.Trigger aria-label={label} className="flex w-48 items-center gap-2 rounded border px-2 py-1 text-sm">
        <Swatch theme={current} />
        <span className="flex-1 truncate text-left">{current.label}</span>
        <ChevronDown className="size-3.5 opacity-60" />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          role="listbox"
          aria-label={label}
          align="end"
          sideOffset={4}
          className="z-50 max-h-80 w-56 overflow-y-auto rounded border bg-white p-1 text-sm shadow dark:bg-neutral-900"
        >
          {pickerSections(mode).map((section, i) => (
            <div key={section.label ?? i}>
              {i > 0 && <div role="separator" className="my-1 border-t" />}
              {section.label && <div className="px-2 py-1 text-xs font-medium opacity-60">{section.label}</div>}
              {section.themes.map((t) => (
                <Popover.Close asChild key={t.id}>
                  <button
                    role="option"
                    aria-selected={t.id === current.id}
                    className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10"
                    onClick={() => onChange(t.id)}
                  >
                    <Swatch theme={t} />
                    <span className="flex-1">{t.label}</span>
                    {t.id === current.id && <Check className="size-3.5" />}
                  </button>
                </Popover.Close>
              ))}
            </div>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
