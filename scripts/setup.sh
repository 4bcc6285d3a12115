#!/usr/bin/env bash
# Installs the Debian packages Lumarin needs (only those missing) and builds
# a Release build into build/. Run by run.sh and test.sh; quick when
# everything is already in place.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libcli11-dev libgtest-dev libgmock-dev
  libsqlite3-dev libasound2-dev
  libpq-dev postgresql
  libxlsxwriter-dev libzip-dev libpugixml-dev zlib1g-dev python3-openpyxl
  yaz
  fonts-wqy-microhei fonts-liberation2
  libyaz-dev
  dpkg-dev file poppler-utils
)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-packages.sh" "${PACKAGES[@]}"

BUILD="${LUMARIN_BUILD_DIR:-$ROOT/build}"
# Configuring again is quick when nothing changed, and picks up any change to
# the CMake files or the options.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
