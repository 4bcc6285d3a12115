#!/usr/bin/env bash
# Fuzzes the record reader, the matching rule, the ISBN rules and the record
# round trip with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
# Not part of ./test.sh.
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
#   SECONDS  how long each target runs (default 60; 0 builds the targets only)
#   TARGET   record_file, duplicate_rule, isbn, record_roundtrip (default: all)
# Each run ends with libFuzzer's final statistics (executions, time); a crash
# stops the run and leaves the input that caused it in the output folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${LUMARIN_FUZZ_DIR:-/tmp/lumarin-fuzz}"
SECONDS_EACH="${1:-60}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(record_file duplicate_rule isbn record_roundtrip)
command -v clang++ >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -q clang >/dev/null

SOURCES=()
for name in text errors clock paths line_file marc_record marc_reader read_damage damage_report isbn record_builder; do
  SOURCES+=("$ROOT/core/$name.cpp")
done
SOURCES+=("$ROOT/features/dup_rules.cpp" "$ROOT/features/dup_index.cpp")
FLAGS=(-std=c++20 -O1 -g -fno-sanitize-recover=all -I"$ROOT" -I"$ROOT/tests")
mkdir -p "$OUT/obj"
OBJECTS=()
for src in "${SOURCES[@]}"; do
  obj="$OUT/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
  # Compiled again only when the source or a header of the engine changed.
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$ROOT/core" "$ROOT/features" -name '*.h' -newer "$obj" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$src" -o "$obj"
  fi
  OBJECTS+=("$obj")
done
for target in "${TARGETS[@]}"; do
  bin="$OUT/fuzz_$target"
  if [ ! -f "$bin" ] || [ -n "$(find "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" -newer "$bin" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address,undefined "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" -o "$bin"
  fi
done

[ "$SECONDS_EACH" != 0 ] || exit 0
for target in "${TARGETS[@]}"; do
  corpus="$OUT/corpus-$target"
  mkdir -p "$corpus"
  # Record targets start from the shared sample files when they are there.
  if [ "$target" = record_file ] || [ "$target" = record_roundtrip ]; then
    for f in "$ROOT"/../shared/data/real/*; do
      case "$f" in *.mrc|*.marc|*.iso|*.dat|*.usmarc) cp -n "$f" "$corpus/" 2>/dev/null || true ;; esac
    done
  fi
  echo "== fuzz_$target, ${SECONDS_EACH}s"
  (cd "$OUT" && "./fuzz_$target" "$corpus" -max_total_time="$SECONDS_EACH" -max_len=20000 -timeout=10 \
    -print_final_stats=1)
done
