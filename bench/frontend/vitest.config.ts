import { defineConfig } from "vitest/config";

// Benchmarks print their figures; they assert nothing and are not part of the test command.
export default defineConfig({
  test: {
    environment: "node",
    include: ["*.bench.ts"],
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
