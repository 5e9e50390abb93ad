# The sources each formatter owns, for scripts/format.sh and scripts/check-format.sh (sourced, not run).
# Paths are relative to the checkout, which the caller has made the working directory.

# The core's C++, NUL-separated: every source and header under src/, tests/, bench/ and cmake/.
cpp_sources() {
  find src tests bench cmake -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z
}

# The frontend's and the benchmarks' TypeScript and JavaScript, and the page's style sheet, as
# patterns prettier expands itself (it leaves out node_modules, and .prettierignore the bindings).
web_sources=(
  'frontend/src/**/*.{ts,tsx,css}'
  'frontend/e2e/**/*.ts'
  'frontend/scripts/**/*.mjs'
  'frontend/*.{ts,js}'
  'bench/**/*.{ts,js}'
)

if ! command -v clang-format >/dev/null; then
  echo "$(basename "$0"): clang-format is not installed; scripts/setup.sh installs it" >&2
  exit 1
fi
# The frontend's own prettier, the version its lock file pins.
prettier=frontend/node_modules/.bin/prettier
if [ ! -x "$prettier" ]; then
  echo "$(basename "$0"): prettier is not installed; scripts/setup.sh installs the frontend's packages" >&2
  exit 1
fi
