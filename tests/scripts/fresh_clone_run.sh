#!/usr/bin/env bash
# A new user's first command: a fresh clone, then scripts/run.sh, with no display. The build must make
# the program the run script starts (and no test binary), `--version` must print the version, and a
# start of the window must say plainly that there is no display.
# tests/scripts/fresh_clone_run.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2

# Caches stay shared with the build that runs this test: npm's packages, and the compiler cache (its
# size limit kept), where the clone hits the entries of the files built without the precompiled header.
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)} CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-$(ccache -k max_size)}
export npm_config_cache=${npm_config_cache:-$(npm config get cache)}

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-fresh-clone-XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone --quiet "$source_dir" "$work/zarvo"
clone=$work/zarvo
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY ZARVO_BINARY_DIR ZARVO_SOURCE_DIR
# As many compile jobs as the test declares to ctest: other suites run beside it.
export ZARVO_JOBS=4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd "$clone"
# The build's own lines go to standard output: on a failure its last ones say which step broke.
status=0
scripts/run.sh --version >"$work/version.out" 2>"$work/version.err" || status=$?
if [ "$status" != 0 ]; then
  tail -n 20 "$work/version.err" >&2
  tail -n 60 "$work/version.out" >&2
  fail "scripts/run.sh --version exited with $status"
fi
printed=$(tail -n 1 "$work/version.out")
[ "$printed" = "zarvo $version" ] || fail "scripts/run.sh --version printed '$printed', not 'zarvo $version'"

program=$(scripts/program.sh build)
[ -x "$program" ] || fail "the run script's program $program is not there"
[ ! -e build/tests/kernel/kernel_tests ] || fail "the run script built the test binaries too"

status=0
scripts/run.sh >"$work/window.out" 2>"$work/window.err" || status=$?
[ "$status" = 1 ] || fail "scripts/run.sh without a display exited with $status, not 1"
grep -q "no display" "$work/window.err" || fail "scripts/run.sh without a display said: $(cat "$work/window.err")"
echo "a fresh clone runs: $printed"
