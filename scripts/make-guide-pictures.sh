#!/usr/bin/env bash
# Renews every picture of the user guide (docs/guide/pictures/, shared by the Japanese
# and the English guide) with the built program itself, on the demo data:
#
#   scripts/make-guide-pictures.sh [BUILD_DIR]      (default: build)
#
# The program and the demo are copied into a temporary folder, so the settings next to
# the user's own program stay as they are. Each picture is one run of the program under
# Xvfb in its scripted picture mode (--screenshot with --open, --set, --click, --wait,
# --grab; see src/app/screenshot_run.h), limited in time (GUIDE_PICTURE_TIMEOUT seconds,
# 120 by default). GUIDE_PICTURES="main options" renews only the pictures named.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${1:-build}
program="$build_dir/orvanta-sync"
pictures="$root/docs/guide/pictures"
per_picture=${GUIDE_PICTURE_TIMEOUT:-120}
only=${GUIDE_PICTURES:-}

if [ ! -x "$program" ]; then
  echo "No program at $program: build it first (make build)." >&2
  exit 1
fi
for tool in xvfb-run timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/setup-debian.sh installs it)." >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/orvanta-guide.XXXXXX)
trap 'rm -rf "$work"' EXIT
# the program folder as a user unpacks it, and the demo beside it
app="$work/orvanta-sync"
mkdir -p "$app"
cp "$program" "$app/orvanta-sync"
cp -r demo "$work/demo"
rm -f "$work"/demo/*_checks.gpkg*
demo="$work/demo"
# the demo settings; a relative photo folder would be looked for beside the program
# first, so the copy names the demo's photo folder absolutely
settings="$work/orvanta_sync.ini"
sed -E "s#^(航空写真自動表示[１２]：フォルダ名=)([^/].*)\$#\\1$demo/\\2#" demo/orvanta_sync.ini > "$settings"

failed=()

# shot NAME [OPTION...]: one picture, NAME.png, from a fresh copy of the settings;
# lines in $extra ("key=value" of the section 作業環境) are added to that copy; $second,
# when set, is window 2's project
extra=
second=
shot() {
  local name=$1
  shift
  if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then
    return
  fi
  local out="$pictures/$name.png"
  cp "$settings" "$app/orvanta_sync.ini"
  # the demo settings hold the one section 作業環境: new lines at the end belong to it
  if [ -n "$extra" ]; then
    # a key given again replaces the demo's line
    local line
    while IFS= read -r line; do
      sed -i "/^${line%%=*}=/d" "$app/orvanta_sync.ini"
    done <<<"$extra"
    printf '%s\n' "$extra" >>"$app/orvanta_sync.ini"
  fi
  # no check places from an earlier picture
  rm -f "$demo"/*_checks.gpkg*
  rm -f "$out"
  local status=0
  QT_QPA_PLATFORM=xcb timeout "$per_picture" \
    xvfb-run -a -s "-screen 0 1600x1100x24" \
    "$app/orvanta-sync" "$demo/old.ttkproject" "${second:-$demo/new.ttkproject}" --screenshot "$out" "$@" \
    >"$work/$name.log" 2>&1 || status=$?
  if [ ! -s "$out" ]; then
    echo "  $name: no picture (status $status)" >&2
    sed 's/^/    /' "$work/$name.log" >&2
    failed+=("$name")
    return
  fi
  # what the run said (messages go to standard error in this mode)
  if grep -q -E '^(screenshot|warning|error|information):' "$work/$name.log"; then
    grep -E '^(screenshot|warning|error|information):' "$work/$name.log" | sed "s/^/  $name: /" >&2
  fi
  echo "  $name.png"
}

mkdir -p "$pictures"
if [ -z "$only" ]; then
  rm -f "$pictures"/*.png
fi
start=$(date +%s)
echo "Pictures into $pictures:"

# --- the main window and its menus ---
shot main
shot menu-file --open F1
shot menu-window --open O1
shot menu-tools --open T1
shot menu-help --open H1
shot about --open V2

# --- a map window: toolbar, context menu, scale menu ---
# one map window above the other in a narrower main window: the toolbar of a window
# shows whole
extra="フォーム幅=900" shot toolbar --click O1/S1 --wait 1000 --grab frmChildGIS1/PanelMenu
extra=$'フォーム幅=900\nビューイングボタンサイズ=1' shot toolbar-compact --click O1/S1 --wait 1000 --grab frmChildGIS1/PanelMenu
shot context-menu --open frmChildGIS1/PopupMenuGISView
shot scale-menu --open frmChildGIS1/PopupMenuGISView --open frmChildGIS1/S1
shot attributes --click frmChildGIS1/bbtnSelectSingle --click "frmChildGIS1/GIS1@0.39,0.315" --wait 800 --grab frmChildGIS1
# a photo of one sheet beneath window 1's map, where the click was
extra="航空写真自動表示１：フォルダ名=$demo/photos/jpg" shot photo-single \
  --open frmChildGIS1/W1 --click "frmChildGIS1/GIS1@0.5,0.45" --wait 1500 --grab frmChildGIS1

# --- comparing the two maps ---
shot check-place --click frmChildGIS1/bbtnCheckPlace --click "frmChildGIS1/GIS1@0.62,0.55" --wait 800
shot compare-swipe --click frmChildGIS1/bbtnCompare --wait 1500 --grab frmChildGIS1
shot compare-lens --set radiogrpCompareMode=1 --click frmChildGIS1/bbtnCompare --wait 1500 \
  --click "frmChildGIS1/GIS1@0.55,0.45" --wait 800 --grab frmChildGIS1
# the list takes room from the map windows: "横に並べて表示" fits them in again
shot check-places --open CheckPlaces1 --wait 500 --click O1/V1 --wait 1000 --click frmChildGIS1/bbtnCheckPlace \
  --click "frmChildGIS1/GIS1@0.30,0.25" --wait 600 \
  --click "frmChildGIS1/GIS1@0.62,0.45" --wait 600 \
  --click "frmChildGIS1/GIS1@0.45,0.70" --wait 1000

# the go-to box after a latitude and longitude in degrees, minutes and seconds
shot goto --click frmChildGIS1/bbtnGoTo --set "frmGoTo/cmbGoToSystem=緯度経度（度、度分秒）" \
  --set "frmGoTo/editGoToCoordinates=35°40'36.8\"N 139°46'25.3\"E" --click frmGoTo/bbtnGoToMove --wait 1500

shot map-pictures --click frmChildGIS1/bbtnPictures --wait 500
# an area measured in window 2, drawn in both windows
shot measure --click frmChildGIS2/bbtnMeasure --set frmMeasure/rbMeasureArea=1 \
  --click "frmChildGIS2/GIS2@0.30,0.30" --click "frmChildGIS2/GIS2@0.62,0.28" \
  --click "frmChildGIS2/GIS2@0.66,0.62" --click "frmChildGIS2/GIS2@0.34,0.66" --wait 1000 --grab frmMain
# one click on a building of window 1: it and the building at the same ground in window 2
shot identify --click frmChildGIS1/bbtnIdentify --click "frmChildGIS1/GIS1@0.39,0.315" --wait 1000
# two places kept beside window 1's project
cat >"$demo/old_places.json" <<'JSON'
[
  { "name": "駅前通り",
    "window1": { "crs": "EPSG:6677", "xmin": -5620, "ymin": -35920, "xmax": -5380, "ymax": -35760 },
    "window2": { "crs": "EPSG:6677", "xmin": -5620, "ymin": -35920, "xmax": -5380, "ymax": -35760 } },
  { "name": "中央公民館の周り",
    "window1": { "crs": "EPSG:6677", "xmin": -5470, "ymin": -35880, "xmax": -5350, "ymax": -35800 },
    "window2": { "crs": "EPSG:6677", "xmin": -5470, "ymin": -35880, "xmax": -5350, "ymax": -35800 } }
]
JSON
shot places --click frmChildGIS1/bbtnPlaces --wait 500
rm -f "$demo/old_places.json"

# --- search ---
shot search --click frmChildGIS1/bbtnSearch
shot search-advanced --click frmChildGIS1/bbtnSearch --set frmSearchElement/radiogrpJoken=1 \
  --set "editTargetKeyword2=用途='商業' And 階数>=2"
shot search-result --click frmChildGIS2/bbtnSearch --set "frmSearchElement/cmbJoken=(含む)" \
  --set frmSearchElement/editTargetKeyword1=センター --set ckCloseSearchForm=1 --click frmSearchElement/bbtnStart --wait 1500

# --- print ---
shot print --click frmChildGIS1/bbtnPrint --set "frmPrint/editTemplateFname=$demo/template_a4_landscape.qpt" \
  --set frmPrint/cmbScale=1/500
shot print-extent --click frmChildGIS1/bbtnPrint --set "frmPrint/editTemplateFname=$demo/template_a4_landscape.qpt" \
  --set frmPrint/cmbScale=1/500 --set frmPrint/radiogrpPrintCentroid=2
shot print-preview --click frmChildGIS1/bbtnPrint --set "frmPrint/editTemplateFname=$demo/template_a4_landscape.qpt" \
  --set frmPrint/cmbScale=1/500 --set frmPrint/editText1=@PROJECTNAME@ --set "frmPrint/editText2=@DATETIME@:yyyy年m月d日" \
  --set frmPrint/editText3=旧測量 --set frmPrint/editText4=新測量 --set frmPrint/editText5=@PRINTSCALE@ \
  --click frmPrint/bbtnStart --wait 3000

# --- differences ---
diff_steps=(--open D1 --set frmDiff/cmbLayer1=建物 --set frmDiff/cmbLayer2=建物 --click frmDiff/bbtnRun --wait 2000)
shot diff "${diff_steps[@]}"
shot diff-maps "${diff_steps[@]}" --grab frmMain

# --- photos and tiles from a web server: a throwaway nginx on a loopback port ---
# serving the demo's TIF photos, and XYZ tiles made from them
www="$work/www"
mkdir -p "$www" "$work/nginx"
cp -r "$demo/photos/tif" "$www/tif"
if gdalbuildvrt -q "$work/photos.vrt" "$demo"/photos/tif/*.tif &&
  gdal2tiles.py -q --xyz -z 15-19 -w none --processes=2 "$work/photos.vrt" "$www/tiles" >"$work/tiles.log" 2>&1; then
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy; fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  types { image/tiff tif; image/png png; }
  server { listen 127.0.0.1:$port; root $www; }
}
CONF
  /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  trap 'kill $nginx_pid 2>/dev/null || true; rm -rf "$work"' EXIT
  sleep 1
  extra=$'航空写真自動表示２：ファイル拡張子=TIF\n'"航空写真自動表示２：フォルダ名=http://127.0.0.1:$port/tif" \
    shot photo-server --wait 4000 --grab frmChildGIS2
  # the background first, so that it lies beneath the survey's layers
  tile_layer="[layer]\nname=背景地図\nprovider=wms\nsource=type=xyz&url=http://127.0.0.1:$port/tiles/{z}/{x}/{y}.png&zmin=15&zmax=19\n"
  awk -v layer="$tile_layer" '/^\[layer\]/ && !done { printf "%s\n", layer; done = 1 } { print }' "$demo/new.ttkproject" |
    sed -e 's/^# .*/# 新測量 over a tile background from a web server/' -e "s#^source=data/#source=$demo/data/#" \
      >"$work/tiles.ttkproject"
  extra="航空写真自動表示２：ビュー範囲が変更されると自動表示を実行=0" second="$work/tiles.ttkproject" \
    shot tile-background --wait 3000 --grab frmChildGIS2
  kill $nginx_pid 2>/dev/null || true
else
  echo "  photo-server, tile-background: the tiles could not be made" >&2
  sed 's/^/    /' "$work/tiles.log" >&2
  failed+=(photo-server tile-background)
fi

# --- the shared check-place list: a throwaway PostgreSQL server on a loopback port ---
pg_bin=/usr/lib/postgresql/15/bin
if [ -x "$pg_bin/postgres" ] && { [ -z "$only" ] || [[ " $only " == *" check-places-shared "* ]]; }; then
  pg="$work/pg"
  mkdir -p "$pg"
  as_server=()
  # the server refuses to run as root
  if [ "$(id -u)" = 0 ]; then
    chmod 711 "$work"
    chown nobody "$pg"
    as_server=(runuser -u nobody --)
  fi
  pg_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg/data" -U orvanta -E UTF8 --no-locale --no-sync --auth=trust >"$work/pg.log" 2>&1
  "${as_server[@]}" "$pg_bin/postgres" -D "$pg/data" -p "$pg_port" -c listen_addresses=127.0.0.1 \
    -c unix_socket_directories="$pg" -c fsync=off >>"$work/pg.log" 2>&1 &
  pg_pid=$!
  trap 'kill ${nginx_pid:-} $pg_pid 2>/dev/null || true; sleep 1; rm -rf "$work"' EXIT
  for _ in $(seq 50); do
    "$pg_bin/pg_isready" -q -h "$pg" -p "$pg_port" && break
    sleep 0.2
  done
  psql_() { "$pg_bin/psql" -X -q -h "$pg" -p "$pg_port" -U orvanta "$@" >>"$work/pg.log" 2>&1; }
  psql_ -d postgres -c "CREATE DATABASE machi"
  psql_ -d machi -c "CREATE EXTENSION postgis"
  printf '[machi]\nhost=127.0.0.1\nport=%s\ndbname=machi\nuser=orvanta\n' "$pg_port" >"$work/pg_service.conf"
  export PGSERVICEFILE="$work/pg_service.conf"
  shared=$'チェック箇所：PostgreSQLサービス名=machi\nチェック箇所：一覧名=町丁目A'
  # a first run makes the tables; then two colleagues' entries, and this reviewer's stamp
  extra="$shared" shot check-places-shared --wait 1500
  psql_ -d machi -c "INSERT INTO orvanta_check_place ( id, list_id, author, stamped_at, point1, point2, project1, project2, note )
    SELECT gen_random_uuid(), list_id, a, now() - i * interval '50 minutes', ST_SetSRID( ST_MakePoint( x, y ), 6677 ),
           ST_SetSRID( ST_MakePoint( x, y ), 6677 ), 'old.ttkproject', 'new.ttkproject', n
    FROM orvanta_check_list, ( VALUES ( 2, 'suzuki', -5470.0, -35790.0, '塀の位置が新旧で違う' ),
                                      ( 1, 'sato', -5330.0, -35905.0, '建物の増築を現地で確認' ) ) AS v ( i, a, x, y, n )
    WHERE name = '町丁目A' ORDER BY i DESC"
  extra="$shared" shot check-places-shared --open CheckPlaces1 --wait 1000 --click O1/V1 --wait 1000 \
    --click frmChildGIS1/bbtnCheckPlace --click "frmChildGIS1/GIS1@0.55,0.62" --wait 1500
  unset PGSERVICEFILE
  kill $pg_pid 2>/dev/null || true
elif [ ! -x "$pg_bin/postgres" ]; then
  echo "  check-places-shared: no PostgreSQL 15 server (scripts/setup-debian.sh installs it)" >&2
  failed+=(check-places-shared)
fi

# --- options ---
shot options --open O2

# --- the login form ---
if printf 'secret\n' | "$app/orvanta-sync" --add-user "$app/auth_user.sqlite" taro "山田 太郎" >"$work/add-user.log" 2>&1; then
  shot login --set editUsername=taro
else
  echo "  login: --add-user failed" >&2
  sed 's/^/    /' "$work/add-user.log" >&2
  failed+=(login)
fi
rm -f "$app/auth_user.sqlite"

echo "Done in $(( $(date +%s) - start )) s."
if [ ${#failed[@]} -gt 0 ]; then
  echo "Not made: ${failed[*]}" >&2
  exit 1
fi
