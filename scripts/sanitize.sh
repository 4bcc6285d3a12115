#!/usr/bin/env bash
# Builds the engine and command tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own (build-asan/) and
# runs them; the first error a sanitizer finds stops the test program that
# met it and fails the run. LUMARIN_SANITIZE_GUI=1 adds the window tests.
# Run by .ci/run after ./test.sh; the packages are those of scripts/setup.sh.
# Usage: scripts/sanitize.sh [ctest arguments]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LUMARIN_ASAN_BUILD_DIR:-$ROOT/build-asan}"
FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARIN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
TARGETS=(core_tests cli_tests)
SELECT=(-E '^gui_')
if [ "${LUMARIN_SANITIZE_GUI:-0}" = 1 ]; then
  TARGETS=(all)
  SELECT=()
fi
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Qt's own allocations that live until the process ends are not ours.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "${SELECT[@]}" "$@"
