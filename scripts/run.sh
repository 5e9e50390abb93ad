#!/usr/bin/env bash
# Builds the application (the program alone, none of the tests) and starts it, passing every
# argument on: scripts/run.sh [zarvo arguments...]
# The window needs a desktop session or a virtual display (xvfb-run -a scripts/run.sh); the flags
# that open no window (--version, --headless, --serve, --print-bindings) run anywhere.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
ZARVO_TARGET=zarvo scripts/build.sh build
program=$(scripts/program.sh build)

opens_window=1
for argument in "$@"; do
  case $argument in
    --version | --headless | --serve | --print-bindings | --has-window-host) opens_window=0 ;;
  esac
done
if ((opens_window)) && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Start the window from a desktop session, or under a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec "$program" "$@"
