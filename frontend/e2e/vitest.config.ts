import { defineConfig } from "vitest/config";

// The end-to-end suites drive one real application and browser each; they run one file at a time.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.spec.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A poll ends as soon as its condition holds: the long limit only gives a busy machine time.
    expect: { poll: { timeout: 15_000 } },
  },
});
