#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration suites, then the suites that
# pin down concurrency again under ThreadSanitizer. ZARVO_ASAN=1 adds a last pass: the suites that
# start and quit kernels, servers and shells under AddressSanitizer and UndefinedBehaviorSanitizer,
# every case of them (the app, host, kernel, terminal and language-server suites, the quit cases
# among them).
# CI leaves that pass out to stay within its 30 minutes on two cores. Measured as CI runs it (a
# fresh clone, two pinned cores, no compiler cache, other work on the machine's other cores,
# 2026-12-16): 1853 s to the end of the ThreadSanitizer suites, 2613 s with the pass (its tree's
# build 599 s, its suites 161 s). Run it before changing how the application quits or frees what
# its workers share.
# Both sanitizer trees compile each target's sources in batches (ZARVO_UNITY_BUILD, on by default
# there). Measured with scripts/measure-build.sh (cold, no compiler cache, -j2 pinned to two cores
# of the shared 8-core machine at a load average of 8-14; each pair built side by side):
#   ASan+UBSan tree (asan_suites): 1003 s of processor time a file at a time, 655 s in batches
#     (wall 633 s and 481 s; the batch holding the browser host, 114 s, is on the critical path).
#   TSan tree (tsan_suites): 437 s a file at a time, 222 s in batches (wall 246 s and 135 s).
# Running the suites, pinned to two cores: the ASan+UBSan ones 109 s, the TSan ones 47 s.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# Each step's start with the seconds since ours, so a slow run's log says where the time went.
step() { echo "[test.sh] ${SECONDS} s: $*"; }
step setup
scripts/setup.sh
# The layout and the lint first: they take seconds and name the file, where the build takes minutes.
step check-format
scripts/check-format.sh
step build
scripts/build.sh build
# The ThreadSanitizer tree builds at the lowest priority while the suites below run: they spend much
# of their time waiting on kernels, servers and pages, and its compiler takes only the time they
# leave. Half the cores, so that its compiles never crowd the memory the suites need.
step "tsan build, in the background"
cmake -S . -B build-tsan -G Ninja -DZARVO_SANITIZER=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
tsan_log=$(mktemp)
setsid -w nice -n 19 cmake --build build-tsan --parallel "$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))" --target tsan_suites \
  >"$tsan_log" 2>&1 &
tsan_build=$!
# A suite that fails ends this script: the build in the background ends with it.
trap 'kill -- -"$tsan_build" 2>/dev/null || true; rm -f "$tsan_log"' EXIT
step ctest
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
step vitest
(cd frontend && npm test)
step e2e
scripts/e2e.sh build

step "tsan build, waited for"
tsan_status=0
wait "$tsan_build" || tsan_status=$?
cat "$tsan_log"
[ "$tsan_status" = 0 ] || { echo "the ThreadSanitizer tree failed to build ($tsan_status)" >&2; exit 1; }
step tsan suites
# TSan maps its shadow memory at fixed addresses, which newer kernels' address randomisation can hit.
# Only the suites marked TSAN are registered in that tree.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan-suppressions.txt" setarch "$(uname -m)" -R \
  ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" --timeout 600

[[ ${ZARVO_ASAN:-0} == 1 ]] || { step done; exit 0; }

step asan build

cmake -S . -B build-asan -G Ninja -DZARVO_SANITIZER=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target asan_suites
# Only the suites marked ASAN are registered in that tree. The hosts those suites start as children
# report into the same directory as the suites themselves, so a finding in a child whose exit status
# no case looks at still fails the pass.
step asan suites
reports=$(mktemp -d)
status=0
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 log_path=$reports/asan" \
LSAN_OPTIONS="suppressions=$root/tests/support/lsan-suppressions.txt print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 log_path=$reports/ubsan" \
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600 || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/*
  status=1
fi
rm -rf "$reports"
step done
exit "$status"
