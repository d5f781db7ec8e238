#!/usr/bin/env bash
# Under a window manager the main window comes back at the size it had, start after
# start: the stored size includes the frame, which the manager adds only after the
# window is mapped.
set -euo pipefail
program=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/orvanta-sync"
printf '[作業環境]\r\nフォーム幅=1000\r\nフォーム高=700\r\n' > "$folder/orvanta_sync.ini"

cat > "$folder/session.sh" <<'INNER'
#!/usr/bin/env bash
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
sleep 1
QT_QPA_PLATFORM=xcb "$1/orvanta-sync" --screenshot "$1/shot.png" >/dev/null 2>&1
status=$?
kill $manager 2>/dev/null || true
exit $status
INNER
chmod +x "$folder/session.sh"

for start in 1 2 3; do
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$folder/session.sh" "$folder"
  width=$(grep -a 'フォーム幅=' "$folder/orvanta_sync.ini" | tr -d '\r' | cut -d= -f2)
  height=$(grep -a 'フォーム高=' "$folder/orvanta_sync.ini" | tr -d '\r' | cut -d= -f2)
  echo "start $start: ${width} x ${height}"
  if [ "$width" != 1000 ] || [ "$height" != 700 ]; then
    echo "the main window changed its size" >&2
    exit 1
  fi
done
