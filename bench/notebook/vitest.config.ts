import { defineConfig } from "vitest/config";

// The browser half of the notebook benchmark: it prints figures, asserts nothing and is not part of
// the test command. Kernels and a second notebook server start on the way, hence the long timeouts.
export default defineConfig({
  test: {
    environment: "node",
    include: ["notebook.bench.ts", "bigpage.bench.ts"],
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});
