#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests, the benchmarks and the
# demo need. Idempotent: packages already installed are left alone, and nothing is
# fetched when all are present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # map engine and forms
  libqgis-dev qgis-providers libqt5sql5-sqlite qtbase5-dev libqt5svg5-dev libqt5webkit5-dev
  qttools5-dev-tools
  # raster and vector I/O, user database, HTTP, password hashes, X11 window search
  libgdal-dev gdal-bin libsqlite3-dev libcurl4-openssl-dev libcrypt-dev libx11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils libxtst-dev xdotool openbox
  # fuzzing (scripts/fuzz.sh): clang, whose libFuzzer and sanitizer runtimes are in libclang-rt
  clang libclang-rt-14-dev
  # icon sizes, checks of the desktop entry and metainfo, the package check
  librsvg2-bin desktop-file-utils appstream shared-mime-info debootstrap
  # demo regeneration (scripts/make_demo.py)
  python3-gdal python3-numpy
  # Japanese captions, and Qt's and the map engine's own dialogs in Japanese
  fonts-noto-cjk qttranslations5-l10n qgis-common
  # PostGIS layers end to end: the tests start a throwaway server of their own
  postgresql-15 postgresql-15-postgis-3
  # the check-place list a team shares in PostgreSQL
  libpq-dev
  # photos from a web server end to end: the tests start a throwaway nginx of their own
  nginx
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# Installing a server package starts its service (nginx on port 80, a PostgreSQL
# cluster), and fails when that port is taken. The tests start servers of their own, so
# no service is started by this install: a policy-rc.d that refuses, for this install
# only, unless the machine has one already.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
