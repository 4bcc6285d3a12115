#!/usr/bin/env bash
# Fuzzes the record reader, the record viewer, the workbook readers, the
# instruction tables of the batch modification, the mapping files, the
# matching rule, the ISBN rules and the record round trip with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of ./test.sh;
# .ci/run runs every target for 20 seconds.
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
#   SECONDS  how long each target runs (default 60; 0 builds the targets only)
#   TARGET   record_file, viewer, workbook, instruction_table, mapping_file, duplicate_rule,
#            isbn, record_roundtrip (default: all; the prefix fuzz_ may be given)
# Each target starts from its seed corpus, fuzz/corpus/TARGET/ (small inputs
# made by hand and every input that once failed; the sample files of
# ../shared/data are added when they are there). What a run learns and what
# it finds stay in LUMARIN_FUZZ_DIR (default build-fuzz/), never in the
# repository. Each run ends with libFuzzer's final statistics (executions,
# time); a crash stops the script with a failure and leaves the input that
# caused it there as crash-*. clang and its fuzzing runtime come from Debian
# (installed when missing, as root or through sudo).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${LUMARIN_FUZZ_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${1:-60}"
shift || true
ALL=(record_file viewer workbook instruction_table mapping_file duplicate_rule isbn record_roundtrip)
TARGETS=()
for t in "$@"; do
  t="${t#fuzz_}"
  [ -f "$ROOT/fuzz/fuzz_$t.cpp" ] || { echo "no fuzz target $t (known: ${ALL[*]})" >&2; exit 2; }
  TARGETS+=("$t")
done
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL[@]}")
bash "$ROOT/scripts/install-packages.sh" clang libclang-rt-dev pkg-config libzip-dev libpugixml-dev libxlsxwriter-dev libyaz-dev
mkdir -p "$OUT/obj"

# The engine's sources without Qt or sound, and the viewer's dictionaries.
for dictionary in cnmarc:kCnmarcDictionaryText marc21:kMarc21DictionaryText; do
  cmake -DINPUT="$ROOT/viewer/${dictionary%%:*}_dictionary.txt" -DOUTPUT="$OUT/${dictionary%%:*}_dictionary_data.cpp" \
    -DSYMBOL="${dictionary#*:}" -P "$ROOT/scripts/embed_text.cmake"
done
SOURCES=()
for src in "$ROOT"/core/*.cpp "$ROOT"/viewer/*.cpp; do
  [ "$(basename "$src")" = alsa_beeper.cpp ] || SOURCES+=("$src")
done
SOURCES+=("$ROOT"/features/{dup_rules,dup_index,batch_edit,grid_file,accession}.cpp "$OUT/cnmarc_dictionary_data.cpp" "$OUT/marc21_dictionary_data.cpp")

FLAGS=(-std=c++20 -O1 -g -fno-sanitize-recover=all -I"$ROOT" -I"$ROOT/tests")
OBJECTS=()
running=0
for src in "${SOURCES[@]}"; do
  obj="$OUT/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
  # Compiled again only when the source or a header of the engine changed;
  # as many at a time as there are processors.
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
    [ -n "$(find "$ROOT/core" "$ROOT/features" "$ROOT/viewer" -name '*.h' -newer "$obj" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$src" -o "$obj" &
    running=$((running + 1))
    if [ "$running" -ge "$(nproc)" ]; then
      wait -n
      running=$((running - 1))
    fi
  fi
  OBJECTS+=("$obj")
done
while [ "$running" -gt 0 ]; do
  wait -n
  running=$((running - 1))
done
for target in "${TARGETS[@]}"; do
  bin="$OUT/fuzz_$target"
  if [ "$target" = workbook ]; then
    # The workbook readers (.xlsx and .xls) and writers with the libraries they use.
    if [ ! -f "$bin" ] || [ -n "$(find "$ROOT/fuzz/fuzz_workbook.cpp" "$ROOT/sheet" "${OBJECTS[@]}" \
      -newer "$bin" | head -1)" ]; then
      clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address,undefined "$ROOT/fuzz/fuzz_workbook.cpp" "${OBJECTS[@]}" \
        "$ROOT"/sheet/*.cpp $(pkg-config --cflags --libs libzip pugixml xlsxwriter zlib yaz) -o "$bin"
    fi
  elif [ ! -f "$bin" ] || [ -n "$(find "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" -newer "$bin" | head -1)" ]; then
    clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address,undefined "$ROOT/fuzz/fuzz_$target.cpp" "${OBJECTS[@]}" \
      $(pkg-config --libs yaz) -o "$bin"
  fi
done

[ "$SECONDS_EACH" != 0 ] || exit 0
for target in "${TARGETS[@]}"; do
  corpus="$OUT/corpus-$target"
  mkdir -p "$corpus"
  # Record targets also start from the shared sample files when they are there.
  case "$target" in
    record_file | record_roundtrip | viewer)
      for f in "$ROOT"/../shared/data/real/*; do
        case "$f" in *.mrc | *.marc | *.iso | *.dat | *.usmarc) cp -n "$f" "$corpus/" 2>/dev/null || true ;; esac
      done
      ;;
    workbook)
      for f in "$ROOT"/../shared/data/sheets/*.xls*; do [ -f "$f" ] && cp -n "$f" "$corpus/" 2>/dev/null || true; done
      ;;
  esac
  LIMITS=(-max_len=20000)
  [ "$target" = instruction_table ] && LIMITS=(-max_len=4096)
  [ "$target" = workbook ] && LIMITS=(-max_len=200000 -rss_limit_mb=2048)
  echo "== fuzz_$target, ${SECONDS_EACH}s"
  # New inputs go to the first folder; the seeds are only read.
  (cd "$OUT" && "./fuzz_$target" "$corpus" "$ROOT/fuzz/corpus/$target" -max_total_time="$SECONDS_EACH" \
    "${LIMITS[@]}" -timeout=10 -print_final_stats=1)
done
