import { defineConfig } from "vitest/config";
import tailwindcss from "@tailwindcss/vite";

// esbuild's automatic JSX runtime compiles the React sources; no React plug-in is needed.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: "automatic" },
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "scripts/**/*.test.ts"],
    // Real READMEs and the long-document cases take a few seconds on a busy machine.
    testTimeout: 60_000,
  },
});
