#!/usr/bin/env bash
# Fuzzes the record reader and the record decoder with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of ./test.sh.
# Usage: fuzz/run.sh [SECONDS] [TARGET]   (default 120 s, fuzz_record_file;
# fuzz_viewer takes the same bytes as a file opened in the record viewer;
# fuzz_instruction_table takes them as a batch-modification table file;
# fuzz_workbook takes them as a workbook for the .xlsx and .xls readers;
# fuzz_mapping_file as a saved "MARC转EXCEL" field mapping)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${LUMARIN_FUZZ_DIR:-/tmp/lumarin-fuzz}"
mkdir -p "$OUT/corpus"
command -v clang++ >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -q clang >/dev/null
SOURCES=()
for name in text errors clock paths pending_files line_file marc_record marc_reader; do SOURCES+=("$ROOT/core/$name.cpp"); done
TARGET="${2:-fuzz_record_file}"
if [ "$TARGET" = fuzz_workbook ]; then
  # The workbook readers (.xlsx and .xls), seeded with the shared workbooks.
  mkdir -p "$OUT/corpus-workbook"
  SHEET_SOURCES=("$ROOT/core/text.cpp" "$ROOT/core/errors.cpp" "$ROOT"/sheet/*.cpp)
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$ROOT" "$ROOT/fuzz/fuzz_workbook.cpp" "${SHEET_SOURCES[@]}" \
    $(pkg-config --cflags --libs libzip pugixml xlsxwriter) -o "$OUT/fuzz_workbook"
  for f in "$ROOT"/../shared/data/sheets/*.xls*; do [ -f "$f" ] && cp -n "$f" "$OUT/corpus-workbook/" 2>/dev/null || true; done
  exec "$OUT/fuzz_workbook" "$OUT/corpus-workbook" -max_total_time="${1:-120}" -max_len=200000 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1
fi
CORPUS="$OUT/corpus"
MAX_LEN=20000
if [ "$TARGET" = fuzz_viewer ]; then
  cmake -DINPUT="$ROOT/viewer/cnmarc_dictionary.txt" -DOUTPUT="$OUT/cnmarc_dictionary_data.cpp" \
    -DSYMBOL=kCnmarcDictionaryText -P "$ROOT/scripts/embed_text.cmake"
  SOURCES+=("$ROOT"/viewer/*.cpp "$OUT/cnmarc_dictionary_data.cpp")
fi
if [ "$TARGET" = fuzz_instruction_table ]; then
  SOURCES+=("$ROOT"/core/{record_builder,field_spec}.cpp "$ROOT"/features/{batch_edit,grid_file,accession,dup_rules}.cpp)
  CORPUS="$OUT/table-corpus"
  MAX_LEN=4096
  mkdir -p "$CORPUS"
  printf '4,3\r\ncw 0,48\r\n0,0,\xd7\xd6\xb6\xce\r\n0,1,200a\r\n1,1,\xd0\xde\xb8\xc4\r\n3,1,x\r\n0,2,905\r\n1,2,\xc9\xbe\xb3\xfd\r\n' \
    > "$CORPUS/seed.txt"
fi
[ "$TARGET" = fuzz_mapping_file ] && SOURCES+=("$ROOT/features/mapping_grid_file.cpp")
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$ROOT" -I"$ROOT/tests" "$ROOT/fuzz/$TARGET.cpp" "${SOURCES[@]}" -o "$OUT/$TARGET"
# Seed the corpus with the shared sample files when they are there.
for f in "$ROOT"/../shared/data/real/*; do
  case "$f" in *.mrc|*.marc|*.iso|*.dat|*.usmarc) cp -n "$f" "$OUT/corpus/" 2>/dev/null || true ;; esac
done
"$OUT/$TARGET" "$CORPUS" -max_total_time="${1:-120}" -max_len="$MAX_LEN" -timeout=10 -print_final_stats=1
