#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration suites, then the suites that
# pin down concurrency again under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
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

