import { defineConfig } from "vitest/config";

// The client-side figures print; they assert nothing and are not part of the test command.
export default defineConfig({
  test: { environment: "node", include: ["*.bench.ts"], testTimeout: 600_000 },
});
