#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite (the window
# tests on Qt's offscreen platform), then checks the formatting of the
# sources. ctest's options pass through: ./test.sh -R Reader
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
bash scripts/check-format.sh || status=1
exit $status
