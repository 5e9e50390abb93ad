#!/bin/sh
# The notebook benchmarks. Reading and writing a 500-cell notebook: our parser and serialiser against
# nbformat's reads and write (medians and the ratio of our time to theirs). Then, in headless
# Chromium against `zarvo --serve` (BUILD_DIR/src/zarvo, default build): opening that notebook side by
# side with Debian's jupyter-notebook, input latency during a flood of 20,000 prints, and a widget
# slider dragged through 100 values that the kernel echoes into a label; then big inputs (a flood of
# 200,000 printed lines, a 200,000-row table, a 50 MB notebook), against BASE_BINARY_DIR's build too if set.
# bench/notebook/run.sh [BUILD_DIR]    (SKIP_BROWSER=1: serialisation only; SIDES=ours or theirs: one side of the open)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cells=${CELLS:-500}
runs=${RUNS:-15}
/usr/bin/python3 "$here/make_notebook.py" "$work/bench.ipynb" "$cells"
ours=$(cd "$root/frontend" && npx vite-node "$here/serialize_bench.ts" "$work/bench.ipynb" "$runs")
theirs=$(/usr/bin/python3 "$here/nbformat_write.py" "$work/bench.ipynb" "$runs")
echo "cells: $cells, runs: $runs"
/usr/bin/python3 - "$ours" "$theirs" <<'PY'
import sys
ours, theirs = [list(map(float, a.split())) for a in sys.argv[1:]]
print("zarvo parse+serialize median: %.2f ms, serialize alone: %.2f ms" % tuple(ours))
print("nbformat reads+write median:  %.2f ms, write alone:     %.2f ms" % tuple(theirs))
print("ratio zarvo / nbformat: parse+serialize %.2f, serialize %.2f (target <= 1)" % (ours[0] / theirs[0], ours[1] / theirs[1]))
PY
[ "${SKIP_BROWSER:-}" = 1 ] && exit 0
[ -x /usr/bin/jupyter-notebook ] || echo "jupyter-notebook is missing: apt-get install -y jupyter-notebook" >&2
dir=${1:-build}
case $dir in /*) ;; *) dir=$root/$dir ;; esac
export ZARVO_BINARY_DIR=$dir
# The browser benchmark imports the frontend's packages and its end-to-end harness.
ln -sfn ../../frontend/node_modules "$here/node_modules"
cd "$here"
RUNS=${BROWSER_RUNS:-5} npx vitest run --config vitest.config.ts
