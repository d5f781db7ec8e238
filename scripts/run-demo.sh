#!/usr/bin/env bash
# Starts the program on the demo data. Without a display it runs under Xvfb and
# writes a screenshot of the main window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
program="$build_dir/orvanta-sync"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shot="$build_dir/screenshot.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1600x1000x24" "$program" --screenshot "$shot"
if [ ! -f "$shot" ]; then
  echo "No screenshot was written." >&2
  exit 1
fi
echo "No display here: the program ran under Xvfb. Screenshot of the main window: $shot"
