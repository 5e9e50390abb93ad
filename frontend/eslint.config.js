/**
 * Lint for the faults the type check does not see: ESLint's and typescript-eslint's recommended
 * rules, the rules of hooks and the React Compiler's rules (no ref read or written while drawing, no
 * state set straight from an effect, no impure call in a render). How code is laid out is prettier's
 * concern, and unused names are the type check's (`noUnusedLocals`, `noUnusedParameters`), so no
 * rule here repeats either.
 */
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default defineConfig(
  // The bindings are generated from the core's descriptions and checked to be current, never edited.
  { ignores: ["dist/", "src/bindings.ts"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    ...reactHooks.configs.flat["recommended-latest"],
  },
  {
    files: ["**/*.{ts,tsx}"],
    rules: {
      // A dependency left out of an effect shows a stale value; the few effects that mean to run
      // once per document say so with a comment where they do it.
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    rules: {
      // The type check reports unused names already, and lets a leading `_` mark one as meant.
      "@typescript-eslint/no-unused-vars": "off",
      // Terminal and kernel output is read with patterns that match its control characters.
      "no-control-regex": "off",
      // A pattern for indented JSON writes its spaces as the text has them.
      "no-regex-spaces": "off",
    },
  },
  {
    files: ["scripts/**/*.mjs"],
    languageOptions: { globals: { console: "readonly", process: "readonly" } },
  },
);
