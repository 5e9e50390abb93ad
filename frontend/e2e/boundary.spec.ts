/**
 * One document whose view fails while drawing: it shows its error and its source in its own tab,
 * while the window, the file tree and every other tab keep working and saving.
 */
import { afterEach, expect, onTestFailed, test } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { failureScreenshot, folderAnswer, openFolder, startZarvo, treeItem, type Session } from "./harness";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

// The code editor arrives as a script of its own when the first code tab opens; this test serves a
// stand-in for it that fails while drawing, as a fault in the real view would.
const FAILING_CODE_VIEW = 'export function CodeEditor() { throw new Error("The code view broke while drawing"); }\n';

test("a document view that fails shows its error and source, and the other tabs still save", async () => {
  session = await startZarvo({
    dialogs: ({ workspace }) => [folderAnswer(workspace)],
    files: { "broken.py": "print('kept')\n", "notes.md": "First paragraph.\n\nSecond paragraph.\n" },
  });
  const current = session;
  onTestFailed(async () => {
    await failureScreenshot(current.page, "boundary");
    console.error(`page errors: ${current.pageErrors.join("\n")}`);
  });
  const { page, workspace } = session;
  const served: string[] = [];
  await page.route(/\/CodeEditor-[^/]*\.js(\?.*)?$/, (route) => {
    served.push(route.request().url());
    return route.fulfill({ status: 200, contentType: "text/javascript", body: FAILING_CODE_VIEW });
  });
  await openFolder(session);

  await treeItem(session, "notes.md").click();
  const paragraph = page.locator(".ProseMirror p", { hasText: "First paragraph." });
  await paragraph.click();
  await page.keyboard.press("End");
  await page.keyboard.type(" Edited.");
  await page.getByLabel("Unsaved changes").waitFor();

  await treeItem(session, "broken.py").click();
  const failure = page.getByTestId("document-error");
  await failure.waitFor();
  expect(served).toHaveLength(1);
  await expect(failure.innerText()).resolves.toContain("Couldn't show broken.py");
  await expect(failure.innerText()).resolves.toContain("The code view broke while drawing");
  await expect(failure.locator("pre").textContent()).resolves.toBe("print('kept')\n");
  // The window itself stands: no crash screen, the tree still answers.
  expect(await page.getByText("Something went wrong").count()).toBe(0);
  await treeItem(session, "notes.md").waitFor();

  await page.getByRole("tab", { name: /notes\.md/ }).click();
  await paragraph.click();
  await page.keyboard.press("Control+s");
  await expect
    .poll(() => readFileSync(join(workspace, "notes.md"), "utf8"))
    .toBe("First paragraph. Edited.\n\nSecond paragraph.\n");
  await page.getByLabel("Unsaved changes").waitFor({ state: "detached" });
  expect(readFileSync(join(workspace, "broken.py"), "utf8")).toBe("print('kept')\n");
});
