#!/usr/bin/env bash
# Builds the .deb (cmake --build build --target package), checks its file
# list and dependencies, and checks that `cmake --install` lays out the same
# files. With --install it also installs the package with dpkg -i, runs the
# installed programs, removes it with dpkg -r and checks that nothing is
# left (needs root or sudo). Not part of ./test.sh: building the package
# builds everything.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${LUMARIN_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh" >/dev/null
cmake --build "$BUILD" --target package -j 2 >/dev/null
DEB="$(ls -t "$BUILD"/lumarin_*.deb | head -1)"
echo "package: $DEB"

fail() { echo "FAILED: $*" >&2; exit 1; }

EXPECTED=(
  ./usr/bin/lumarin
  ./usr/bin/lumarin-cli
  ./usr/share/applications/lumarin.desktop
  ./usr/share/mime/packages/lumarin-marc.xml
  ./usr/share/metainfo/org.lumarin.Lumarin.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/lumarin.svg
)
for size in 16 24 32 48 64 128 256; do EXPECTED+=("./usr/share/icons/hicolor/${size}x${size}/apps/lumarin.png"); done
FILES="$(dpkg-deb -c "$DEB" | awk '{print $6}' | grep -v '/$' | sort)"
WANT="$(printf '%s\n' "${EXPECTED[@]}" | sort)"
[ "$FILES" = "$WANT" ] || fail "file list differs:
$(diff <(echo "$WANT") <(echo "$FILES"))"
echo "file list: ${#EXPECTED[@]} files as expected"

DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libasound2 qt6-qpa-plugins fonts-wqy-microhei; do
  [[ "$DEPENDS" == *"$dep"* ]] || fail "Depends lacks $dep: $DEPENDS"
done
echo "depends: $DEPENDS"

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >/dev/null
STAGED="$(cd "$STAGE" && find . -type f | sort)"
[ "$STAGED" = "$WANT" ] || fail "cmake --install lays out other files:
$(diff <(echo "$WANT") <(echo "$STAGED"))"
echo "cmake --install: the same files"

if [ "${1:-}" = --install ]; then
  SUDO=()
  [ "$(id -u)" -ne 0 ] && SUDO=(sudo)
  "${SUDO[@]}" dpkg -i "$DEB" >/dev/null
  /usr/bin/lumarin-cli --help >/dev/null || fail "the installed lumarin-cli does not run"
  [ -f /usr/share/mime/packages/lumarin-marc.xml ] || fail "the MIME type is not installed"
  "${SUDO[@]}" dpkg -r lumarin >/dev/null
  for f in "${EXPECTED[@]}"; do [ ! -e "${f#.}" ] || fail "${f#.} is left after dpkg -r"; done
  dpkg-query -W -f='${Status}' lumarin 2>/dev/null | grep -q "install ok installed" && fail "still installed"
  echo "dpkg -i / dpkg -r: installed, ran, removed cleanly"
fi
echo "package test passed"
