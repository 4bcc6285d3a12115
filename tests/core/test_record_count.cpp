// CountMarcRecords steps from leader to leader through a clean file; its
// count and the damage it notes must be those of the full scan for any file,
// clean or damaged.
#include <gtest/gtest.h>

#include <random>

#include "core/common.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

struct Outcome {
  int64_t count = 0;
  std::vector<DamagePlace> damage;
};

// Installs a fresh damage log on the context for this one pass and clears the pointer afterwards,
// so each pass reports only its own damage and the context never keeps a pointer to this local
// log. The full pass runs ScanMarcFile with a callback that ignores every record, so only its
// returned count and logged places are compared.
Outcome Count(Context& ctx, const std::string& path, bool full) {
  ReadDamageLog log;
  ctx.damage = &log;
  Outcome o;
  o.count = full ? ScanMarcFile(ctx, path, [](int64_t, const std::string&, bool&) {}) : CountMarcRecords(ctx, path);
  o.damage = log.PlacesOf(path);
  ctx.damage = nullptr;
  return o;
}

void ExpectSameAsTheScan(Context& ctx, const std::string& path, const std::string& what) {
  SCOPED_TRACE(what);
  // The scan and the quick count each get their own log, so their damage lists can be compared one
  // for one.
  const Outcome scan = Count(ctx, path, true), count = Count(ctx, path, false);
  EXPECT_EQ(count.count, scan.count);
  EXPECT_EQ(count.damage, scan.damage);
}

std::string Book(int i) { return MakeBookRecord(std::to_string(i), "7-5006-3772-1", "书名", "作者"); }

}  // namespace

TEST(RecordCount, CleanAndDamagedFilesCountAsTheScanCounts) {
  TempDir dir;
  TestContext tc{dir.path()};
  // Two records joined by a line end, reused after damaged records so the count must find its way
  // back to clean leaders.
  const std::string two = Book(1) + "\r\n" + Book(2);
  std::string longer = Book(3);
  // The first five leader bytes hold the record length; 09999 declares far more bytes than the
  // record has.
  longer.replace(0, 5, "09999");
  std::string shorter = Book(4);
  // 00030 declares fewer bytes than the record really has.
  shorter.replace(0, 5, "00030");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one record, no line end", Book(1)},
      {"records and every kind of separator", Book(1) + std::string("\r\n\0\x1d\n", 5) + two + "\r\n\r\n"},
      {"a line end before the first leader", "\r\n" + two},
      {"garbage between records", Book(1) + "\r\nxyz" + two},
      {"a tail of a few bytes", two + "\r\nab"},
      {"a tail of exactly eight bytes", two + "\r\n01234567"},
      {"cut short by the end", two + "\r\n" + Book(5).substr(0, 100)},
      {"declared too long", Book(1) + "\r\n" + longer + "\r\n" + two},
      {"declared too short", Book(1) + "\r\n" + shorter + "\r\n" + two},
      {"a leader of 23 bytes declared", "00023" + Book(1).substr(5) + "\r\n" + two},
  };
  for (const auto& c : cases) {
    // Every case writes to the same path, so each file replaces the one before it.
    const std::string path = dir.File("case.iso");
    WriteFile(path, c.bytes);
    ExpectSameAsTheScan(tc.ctx, path, c.what);
  }
  // A file that does not exist counts as zero records.
  EXPECT_EQ(CountMarcRecords(tc.ctx, dir.File("missing.iso")), 0);
}

TEST(RecordCount, RandomlyDamagedFilesCountAsTheScanCounts) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 random(seed);
  TempDir dir;
  TestContext tc{dir.path()};
  // The length argument keeps the NUL byte, which a plain literal would end the string at.
  const std::string separators("\r\n\0\x1d", 4);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const int records = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < records; ++i) {
      bytes += Book(i);
      // Between zero and three separators, picked at random, follow each record.
      for (unsigned n = random() % 4; n > 0; --n) bytes += separators[random() % separators.size()];
    }
    // Half the files stay clean; the others get a few bytes changed, cut or
    // inserted anywhere.
    if (round % 2 == 1) {
      for (unsigned n = 1 + random() % 3; n > 0; --n) {
        // The guard below keeps the string non-empty, so this modulo never divides by zero.
        const size_t at = random() % bytes.size();
        switch (random() % 3) {
          case 0:
            bytes[at] = static_cast<char>(random() % 256);
            break;
          case 1:
            // std::string::erase stops at the end, so a cut near the end removes only what
            // remains.
            bytes.erase(at, 1 + random() % 40);
            break;
          default:
            // A run of one repeated digit, which can look like a declared length to the counter.
            bytes.insert(at, std::string(1 + random() % 40, static_cast<char>('0' + random() % 10)));
        }
        // A cut can empty the file; one byte keeps the next position's modulo valid.
        if (bytes.empty()) bytes = "x";
      }
    }
    const std::string path = dir.File("random.iso");
    WriteFile(path, bytes);
    ExpectSameAsTheScan(tc.ctx, path, "round " + std::to_string(round));
  }
}

// A file of several read buffers: the clean count crosses buffer ends in
// line with its reads, and damage past the first buffer still hands the
// count to the full scan.
TEST(RecordCount, FilesOfSeveralReadBuffersCountAsTheScanCounts) {
  TempDir dir;
  TestContext tc{dir.path()};
  std::string clean;
  // Builds at least 10 MiB, that is 10,485,760 bytes; a line end follows every third record, so
  // some leaders come straight after a record and others after a line end.
  for (int i = 1; clean.size() < (10u << 20); ++i) clean += Book(i) + (i % 3 == 0 ? "\r\n" : "");
  std::string garbageLate = clean, cutLate = clean + "\r\n" + Book(7).substr(0, 60);
  garbageLate.insert(garbageLate.size() - 1000, "xyz");
  const struct {
    const char* what;
    // The references bind to the strings above, which outlive the array.
    const std::string& bytes;
  } cases[] = {{"clean", clean}, {"garbage in the last buffer", garbageLate}, {"cut short at the end", cutLate}};
  for (const auto& c : cases) {
    const std::string path = dir.File("big.iso");
    WriteFile(path, c.bytes);
    ExpectSameAsTheScan(tc.ctx, path, c.what);
  }
}
