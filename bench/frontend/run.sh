#!/usr/bin/env bash
# Frontend benchmarks: Markdown read+write of 1 MB against marked, find per keystroke in 1 MB against
# CodeMirror's search cursor, and the cold start of `zarvo --serve`
# in headless Chromium; the cold start of the real window under Xvfb (from its start-up trace) and the
# size of the main script chunk (frontend/dist must be built). See README.md for the figures.
# bench/frontend/run.sh [BUILD_DIR] [vitest filters, e.g. window]
#   (the zarvo binary is taken from BUILD_DIR/src/zarvo; default build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dir=${1:-build}
case $dir in /*) ;; *) dir=$root/$dir ;; esac
export ZARVO_BINARY_DIR=$dir
shift || true
# The benchmark sources live here and import the frontend's packages.
ln -sfn ../../frontend/node_modules "$root/bench/frontend/node_modules"
cd "$root/bench/frontend"
npx vitest run --config vitest.config.ts "$@"
