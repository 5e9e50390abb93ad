import { describe, expect, test } from "vitest";
import { findTheme } from "../services/editorThemes";
import { pickerSections, swatchBackground } from "./themeLists";
import { bindingCaps, shortcutGroups, SHORTCUT_REFERENCE } from "./shortcuts";
import { settingsSection } from "./sections";
import { cellShortcutGroups } from "./cellShortcuts";
import { keyCaps } from "../services/keys";

describe("theme pickers", () => {
  test.each([
    ["light", [[null, 13]]],
    ["dark", [[null, 22]]],
    [
      "all",
      [
        ["Dark", 22],
        ["Light", 13],
      ],
    ],
  ] as const)("the %s picker offers its themes", (mode, shape) => {
    const sections = pickerSections(mode);
    expect(sections.map((s) => [s.label, s.themes.length])).toEqual(shape);
    const appearances = new Set(sections[0].themes.map((t) => t.appearance));
    expect(appearances.size).toBe(1);
  });

  test("all 35 themes are offered once, dark ones first", () => {
    const ids = pickerSections("all").flatMap((s) => s.themes.map((t) => t.appearance));
    expect(ids).toHaveLength(35);
    expect(ids.indexOf("light")).toBe(22);
    expect(ids.lastIndexOf("dark")).toBe(21);
  });

  test.each([
    ["quietlight", "linear-gradient(135deg, #f1f5f9 0%, #94a3b8 55%, #cbd5e1 100%)"],
    ["noctis-lilac", "linear-gradient(135deg, #f1f5f9 0%, #94a3b8 55%, #cbd5e1 100%)"],
    ["dracula", "linear-gradient(135deg, #282a36 0%, #bd93f9 55%, #ff79c6 100%)"],
  ])("%s paints %s", (id, paint) => expect(swatchBackground(findTheme(id))).toBe(paint));
});

describe("key caps", () => {
  test.each([
    ["Mod+Shift+B", false, ["Ctrl", "Shift", "B"], true],
    ["Mod+Shift+B", true, ["⌘", "⇧", "B"], true],
    ["Mod+Alt+F", true, ["⌘", "⌥", "F"], true],
    ["Mod+Enter", false, ["Ctrl", "↵"], true],
    ["Escape", false, ["Esc"], true],
    ["Mod+.", false, ["Ctrl", "."], true],
    ["Mod+Shift+Minus", false, ["Ctrl", "Shift", "-"], true],
    ["Shift+Tab", true, ["⇧", "Tab"], true],
    [["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"], false, ["↑", "↓", "←", "→"], false],
  ] as const)("%o on %s", (keys, mac, caps, joined) => {
    expect(bindingCaps(keys, mac)).toEqual({ caps, joined });
  });

  test("the reference keeps its groups in order", () => {
    expect(shortcutGroups().map((g) => [g.group, g.rows.length])).toEqual([
      ["General", 4],
      ["Editor", 2],
      ["Code cells", 8],
      ["Notebook", 2],
    ]);
    expect(SHORTCUT_REFERENCE).toHaveLength(16);
  });

  test("an unknown page id shows the first page", () => {
    expect(settingsSection("nope")).toBe("general");
    expect(settingsSection("shortcuts")).toBe("shortcuts");
  });
});

describe("cell shortcuts", () => {
  test("the popover's groups, in order, with their key caps on both platforms", () => {
    const groups = cellShortcutGroups();
    expect(groups.map((g) => [g.heading, g.rows.length])).toEqual([
      ["Run", 3],
      ["Mode", 2],
      ["Cells", 6],
      ["Cell type", 3],
      ["Clipboard", 3],
    ]);
    const caps = (label: string, mac: boolean) =>
      keyCaps([...groups.flatMap((g) => g.rows).find((r) => r.label === label)!.keys], mac);
    expect(caps("Move up", true)).toEqual(["⌘", "⇧", "↑"]);
    expect(caps("Move up", false)).toEqual(["Ctrl", "Shift", "↑"]);
    expect(caps("Delete cell", false)).toEqual(["D", "D"]);
    expect(caps("Select cell", true)).toEqual(["Esc"]);
    expect(caps("Run & insert below", true)).toEqual(["⌥", "↵"]);
  });
});
