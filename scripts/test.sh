#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration suites, then the suites that
# pin down concurrency again under ThreadSanitizer. With ZARVO_ASAN=1 it also runs the suites that
# start and quit kernels, servers and shells under AddressSanitizer and UndefinedBehaviorSanitizer,
# every case of them (the app, host, kernel, terminal and language-server suites, the quit cases
# among them); that pass is asked for by name because its tree does not fit the test command's time
# budget.
# Measured (cold, no compiler cache, -j2 pinned to two cores, the tree at -O1 with line tables):
# 282 of its 303 steps took 3829 s of processor time, about 32 minutes on two idle cores, and the
# program's own objects are 72% of that, so even a tree that built only the program for the quit
# cases (about 23 minutes) would not fit the 4 minutes CI has left of its 30 after the TSan phase.
# The quit cases themselves run in about 100 s under the sanitizers. Each suite run whole, one case
# at a time, on a machine at a load average of about 28 on 8 cores: app 419 s, kernel 114 s,
# host 37 s, terminal 18 s; so running them is a few minutes, and the build is what does not fit.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
# The layout and the lint first: they take seconds and name the file, where the build takes minutes.
scripts/check-format.sh
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
(cd frontend && npm test)
scripts/e2e.sh build

cmake -S . -B build-tsan -G Ninja -DZARVO_SANITIZER=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target tsan_suites
# TSan maps its shadow memory at fixed addresses, which newer kernels' address randomisation can hit.
# Only the suites marked TSAN are registered in that tree.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan-suppressions.txt" setarch "$(uname -m)" -R \
  ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" --timeout 600

[[ ${ZARVO_ASAN:-0} == 1 ]] || exit 0

cmake -S . -B build-asan -G Ninja -DZARVO_SANITIZER=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target asan_suites
# Only the suites marked ASAN are registered in that tree. The hosts those suites start as children
# report into the same directory as the suites themselves, so a finding in a child whose exit status
# no case looks at still fails the pass.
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
exit "$status"
