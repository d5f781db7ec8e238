#!/usr/bin/env bash
# Runs every benchmark binary of the build on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
for bench in "$build_dir"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $bench"
  "$bench"
done
