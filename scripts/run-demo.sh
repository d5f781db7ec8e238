#!/usr/bin/env bash
# Starts the program on the demo projects, the old survey in window 1 and the new one
# in window 2. Without a display it runs under Xvfb and writes a screenshot of the main
# window instead. The demo settings are copied next to the program the first time.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
program="$build_dir/orvanta-sync"
projects=(demo/old.ttkproject demo/new.ttkproject)

if [ ! -f "$build_dir/orvanta_sync.ini" ]; then
  cp demo/orvanta_sync.ini "$build_dir/orvanta_sync.ini"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "${projects[@]}"
fi

shot="$build_dir/screenshot.png"
rm -f "$shot"
# a program that cannot finish (it never should) must not hold the command for ever
timeout 180 xvfb-run -a -s "-screen 0 1600x1100x24" "$program" "${projects[@]}" --screenshot "$shot" || echo "The program ended with status $?." >&2
if [ ! -f "$shot" ]; then
  echo "No screenshot was written." >&2
  exit 1
fi
echo "No display here: the program ran under Xvfb. Screenshot of the main window: $shot"
