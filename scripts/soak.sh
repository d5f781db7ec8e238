#!/usr/bin/env bash
# The soak test: the program built with the address, leak and undefined-behaviour
# sanitizers, run under Xvfb with a window manager, and driven by random real input
# (scripts/soak.py) for MINUTES. Stops and fails at the first finding; prints the seed
# first and the resident-size figures last. See docs/reliability.md.
#
#   scripts/soak.sh MINUTES [SEED]        on the demo (copied into a temporary folder)
#   scripts/soak.sh --big MINUTES [SEED]  on the big-data benchmark's files
#   scripts/soak.sh --replay FILE         repeats the actions of a replay file
#   --no-build                            uses the sanitizer build as it is
#
# Results (the replay file, the resident sizes, the program's output) go to
# build-asan/soak/<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${SANITIZE_DIR:-build-asan}

big=0 build=1 replay= minutes= seed=
while [ $# -gt 0 ]; do
  case "$1" in
    --big) big=1 ;;
    --no-build) build=0 ;;
    --replay) replay=$(realpath "$2"); shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) if [ -z "$minutes" ]; then minutes=$1; else seed=$1; fi ;;
  esac
  shift
done
if [ -z "$replay" ] && [ -z "$minutes" ]; then
  echo "usage: scripts/soak.sh [--big] MINUTES [SEED] | --replay FILE" >&2
  exit 2
fi
if [ -n "$replay" ] && grep -q '"big": true' <(head -1 "$replay"); then big=1; fi

if [ "$build" = 1 ]; then
  ./scripts/setup-debian.sh
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
      -DORVANTA_SANITIZE=ON -DORVANTA_BUILD_BENCH=OFF
  fi
  flock /tmp/orvanta-build.lock cmake --build "$BUILD_DIR" -j2 --target orvanta-sync
fi
program=$ROOT/$BUILD_DIR/orvanta-sync
[ -x "$program" ] || { echo "no sanitizer build at $program (run without --no-build)" >&2; exit 2; }

work=$(mktemp -d /tmp/orvanta-soak.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# the program in a folder of its own, where it writes its settings, and a copy of the
# demo it may change; damaged inputs beside them for the open dialog
mkdir -p "$work/program" "$work/home" "$work/tmp" "$work/out" "$work/bad"
cp "$program" "$work/program/"
cp -r demo "$work/demo"
cp demo/orvanta_sync.ini "$work/program/"
/usr/bin/python3 - "$work" <<'EOF'
import os, random, sys
work = sys.argv[1]
bad = os.path.join(work, "bad")
rng = random.Random(7)
with open(os.path.join(bad, "random_bytes.ttkproject"), "wb") as f:
    f.write(bytes(rng.randrange(256) for _ in range(4096)))
old = open(os.path.join(work, "demo", "old.ttkproject"), encoding="utf-8").read()
data = os.path.join(work, "demo", "data")
with open(os.path.join(bad, "missing_layer.ttkproject"), "w", encoding="utf-8") as f:
    f.write(old.replace("data/old.gpkg|layername=buildings", "data/nothing_here.gpkg|layername=buildings").replace("data/", data + "/"))
# a truncated sheet shapefile and one without its index, named by a project
for name, cut in (("truncated", True), ("no_index", False)):
    for ext in (".shp", ".shx", ".dbf", ".prj"):
        source = open(os.path.join(data, "sheets" + ext), "rb").read()
        if ext == ".shp" and cut:
            source = source[: len(source) // 3]
        if ext == ".shx" and not cut:
            continue
        open(os.path.join(bad, name + ext), "wb").write(source)
    with open(os.path.join(bad, name + ".ttkproject"), "w", encoding="utf-8") as f:
        f.write(old.replace("data/sheets.shp", os.path.join(bad, name + ".shp")).replace("data/", data + "/"))
with open(os.path.join(bad, "not_a_template.qpt"), "w", encoding="utf-8") as f:
    f.write("<html>not a layout</html>\n")
with open(os.path.join(bad, "empty.ttkproject"), "w") as f:
    pass
EOF

if [ "$big" = 1 ]; then
  bigdata=$ROOT/$BUILD_DIR/soak-bigdata
  if [ ! -f "$bigdata/big.ttkproject" ]; then
    mkdir -p "$bigdata"
    echo "writing the big data into $bigdata (a few minutes, once)"
    scripts/make_bigdata_bench_data.py "$bigdata"
  fi
  projects=("$bigdata/big.ttkproject" "$work/demo/new.ttkproject")
else
  projects=("$work/demo/old.ttkproject" "$work/demo/new.ttkproject")
fi

# a display of its own: Xvfb picks a free number
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
HOME=$work/home openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# GDAL's block cache takes up to 5 % of the memory by default (1.2 GB on a 24 GB
# machine), and fills as the big photo is seen in new places: a cache, not a leak, but
# it would keep the resident size growing past the warm-up. Held small, it is full
# within the warm-up, and growth after it is ours.
export GDAL_CACHEMAX=64

stamp=$(date +%Y%m%d-%H%M%S)
results=$ROOT/$BUILD_DIR/soak/$stamp
mkdir -p "$results"
args=(--work "$work" --program "$work/program/orvanta-sync" --projects "${projects[@]}"
      --replay-out "$results/replay.jsonl")
if [ -n "$replay" ]; then
  args+=(--replay "$replay")
else
  args+=(--minutes "$minutes")
  [ -n "$seed" ] && args+=(--seed "$seed")
  [ "$big" = 1 ] && args+=(--big)
fi
set +e
/usr/bin/python3 scripts/soak.py "${args[@]}" | tee "$results/output.txt"
status=${PIPESTATUS[0]}
set -e
cp "$work/program.log" "$work/rss.csv" "$results/" 2>/dev/null || true
echo "results: $results"
exit "$status"
