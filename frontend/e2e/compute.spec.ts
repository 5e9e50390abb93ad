import { expect, test } from "vitest";
import { execFileSync } from "node:child_process";
import { openFolder, sessionPerTest, type Session } from "./harness";

const SCENARIO_MS = 180_000;
const start = sessionPerTest("compute", SCENARIO_MS);

async function showCompute(s: Session) {
  await s.page.getByRole("button", { name: "Compute" }).first().click();
  await s.page.getByRole("heading", { name: "Environments" }).waitFor();
}

test("the Compute view lists this machine's Python with its kernel, and its other sections", async () => {
  const s = await start();
  const { page } = s;
  await showCompute(s);
  const card = page.getByTestId("environment-card").filter({ hasText: "/usr" }).first();
  await card.waitFor({ timeout: 60_000 });
  const box = card.locator("xpath=..");
  await box.getByRole("button", { name: /Installed kernels/ }).click();
  await box.getByTestId("kernel-row").filter({ hasText: "python" }).first().waitFor({ timeout: 60_000 });
  // The system Python has its kernel, so nothing needs adding.
  await box.getByText("Installed", { exact: true }).waitFor();
  // Debian's R kernel names no environment.
  await page.getByText("Other kernels").waitFor();

  await page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Kernels" }).click();
  await page.getByText("No running kernels").waitFor();
  await page.getByRole("navigation", { name: "Compute" }).getByRole("button", { name: "Languages" }).click();
  await page.getByText("Language servers that power completions, hover, and diagnostics.").waitFor();
  await expect(page.getByTestId("language-row").count()).resolves.toBe(3);
  await expect(page.getByText("Coming soon").count()).resolves.toBe(2);
}, SCENARIO_MS);

test("a virtual environment without ipykernel shows the single-quoted install line", async () => {
  const s = await start({ dialogs: ({ workspace }) => [workspace] });
  execFileSync("/usr/bin/python3", ["-m", "venv", "--without-pip", `${s.workspace}/.venv`]);
  await openFolder(s);
  await showCompute(s);
  const card = s.page.getByTestId("environment-card").filter({ hasText: `${s.workspace}/.venv` });
  await card.waitFor({ timeout: 60_000 });
  const command = card.locator("xpath=..").getByTestId("add-kernel-command");
  await expect(command.textContent()).resolves.toBe(`'${s.workspace}/.venv/bin/python' -m pip install ipykernel`);
  await card.locator("xpath=..").getByText("Run this to add ipykernel to this environment, then Refresh:").waitFor();
}, SCENARIO_MS);
