#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [cmake options...]
# ZARVO_JOBS caps the parallel compile jobs (default: every core), for machines shared with other builds.
# ZARVO_TARGET builds one target instead of everything (the application alone is `zarvo`).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-build}
shift || true
if [ -f "$root/frontend/package.json" ]; then
  (cd "$root/frontend" && npm run --silent --if-present build)
fi
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir" --parallel "${ZARVO_JOBS:-$(nproc)}" ${ZARVO_TARGET:+--target "$ZARVO_TARGET"}
