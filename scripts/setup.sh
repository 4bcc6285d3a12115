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
  libxlsxwriter-dev libzip-dev libpugixml-dev zlib1g-dev python3-openpyxl
  fonts-wqy-microhei fonts-liberation2
  dpkg-dev file poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing and this user cannot install them (not root, no sudo):" >&2
      echo "  ${missing[*]}" >&2
      echo "Ask an administrator to run, as root:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      echo "then run this script again." >&2
      exit 1
    fi
    SUDO=(sudo)
  fi
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LUMARIN_BUILD_DIR:-$ROOT/build}"
# Configuring again is quick when nothing changed, and picks up any change to
# the CMake files or the options.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
