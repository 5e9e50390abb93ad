#!/bin/sh
# Reading and writing a 500-cell notebook: our parser and serialiser against nbformat's reads and write.
# Prints both medians and the ratio (nbformat / ours; above 1 means we are faster).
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
echo "zarvo parse+serialize median: ${ours} ms"
echo "nbformat reads+write median:  ${theirs} ms"
/usr/bin/python3 -c "import sys; print('ratio (nbformat / zarvo): %.2f' % (float(sys.argv[2]) / float(sys.argv[1])))" "$ours" "$theirs"
