import { afterEach, expect, test } from "vitest";
import { startZarvo, type Session } from "./harness";

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

test("the welcome screen loads with its quick actions and an empty side bar", async () => {
  session = await startZarvo();
  const { page } = session;
  await page.getByText("Get started with zarvo").waitFor();
  await expect(page.getByRole("button", { name: /Open Folder/ }).count()).resolves.toBeGreaterThan(0);
  await page.getByText("No workspace loaded").waitFor();
});
