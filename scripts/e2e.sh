#!/usr/bin/env bash
# Runs the frontend's end-to-end suites: headless Chromium against the built `zarvo --serve`.
# Needs no display. scripts/e2e.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-build}
export ZARVO_BINARY_DIR="$root/$dir"
cd "$root/frontend"
[ -d node_modules ] || npm ci
npm run --silent e2e
