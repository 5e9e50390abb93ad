import { expect, test } from "vitest";
import { sessionPerTest } from "./harness";

const SCENARIO_MS = 120_000;
const start = sessionPerTest("setup", SCENARIO_MS);

test("the first-run dialog completes its three checks and, dismissed, stays dismissed", async () => {
  const session = await start({ firstRun: true });
  const { page } = session;
  const dialog = page.getByRole("dialog", { name: "Set up Zarvo" });
  await dialog.waitFor();
  const checks = dialog.getByTestId("setup-check");
  // The checks are revealed in turn; each ends found or not found.
  await expect.poll(() => checks.evaluateAll((rows) => rows.slice(0, 3).map((r) => r.getAttribute("data-status"))), { timeout: 60_000 })
    .toEqual(["found", expect.stringMatching(/^(found|not_found)$/), "found"]);
  await dialog.getByText("Python is installed and ready").waitFor();
  await expect(checks.nth(2).getByTestId("setup-summary").textContent()).resolves.toMatch(/^\d+ kernels? available$/);
  await expect(page.getByRole("switch", { name: "Send anonymous usage and reliability data" }).getAttribute("aria-checked")).resolves.toBe("true");

  await dialog.getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "detached" });
  await expect(page.evaluate(() => localStorage.getItem("zarvo:onboarding:done"))).resolves.toBe("1");
  await page.reload();
  await page.getByText("Get started with zarvo").waitFor();
  await expect(page.getByRole("dialog", { name: "Set up Zarvo" }).count()).resolves.toBe(0);

  // The welcome screen opens it again, with its checks anew.
  await page.getByRole("button", { name: "Get started" }).click();
  await page.getByRole("dialog", { name: "Set up Zarvo" }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Set up Zarvo" }).waitFor({ state: "detached" });
}, SCENARIO_MS);
