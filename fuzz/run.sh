#!/usr/bin/env bash
# Fuzzes the record reader and the record decoder with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the instruction-table
# loader of the batch modification. Not part of ./test.sh.
# Usage: fuzz/run.sh [SECONDS] [record_file|instruction_table|all]   (default 120 all)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${LUMARIN_FUZZ_DIR:-/tmp/lumarin-fuzz}"
mkdir -p "$OUT/corpus"
command -v clang++ >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -q clang >/dev/null
SOURCES=()
for name in text errors clock paths line_file marc_record marc_reader; do SOURCES+=("$ROOT/core/$name.cpp"); done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$ROOT" -I"$ROOT/tests" "$ROOT/fuzz/fuzz_record_file.cpp" "${SOURCES[@]}" -o "$OUT/fuzz_record_file"
# Seed the corpus with the shared sample files when they are there.
for f in "$ROOT"/../shared/data/real/*; do
  case "$f" in *.mrc|*.marc|*.iso|*.dat|*.usmarc) cp -n "$f" "$OUT/corpus/" 2>/dev/null || true ;; esac
done
target="${2:-all}"
if [ "$target" = all ] || [ "$target" = record_file ]; then
  "$OUT/fuzz_record_file" "$OUT/corpus" -max_total_time="${1:-120}" -max_len=20000 -timeout=10 -print_final_stats=1
fi
if [ "$target" = all ] || [ "$target" = instruction_table ]; then
  mkdir -p "$OUT/table-corpus"
  printf '4,3\r\ncw 0,48\r\n0,0,\xd7\xd6\xb6\xce\r\n0,1,200a\r\n1,1,\xd0\xde\xb8\xc4\r\n3,1,x\r\n0,2,905\r\n1,2,\xc9\xbe\xb3\xfd\r\n' \
    > "$OUT/table-corpus/seed.txt"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$ROOT" -I"$ROOT/tests" "$ROOT/fuzz/fuzz_instruction_table.cpp" "${SOURCES[@]}" "$ROOT/core/record_builder.cpp" \
    "$ROOT"/features/{batch_edit,grid_file,accession,dup_rules,dup_paths}.cpp -o "$OUT/fuzz_instruction_table"
  "$OUT/fuzz_instruction_table" "$OUT/table-corpus" -max_total_time="${1:-120}" -max_len=4096 -timeout=10 \
    -print_final_stats=1
fi
