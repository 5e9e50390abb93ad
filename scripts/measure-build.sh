#!/usr/bin/env bash
# Times a clean build of one target (every target unless named): configure into a fresh tree and
# build with two jobs on two cores, without the compiler cache, sampling the machine's load each
# minute. The processor time of the build (user + system, every compiler included) is printed beside
# the wall time: on a shared, loaded machine the wall time says more about the neighbours than about
# the build, while processor time divided by two approximates the wall time on two idle cores.
# scripts/measure-build.sh [CORES] [DIR] [TARGET [CMAKE OPTIONS...]]
#   (defaults: 0,1, build-measure and every target; the sanitizer trees, for example:
#   scripts/measure-build.sh 6,7 build-asan-measure asan_suites -DZARVO_SANITIZER=address)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cores=${1:-0,1}
dir=$root/${2:-build-measure}
target=${3:-all}
options=("${@:4}")
rm -rf "$dir"
echo "commit $(git -C "$root" rev-parse --short HEAD), target $target ${options[*]}, cores $cores, start $(date -u +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"
(while sleep 60; do echo "$(date -u +%T) load $(cut -d' ' -f1 /proc/loadavg)"; done) &
sampler=$!
trap 'kill $sampler' EXIT
start=$(date +%s)
CCACHE_DISABLE=1 /usr/bin/time -o "$dir.time" -f '%U %S' taskset -c "$cores" bash -c \
  "cmake -S '$root' -B '$dir' -G Ninja ${options[*]} >/dev/null && ninja -C '$dir' -j2 '$target' >'$dir.log' 2>&1"
read -r user system <"$dir.time"
echo "clean build: $(grep -c '^\[' "$dir.log") steps, $(($(date +%s) - start)) s wall, $(awk "BEGIN { printf \"%.0f\", $user + $system }") s processor" \
  "(user $user, system $system), end $(date -u +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"
