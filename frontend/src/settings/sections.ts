/** The settings pages and the page chosen, kept for the run. */
import { createStore } from "@xstate/store";
import { Keyboard, Palette, SlidersHorizontal, type LucideIcon } from "lucide-react";
import { useStoreSelector } from "../services/useStoreSelector";

export type SettingsSectionId = "general" | "appearance" | "shortcuts";

export const SETTINGS_SECTIONS: ReadonlyArray<{ id: SettingsSectionId; label: string; icon: LucideIcon }> = [
  { id: "general", label: "General", icon: SlidersHorizontal },
  { id: "appearance", label: "Appearance", icon: Palette },
  { id: "shortcuts", label: "Keyboard shortcuts", icon: Keyboard },
];

export const settingsSectionStore = createStore({
  context: { section: "general" as string },
  on: { sectionSelected: (_c, e: { section: string }) => ({ section: e.section }) },
});

/** The chosen page's id; an id not in the table is the first page. */
export function settingsSection(id: string): SettingsSectionId {
  return SETTINGS_SECTIONS.find((s) => s.id === id)?.id ?? SETTINGS_SECTIONS[0].id;
}

export function useSettingsSection(): SettingsSectionId {
  return settingsSection(useStoreSelector(settingsSectionStore, (s) => s.context.section));
}
