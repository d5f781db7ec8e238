#!/usr/bin/env bash
# Under a window manager a message box that comes while a project loads lies above the
# progress window, which stays on top, and stays above it when that window is clicked:
# under it the box would wait for an answer that nobody can give. Minimised, it comes back.
set -euo pipefail
program=$1
demo=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/orvanta-sync"
# a photo folder that is nowhere: window 2 says so while its project loads
sed 's|=photos/jpg|=/nothere/jpg|' "$demo/orvanta_sync.ini" > "$folder/orvanta_sync.ini"

cat > "$folder/session.sh" <<'INNER'
#!/usr/bin/env bash
folder=$1 demo=$2
openbox --sm-disable >/dev/null 2>&1 &
sleep 1
QT_QPA_PLATFORM=xcb "$folder/orvanta-sync" "$demo/old.ttkproject" "$demo/new.ttkproject" >/dev/null 2>&1 &
child=$!
box=
for _ in $(seq 1 300); do
  for id in $(xdotool search --onlyvisible --name '^GIS Orvanta Synchronize$' 2>/dev/null); do
    height=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    if [ "${height:-1000}" -lt 300 ]; then box=$id; fi
  done
  [ -n "$box" ] && break
  sleep 0.2
done
status=0
if [ -z "$box" ]; then
  echo "no message box came" >&2
  status=1
else
  progress=$(xdotool search --onlyvisible --name '^進捗$' 2>/dev/null | head -1)
  stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  position() { local i=0; for w in $stacking; do [ $((w)) -eq $(($1)) ] && echo $i; i=$((i + 1)); done; }
  if [ -n "$progress" ] && [ "$(position "$box")" -lt "$(position "$progress")" ]; then
    echo "the message box lies under the progress window" >&2
    status=1
  else
    echo "the message box is on top"
  fi
  # a click on the title of the progress window, which the box blocks, raises that
  # window: the box must stay over it
  if [ -n "$progress" ] && [ "$status" = 0 ]; then
    eval "$(xdotool getwindowgeometry --shell "$progress")"
    xdotool mousemove $((X + 30)) $((Y - 8)) click 1
    sleep 1
    stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    if [ "$(position "$box")" -lt "$(position "$progress")" ]; then
      echo "the message box went under the progress window when it was clicked" >&2
      status=1
    else
      echo "the message box stays on top when the progress window is clicked"
    fi
  fi
  # minimised from its title bar, the box would leave every window blocked and nothing
  # to answer: it comes back
  if [ "$status" = 0 ]; then
    xdotool windowminimize "$box"
    back=
    for _ in $(seq 1 20); do
      sleep 0.2
      if xwininfo -id "$box" | grep -q 'IsViewable'; then back=1; break; fi
    done
    if [ -z "$back" ]; then
      echo "the minimised message box did not come back" >&2
      status=1
    else
      echo "the minimised message box comes back"
    fi
  fi
fi
kill $child 2>/dev/null || true
wait $child 2>/dev/null || true
exit $status
INNER
chmod +x "$folder/session.sh"
timeout 120 xvfb-run -a -s "-screen 0 1600x1100x24" "$folder/session.sh" "$folder" "$demo"
