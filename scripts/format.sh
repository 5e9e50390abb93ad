#!/usr/bin/env bash
# Writes every source in the project's one layout: clang-format (.clang-format) for the core's C++,
# prettier (.prettierrc) for the frontend's and the benchmarks' TypeScript. scripts/check-format.sh
# fails the test command on any file this would change.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/format-sources.sh

cpp_sources | xargs -0 -r -n 16 -P "$(nproc)" clang-format -i
"$prettier" --write --log-level warn "${web_sources[@]}"
