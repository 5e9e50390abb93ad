#!/usr/bin/env bash
# Prints the path of the program a build tree makes: scripts/program.sh [BUILD_DIR]   (default: build)
# The one place that knows where the build puts it; the scripts, benchmarks and README ask here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-build}
case $dir in
  /*) ;;
  *) dir=$root/$dir ;;
esac
echo "$dir/src/zarvo"
