/**
 * Where the keys go: a question cancelled gives them back to the editor it was asked from, and a
 * Markdown file opened takes them as other files' editors do.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { folderAnswer, openFolder, sessionPerTest, treeItem, type Session } from "./harness";

const start = sessionPerTest("keyboard-focus", 15_000);

async function startIn(files: Record<string, string>): Promise<Session> {
  const s = await start({ dialogs: ({ workspace }) => [folderAnswer(workspace)], files });
  await openFolder(s);
  return s;
}

const tab = (page: Page, name: string) => page.getByRole("tab", { name: new RegExp(`^${name.replace(".", "\\.")}`) });

/** Opens `name` from the tree and puts the cursor at the end of its line `text`, typing `typed` there. */
async function typeAtEnd(s: Session, name: string, text: string, typed: string) {
  await treeItem(s, name).click();
  const line = s.page.locator(".cm-line", { hasText: text });
  await line.click();
  await s.page.keyboard.press("End");
  await s.page.keyboard.type(typed);
  await tab(s.page, name).getByLabel("Unsaved changes").waitFor();
  return line;
}

test.each([
  // the question, how it is asked, how it is answered
  ["discard", "Close tab", "Cancel"],
  ["discard", "Close tab", "Escape"],
  ["conflict", "Ctrl+S", "Cancel"],
  ["conflict", "Ctrl+S", "Escape"],
  ["conflict", "Ctrl+S", "Keep mine"],
])("the %s question asked by %s and answered %s gives the keys back to the editor", async (kind, ask, answer) => {
  const s = await startIn({ "edit.py": "value = 1\n" });
  const { page } = s;
  const line = await typeAtEnd(s, "edit.py", "value = 1", "2");

  if (ask === "Close tab") await tab(page, "edit.py").getByLabel("Close tab").click();
  else {
    writeFileSync(join(s.workspace, "edit.py"), "value = 5\n");
    await page.keyboard.press("Control+s");
  }
  const question = page.getByRole("alertdialog", {
    name: kind === "discard" ? "Discard unsaved changes?" : "File changed on disk",
  });
  await question.waitFor();
  if (answer === "Escape") await page.keyboard.press("Escape");
  else await question.getByRole("button", { name: answer, exact: true }).click();
  await question.waitFor({ state: "detached" });

  await page.keyboard.type("3");
  await expect(line.textContent()).resolves.toBe("value = 123");
  await expect(tab(page, "edit.py").count()).resolves.toBe(1);
});

test.each([["the files tree"], ["quick open"]])(
  "a Markdown file opened from %s for the first time takes the keys",
  async (from) => {
    const s = await startIn({ "notes.md": "plum\n", "code.py": "x = 1\n" });
    const { page } = s;
    if (from === "quick open") {
      await page.keyboard.press("Control+p");
      await page.keyboard.type("notes");
      await page.getByRole("option", { name: /notes\.md/ }).waitFor();
      await page.keyboard.press("Enter");
    } else {
      await treeItem(s, "notes.md").click();
    }
    const editor = page.locator(".ProseMirror");
    await editor.getByText("plum").waitFor();
    await page.locator(".ProseMirror:focus").waitFor({ timeout: 10_000 });
    await page.keyboard.type("Q");
    await expect(editor.textContent()).resolves.toBe("Qplum");

    // Brought to the front again, it takes them back where they were.
    await treeItem(s, "code.py").click();
    await page.locator(".cm-line", { hasText: "x = 1" }).waitFor();
    await page.getByRole("tab", { name: /^notes\.md/ }).click();
    await page.locator(".ProseMirror:focus").waitFor({ timeout: 10_000 });
    await page.keyboard.type("R");
    await expect(editor.textContent()).resolves.toBe("QRplum");
  },
);
