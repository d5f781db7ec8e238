#!/usr/bin/env bash
# The installed program: installed into a prefix inside the build tree and started with
# its program folder read only (as under /usr/bin), it saves its settings in the
# per-user folder, reads them back at the next start and writes nothing beside itself.
# Usage: installed_program_check.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$(cd "$1" && pwd)
cmake=${2:-cmake}
work="$build/install-check"
# a run that failed midway may have left the folder read only
if [ -d "$work" ]; then chmod -R u+w "$work"; rm -rf "$work"; fi
mkdir -p "$work/config" "$work/home"
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
bin="$work/prefix/bin"
demo="$work/prefix/share/orvanta-sync/demo"
settings="$work/config/orvanta-sync/orvanta_sync.ini"

# root writes into any folder whose mode forbids it; only a read-only mount stops it
read_only=()
if [ "$(id -u)" -eq 0 ]; then
  for candidate in "unshare --mount" "unshare --user --map-root-user --mount"; do
    if $candidate sh -c 'mount --bind -o ro "$1" "$1" && ! touch "$1/.probe" 2>/dev/null' sh "$bin" 2>/dev/null; then
      read -r -a read_only <<<"$candidate"
      break
    fi
  done
  if [ ${#read_only[@]} -eq 0 ]; then
    echo "Running as root without mount namespaces: the program folder cannot be made read only."
    exit 1
  fi
else
  chmod a-w "$bin"
fi

start() {
  local shot=$1
  local command=(env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" HOME="$work/home"
    "$bin/orvanta-sync" "$demo/old.ttkproject" "$demo/new.ttkproject" --screenshot "$shot")
  if [ ${#read_only[@]} -gt 0 ]; then
    command=("${read_only[@]}" sh -c 'mount --bind -o ro "$1" "$1" && shift && exec "$@"' sh "$bin" "${command[@]}")
  fi
  timeout 180 "${command[@]}" >>"$work/program.log" 2>&1
  if [ ! -s "$shot" ]; then
    echo "The installed program did not start on the demo; its output:"
    cat "$work/program.log"
    exit 1
  fi
}

fail() {
  echo "$1"
  exit 1
}

# the file types the menu entry names are ones the MIME database takes
update-mime-database "$work/prefix/share/mime"
grep -qx 'application/x-orvanta-project:\*\.ttkproject' <(cut -d: -f2- "$work/prefix/share/mime/globs2") ||
  fail "The MIME database does not know *.ttkproject."

start "$work/first.png"
[ -f "$settings" ] || fail "No settings file in the per-user folder $settings after the first start."
[ "$(ls -A "$bin")" = "orvanta-sync" ] || fail "Files beside the installed executable: $(ls -A "$bin")"

# what the user changed must come back; a key taken away is written again at the end
title1='ウィンドウ１のタイトルカスタムテキスト'
title2='ウィンドウ２のタイトルカスタムテキスト'
grep -q "^$title1=" "$settings" || fail "The first start saved no $title1: $(cat "$settings")"
# the program writes CR LF line ends; the edited line keeps its own
sed -i -e "s/^$title1=[^\r]*/$title1=設置した旧図/" -e "/^$title2=/d" "$settings"

start "$work/second.png"
grep -qx "$title1=設置した旧図" <(tr -d '\r' <"$settings") || fail "The second start did not keep the changed setting: $(grep "^$title1" "$settings")"
grep -q "^$title2=" "$settings" || fail "The second start saved no settings."
[ "$(ls -A "$bin")" = "orvanta-sync" ] || fail "Files beside the installed executable: $(ls -A "$bin")"
echo "The installed program kept its settings in $settings."
