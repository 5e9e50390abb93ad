#!/usr/bin/env bash
# Fails, naming the files, when a source is not in the layout scripts/format.sh writes, or when the
# frontend's lint finds a fault. Changes nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/format-sources.sh

status=0
# clang-format names each file it would change in its first complaint, "FILE:LINE:COLUMN: error: ...";
# each batch writes its complaints to a file of its own, so that parallel batches do not interleave.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
cpp_sources | xargs -0 -r -n 64 -P "$(nproc)" \
  sh -c 'clang-format --dry-run --Werror --ferror-limit=1 "$@" 2>"$(mktemp -p "$0")"' "$reports" || true
unformatted=$(cat "$reports"/* | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  printf '%s\n' "$unformatted"
  status=1
fi
# prettier lists the files it would change and exits 1 when there are any (2 when it cannot run).
"$prettier" --list-different "${web_sources[@]}" || status=1
if [ "$status" != 0 ]; then
  echo "check-format: the files above are not formatted; scripts/format.sh writes them" >&2
fi
(cd frontend && npx --no-install eslint --max-warnings 0 .) || status=1
exit "$status"
