#!/usr/bin/env bash
# Runs every benchmark program of the build (bench/*_bench.cpp), one after
# the other; each prints its figures with the targets beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/${PRESET:-default}}"
shopt -s nullglob
found=0
for src in bench/*_bench.cpp; do
  name="$(basename "$src" .cpp)"
  prog="$BUILD_DIR/bench/$name"
  if [[ ! -x "$prog" ]]; then
    echo "bench.sh: $prog is not built" >&2
    exit 1
  fi
  echo "== $name"
  "$prog"
  found=1
done
if [[ $found -eq 0 ]]; then
  echo "bench.sh: no benchmark programs in bench/" >&2
fi
