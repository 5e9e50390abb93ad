/** The settings view: the chosen page in a centred column. */
import { Monitor, Moon, Sun } from "lucide-react";
import { useAppearance } from "../services/appearance";
import { editorThemeStore } from "../services/editorTheme";
import { APP_VERSION } from "./version";
import { useStoreSelector } from "../services/useStoreSelector";
import { useUsageReporting } from "../services/usageSwitch";
import type { Appearance } from "../services/storage";
import type { EditorThemePreference } from "../services/editorThemes";
import { Group, KeyCaps, Page, Row, Switch } from "./layout";
import { useSettingsSection } from "./sections";
import { bindingCaps, shortcutGroups } from "./shortcuts";
import { ThemePicker } from "./ThemePicker";
import { ThemePreview } from "./ThemePreview";

export function SettingsView() {
  const section = useSettingsSection();
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-[42rem] p-6">
        {section === "general" && <GeneralPage />}
        {section === "appearance" && <AppearancePage />}
        {section === "shortcuts" && <ShortcutsPage />}
      </div>
    </div>
  );
}

function GeneralPage() {
  const [reporting, setReporting] = useUsageReporting();
  return (
    <Page title="General">
      <Group label="Workspace" description="Workspace defaults. These controls are not wired up yet.">
        <Row disabled label="Default working directory" description="Where new notebooks and kernels start." />
        <Row disabled label="Auto-save" description="Automatically save changes as you edit." />
        <Row disabled label="Default kernel" description="Interpreter used when opening a notebook." />
      </Group>
      <Group label="Privacy" description="Help improve Zarvo. We never collect notebook content, code, or file paths.">
        <Row
          label="Send anonymous usage & reliability data"
          description="Anonymous app-open and crash/kernel-failure events."
          control={
            <Switch checked={reporting} onChange={setReporting} label="Send anonymous usage & reliability data" />
          }
        />
      </Group>
      <Group label="About">
        <Row label="Zarvo" description={`Version ${APP_VERSION}`} />
      </Group>
    </Page>
  );
}

const APPEARANCES: Array<{ value: Appearance; label: string; icon: typeof Sun }> = [
  { value: "light", label: "Light", icon: Sun },
  { value: "dark", label: "Dark", icon: Moon },
  { value: "system", label: "System", icon: Monitor },
];

function usePreference(): [EditorThemePreference, (change: Partial<EditorThemePreference>) => void] {
  const preference = useStoreSelector(editorThemeStore, (s) => s.context.preference);
  return [preference, (change) => editorThemeStore.trigger.changed({ preference: { ...preference, ...change } })];
}

function AppearancePage() {
  const { theme, setTheme } = useAppearance();
  const [preference, change] = usePreference();
  const current = APPEARANCES.find((a) => a.value === theme) ?? APPEARANCES[2];
  return (
    <Page title="Appearance">
      <Group label="Theme" description="Choose how Zarvo looks. System follows your OS setting.">
        <Row
          label="Color theme"
          description="Light, dark, or match your system."
          control={
            <label className="flex items-center gap-2 rounded border px-2 py-1 text-sm">
              <current.icon className="size-3.5" />
              <select
                aria-label="Color theme"
                className="bg-transparent"
                value={current.value}
                onChange={(e) => setTheme(e.target.value as Appearance)}
              >
                {APPEARANCES.map((a) => (
                  <option key={a.value} value={a.value}>
                    {a.label}
                  </option>
                ))}
              </select>
            </label>
          }
        />
        <Row disabled label="Accent color & typography" description="Editor font, size, and accent color." />
      </Group>
      <Group label="Code editor" description="Syntax highlighting and appearance of code cells and files.">
        <Row
          label="Adaptive theme"
          description="Use separate light and dark editor themes that follow the app appearance."
          control={
            <Switch
              checked={preference.adaptive}
              onChange={(adaptive) => change({ adaptive })}
              label="Adaptive theme"
            />
          }
        />
        {preference.adaptive ? (
          <>
            <Row
              label="Light theme"
              description="Used when the app is in light mode."
              control={
                <ThemePicker
                  mode="light"
                  label="Light theme"
                  value={preference.light}
                  onChange={(light) => change({ light })}
                />
              }
            />
            <Row
              label="Dark theme"
              description="Used when the app is in dark mode."
              control={
                <ThemePicker
                  mode="dark"
                  label="Dark theme"
                  value={preference.dark}
                  onChange={(dark) => change({ dark })}
                />
              }
            />
            <div className="flex gap-3 p-3">
              <ThemePreview themeId={preference.light} caption="Light" />
              <ThemePreview themeId={preference.dark} caption="Dark" />
            </div>
          </>
        ) : (
          <>
            <Row
              label="Editor theme"
              description="Color scheme for code cells and code files."
              control={
                <ThemePicker
                  mode="all"
                  label="Editor theme"
                  value={preference.fixed}
                  onChange={(fixed) => change({ fixed })}
                />
              }
            />
            <div className="p-3">
              <ThemePreview themeId={preference.fixed} />
            </div>
          </>
        )}
      </Group>
    </Page>
  );
}

function ShortcutsPage() {
  return (
    <Page title="Keyboard shortcuts" description="Rebinding is not yet supported.">
      {shortcutGroups().map(({ group, rows }) => (
        <Group key={group} label={group}>
          {rows.map((r) => (
            <Row key={r.label} label={r.label} control={<KeyCaps {...bindingCaps(r.keys)} />} />
          ))}
        </Group>
      ))}
    </Page>
  );
}
