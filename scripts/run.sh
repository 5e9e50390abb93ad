#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh build
if build/zarvo --has-window-host >/dev/null 2>&1; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); start the window under a desktop session or Xvfb" >&2
    exit 1
  fi
  exec build/zarvo "$@"
fi
echo "run: the window host is not built yet; starting the headless host (JSON lines on stdin/stdout)" >&2
exec build/zarvo --headless "$@"
