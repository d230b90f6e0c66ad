#!/usr/bin/env bash
# quietly.sh WHAT COMMAND...: runs COMMAND with its output kept aside and
# says one line of progress, "demo: WHAT... done"; when COMMAND fails, its
# whole output follows, and its exit code is this script's.
set -uo pipefail
what="$1"
shift
log="$(mktemp "${TMPDIR:-/tmp}/zk-quietly.XXXXXX")"
trap 'rm -f "$log"' EXIT
printf 'demo: %s... ' "$what"
if "$@" >"$log" 2>&1; then
  echo "done"
  exit 0
else
  code=$?
  echo "failed (exit code $code); its output:"
  cat "$log"
  exit "$code"
fi
