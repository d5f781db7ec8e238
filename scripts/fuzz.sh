#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, build-fuzz/) and runs each for SECONDS,
# one after another on one core. Prints per target: executions, exec/s, coverage
# (cov/ft), corpus size and findings. Exits non-zero when any target found something.
#
#   scripts/fuzz.sh [--no-build] SECONDS [TARGET...]   targets: the names under fuzz/corpus/
#
# --no-build runs the targets as last built (while another build holds the lock).
# New inputs go to build-fuzz/corpus/<target> (kept between runs, never committed);
# findings (crash-*, timeout-*, oom-*, leak-*) to build-fuzz/findings/<target>/.
# Replay one: build-fuzz/fuzz/fuzz_<target> build-fuzz/findings/<target>/crash-...
set -euo pipefail

build_first=1
if [ "${1:-}" = --no-build ]; then
  build_first=0
  shift
fi
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--no-build] SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
lock=/tmp/orvanta-build.lock

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=(private_profile project_file kit_query scale_text print_text version_block template_check)
fi

if [ "$build_first" -eq 1 ]; then
  "$root/scripts/setup-debian.sh"
  # the machine is shared: one build at a time, under the common lock
  flock "$lock" env CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTA_FUZZ=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF >/dev/null
  flock "$lock" cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") -j2
fi

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# the targets switch leak detection off themselves (QGIS keeps allocations until exit)
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

summary=()
found=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  dict=()
  if [ -f "$root/fuzz/dict/$target.dict" ]; then dict=(-dict="$root/fuzz/dict/$target.dict"); fi

  echo "== $target: ${seconds} s (log: ${log#"$root"/})"
  touch "$log.start"
  # the first corpus folder takes the new inputs; the committed seeds stay as they are
  set +e
  "$binary" "$corpus" "$root/fuzz/corpus/$target" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  status=$?
  set -e

  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: U/Sb ... exec/s: E"
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(grep -oE '^stat::number_of_executed_units: +[0-9]+' "$log" | awk '{print $2}' || true)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  rate=$(grep -oE '^stat::average_exec_per_sec: +[0-9]+' "$log" | awk '{print $2}' || true)
  [ -n "$rate" ] || rate=$(sed -nE 's/.*exec\/s: ([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.*corp: ([0-9]+\/[0-9]+[a-zA-Z]+).*/\1/p' <<<"$last")
  mapfile -t crashes < <(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) -newer "$log.start" 2>/dev/null || true)
  if [ "$status" -ne 0 ] && [ ${#crashes[@]} -eq 0 ]; then
    crashes=("exit status $status, see ${log#"$root"/}")
  fi
  if [ ${#crashes[@]} -gt 0 ]; then
    found=1
  fi
  line=$(printf '%-16s %12s %8s %8s %8s %14s  %s' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" \
    "$([ ${#crashes[@]} -eq 0 ] && echo none || printf '%s ' "${crashes[@]#"$root"/}")")
  echo "$line"
  summary+=("$line")
done

echo
printf '%-16s %12s %8s %8s %8s %14s  %s\n' target executions exec/s cov ft corpus findings
printf '%s\n' "${summary[@]}"
exit "$found"
