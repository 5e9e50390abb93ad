/** The side bar's Settings pane: one button per page, the chosen one highlighted. */
import { SETTINGS_SECTIONS, settingsSectionStore, useSettingsSection } from "./sections";

export function SettingsPane() {
  const current = useSettingsSection();
  return (
    <nav aria-label="Settings">
      <h2 className="p-2 font-semibold">Settings</h2>
      {SETTINGS_SECTIONS.map((s) => (
        <button
          key={s.id}
          aria-current={s.id === current ? "page" : undefined}
          className={`flex w-full items-center gap-2 rounded px-2 py-1 text-sm ${s.id === current ? "bg-black/10 dark:bg-white/10" : ""}`}
          onClick={() => settingsSectionStore.trigger.sectionSelected({ section: s.id })}
        >
          <s.icon className="size-4" />
          {s.label}
        </button>
      ))}
    </nav>
  );
}
