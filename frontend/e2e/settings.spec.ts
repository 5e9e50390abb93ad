import { expect, test } from "vitest";
import { openFolder, sessionPerTest, type Session } from "./harness";
import { notebookText } from "./fixtures";

const SCENARIO_MS = 120_000;
const start = sessionPerTest("settings", SCENARIO_MS);

/** The painted background of the first code cell's editor. */
function cellBackground(s: Session): Promise<string> {
  return s.page
    .getByTestId("code-cell")
    .first()
    .locator(".cm-editor")
    .evaluate((el) => getComputedStyle(el).backgroundColor);
}

test(
  "Settings changes the editor theme and a notebook's code cells follow",
  async () => {
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: { "n.ipynb": notebookText([{ cell_type: "code", source: "x = 1" }]) },
    });
    const { page } = s;
    await openFolder(s);
    await page.getByRole("treeitem", { name: "n.ipynb" }).click();
    await page.getByTestId("code-cell").first().locator(".cm-editor").waitFor();
    // VS Code Dark by default.
    await expect.poll(() => cellBackground(s)).toBe("rgb(30, 30, 30)");

    // The status bar tells the notebook's mode and cell kind, and runs the cell shortcuts.
    const indicator = page.getByTestId("notebook-indicator");
    await expect(indicator.textContent()).resolves.toBe("CommandCode");
    await page.getByRole("button", { name: "Show cell shortcuts" }).click();
    await page.getByText("Esc selects a cell · Enter edits it").waitFor();
    await page.getByRole("button", { name: /^Insert below/ }).click();
    await expect.poll(() => page.getByTestId("code-cell").count()).toBe(2);
    await page.getByText("Esc selects a cell · Enter edits it").waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Settings" }).first().click();
    await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Appearance" }).click();
    await page.getByRole("button", { name: "Editor theme" }).click();
    const list = page.getByRole("listbox", { name: "Editor theme" });
    await expect(list.getByRole("option").count()).resolves.toBe(35);
    await list.getByRole("option", { name: "Dracula" }).click();
    await expect
      .poll(() => page.getByTestId("theme-preview").evaluate((el) => getComputedStyle(el).backgroundColor))
      .toBe("rgb(40, 42, 54)");

    await page.getByRole("tab", { name: /n\.ipynb/ }).click();
    await expect.poll(() => cellBackground(s)).toBe("rgb(40, 42, 54)");
    await expect(
      page.evaluate(() => JSON.parse(localStorage.getItem("zarvo-editor-theme") ?? "{}").fixed),
    ).resolves.toBe("dracula");

    // Adaptive: two pickers with their defaults and two previews.
    await page.getByRole("tab", { name: /Settings/ }).click();
    await page.getByRole("switch", { name: "Adaptive theme" }).click();
    await expect(page.getByRole("button", { name: "Light theme" }).textContent()).resolves.toContain("VS Code Light");
    await expect(page.getByRole("button", { name: "Dark theme" }).textContent()).resolves.toContain("VS Code Dark");
    await expect(page.getByTestId("theme-preview").count()).resolves.toBe(2);
    await page.getByRole("button", { name: "Light theme" }).click();
    await expect(page.getByRole("listbox", { name: "Light theme" }).getByRole("option").count()).resolves.toBe(13);
  },
  SCENARIO_MS,
);

test(
  "the General page's privacy switch writes the opt-out and the shortcut page shows key caps",
  async () => {
    const s = await start();
    const { page } = s;
    await page.getByRole("button", { name: "Settings" }).first().click();
    await page.getByRole("heading", { name: "General" }).waitFor();
    await expect(page.getByText("Coming soon").count()).resolves.toBe(3);
    await page.getByText("Version 0.1.1").waitFor();
    const privacy = page.getByRole("switch", { name: "Send anonymous usage & reliability data" });
    await expect(privacy.getAttribute("aria-checked")).resolves.toBe("true");
    await privacy.click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("zarvo:analytics:opt-out"))).toBe("1");
    await privacy.click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("zarvo:analytics:opt-out"))).toBe(null);

    await page
      .getByRole("navigation", { name: "Settings" })
      .getByRole("button", { name: "Keyboard shortcuts" })
      .click();
    const row = page.getByTestId("settings-row").filter({ hasText: "Toggle sidebar" });
    await expect(row.locator("kbd").allTextContents()).resolves.toEqual(["Ctrl", "Shift", "B"]);
    expect(s.blockedRequests).toEqual([]);
  },
  SCENARIO_MS,
);
