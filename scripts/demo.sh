#!/usr/bin/env bash
# Placeholder until the sample BBS generator lands: shows the door is built.
set -euo pipefail
cd "$(dirname "$0")/.."
ls -l build/zelkoran
