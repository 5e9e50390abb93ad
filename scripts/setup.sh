#!/usr/bin/env bash
# Installs everything the build and the tests need, and nothing that is already there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$root"/scripts/packages/*.txt | tr -d ' \t' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: these Debian packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f "$root/frontend/package-lock.json" ]; then
  if ! command -v npm >/dev/null; then
    echo "setup: the frontend needs Node.js 20 and npm, and neither is on PATH" >&2
    exit 1
  fi
  stamp="$root/frontend/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$root/frontend/package-lock.json" -nt "$stamp" ]; then
    (cd "$root/frontend" && npm ci --no-audit --no-fund)
  fi
fi
