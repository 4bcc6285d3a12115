#!/usr/bin/env bash
# Fuzzes the record reader, the record viewer, the workbook readers, the
# instruction tables of the batch modification, the matching rule, the ISBN
# rules and the record round trip with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of ./test.sh.
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
#   SECONDS  how long each target runs (default 60; 0 builds the targets only)
#   TARGET   record_file, viewer, workbook, instruction_table, mapping_file, duplicate_rule,
#            isbn, record_roundtrip (default: all; the prefix fuzz_ may be given)
# Each run ends with libFuzzer's final statistics (executions, time); a crash
# stops the run and leaves the input that caused it in the output folder.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${LUMARIN_FUZZ_DIR:-/tmp/lumarin-fuzz}"
SECONDS_EACH="${1:-60}"
shift || true
TARGETS=()
for t in "$@"; do TARGETS+=("${t#fuzz_}"); done
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(record_file viewer workbook instruction_table mapping_file duplicate_rule isbn record_roundtrip)
command -v clang++ >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -q clang >/dev/null
mkdir -p "$OUT/obj"

# The engine's sources without Qt or sound, and the viewer's dictionary.
cmake -DINPUT="$ROOT/viewer/cnmarc_dictionary.txt" -DOUTPUT="$OUT/cnmarc_dictionary_data.cpp" \
  -DSYMBOL=kCnmarcDictionaryText -P "$ROOT/scripts/embed_text.cmake"
SOURCES=()
for src in "$ROOT"/core/*.cpp "$ROOT"/viewer/*.cpp; do
  [ "$(basename "$src")" = alsa_beeper.cpp ] || SOURCES+=("$src")
done
SOURCES+=("$ROOT"/features/{dup_rules,dup_index,batch_edit,grid_file,accession}.cpp "$OUT/cnmarc_dictionary_data.cpp")

FLAGS=(-std=c++20 -O1 -g -fno-sanitize-recover=all -I"$ROOT" -I"$ROOT/tests")
OBJECTS=()
for src in "${SOURCES[@]}"; do
  obj="$OUT/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
  # Compiled again only when the source or a header of the engine changed.
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
    [ -n "$(find "$ROOT/core" "$ROOT/features" "$ROOT/viewer" -name '*.h' -newer "$obj" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$src" -o "$obj"
  fi
  OBJECTS+=("$obj")
done
for target in "${TARGETS[@]}"; do
  bin="$OUT/fuzz_$target"
  if [ "$target" = workbook ]; then
    # The workbook readers (.xlsx and .xls) and writers with the libraries they use.
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address,undefined "$ROOT/fuzz/fuzz_workbook.cpp" "${OBJECTS[@]}" \
      "$ROOT"/sheet/*.cpp $(pkg-config --cflags --libs libzip pugixml xlsxwriter zlib) -o "$bin"
  elif [ ! -f "$bin" ] || [ -n "$(find "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" -newer "$bin" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address,undefined "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" -o "$bin"
  fi
done

[ "$SECONDS_EACH" != 0 ] || exit 0
for target in "${TARGETS[@]}"; do
  corpus="$OUT/corpus-$target"
  mkdir -p "$corpus"
  # Record targets start from the shared sample files when they are there.
  case "$target" in
    record_file | record_roundtrip | viewer)
      for f in "$ROOT"/../shared/data/real/*; do
        case "$f" in *.mrc | *.marc | *.iso | *.dat | *.usmarc) cp -n "$f" "$corpus/" 2>/dev/null || true ;; esac
      done
      ;;
  esac
  LIMITS=(-max_len=20000)
  if [ "$target" = instruction_table ]; then
    printf '4,3\r\ncw 0,48\r\n0,0,\xd7\xd6\xb6\xce\r\n0,1,200a\r\n1,1,\xd0\xde\xb8\xc4\r\n3,1,x\r\n0,2,905\r\n1,2,\xc9\xbe\xb3\xfd\r\n' \
      >"$corpus/seed.txt"
    LIMITS=(-max_len=4096)
  fi
  if [ "$target" = workbook ]; then
    for f in "$ROOT"/../shared/data/sheets/*.xls*; do [ -f "$f" ] && cp -n "$f" "$corpus/" 2>/dev/null || true; done
    LIMITS=(-max_len=200000 -rss_limit_mb=2048)
  fi
  echo "== fuzz_$target, ${SECONDS_EACH}s"
  (cd "$OUT" && "./fuzz_$target" "$corpus" -max_total_time="$SECONDS_EACH" "${LIMITS[@]}" -timeout=10 \
    -print_final_stats=1)
done
