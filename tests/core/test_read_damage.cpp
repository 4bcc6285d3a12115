// The reader's damage report: every place it passes over, pads or reads
// twice, with the offset, the kind and where it went on — and the warning a
// job gives after reading a damaged file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/common.h"
#include "features/isbn_list.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace lumarin {
void PrintTo(const DamagePlace& p, std::ostream* os) {
  *os << "{kind " << static_cast<int>(p.kind) << ", offset " << p.offset << ", length " << p.length << ", record "
      << p.recordNo << ", declared " << p.declaredLength << ", resume " << p.resumeAt << "}";
}
}  // namespace lumarin

namespace {

std::string Book(int n) {
  return MakeBookRecord("ID" + std::to_string(n), "7-5006-3772-" + std::to_string(n % 10), "书名" + std::to_string(n),
                        "作者");
}

// The record with the length its leader declares changed by `delta`.
std::string WithDeclaredLength(const std::string& record, long delta) {
  char head[8];
  std::snprintf(head, sizeof head, "%05ld", static_cast<long>(record.size()) + delta);
  return std::string(head) + record.substr(5);
}

int64_t Size(const std::string& s) { return static_cast<int64_t>(s.size()); }

class ReadDamage : public ::testing::Test {
 protected:
  MarcFileCheck Check(const std::string& bytes) {
    WriteFile(path, bytes);
    return VerifyMarcFile(t.ctx, path);
  }
  TempDir dir;
  TestContext t{dir.path()};
  std::string path = dir.File("supplier.iso");
};

// One file with a good record first, each kind of damage that the reader
// reads past, and a good record last; the report names each place in order.
TEST_F(ReadDamage, AFileWithEveryKindOfDamageInsideIsReportedPlaceByPlace) {
  const std::string garbage = "GARBAGE-GARBAGE-GARBAGE!";  // no leader-like 8 bytes in it
  const std::string r1 = Book(1), r2 = Book(2), r3 = Book(3), r4 = Book(4), r5 = Book(5), r6 = Book(6), r7 = Book(7);
  const std::string tooShort = WithDeclaredLength(r3, -10);  // its last 10 bytes lie past the declared end
  const std::string tooLong = WithDeclaredLength(r5, 10);    // takes in CR LF and 8 bytes of record 6

  std::string file;
  const int64_t at1 = Size(file);
  file += r1 + "\r\n";
  const int64_t atGarbage = Size(file);
  file += garbage + "\r\n";
  const int64_t at2 = Size(file);
  file += r2 + "\r\n";
  const int64_t at3 = Size(file);
  file += tooShort + "\r\n";
  const int64_t at4 = Size(file);
  file += r4 + "\r\n";
  const int64_t at5 = Size(file);
  file += tooLong + "\r\n";
  const int64_t at6 = Size(file);
  file += r6 + "\r\n" + r7 + "\r\n";
  ASSERT_EQ(at1, 0);

  MarcFileCheck check = Check(file);
  EXPECT_EQ(check.records, 7);
  EXPECT_EQ(check.fileSize, Size(file));

  DamagePlace garbageSkipped{DamageKind::kGarbageSkipped, atGarbage, Size(garbage), 1, 0, at2};
  DamagePlace restOfRecord3{DamageKind::kRecordLongerThanDeclared, at3, 10, 3, Size(r3) - 10, at4};
  DamagePlace overlapOf5{DamageKind::kDeclaredLengthTooLong, at5, 8, 5, Size(r5) + 10, at6};
  EXPECT_EQ(check.places, (std::vector<DamagePlace>{garbageSkipped, restOfRecord3, overlapOf5}));
}

// Damage that ends the reading, one file each.
TEST_F(ReadDamage, DamageThatEndsTheReadingIsReportedWithWhatWasLost) {
  const std::string r1 = Book(1), r2 = Book(2), r3 = Book(3);
  const std::string all99999 = WithDeclaredLength(r1, 99999 - Size(r1));
  const std::string tail = "no record here, only some text";
  struct Case {
    const char* name;
    std::string bytes;
    int64_t records;
    DamagePlace place;
  } cases[] = {
      {"file begins with a blank line", "\r\n" + r1, 0, {DamageKind::kDamagedFirstLeader, 0, Size(r1) + 2, 0, 0, -1}},
      {"first leader is not a leader",
       "0071Anam" + r1.substr(8) + "\r\n" + r2,
       0,
       {DamageKind::kDamagedFirstLeader, 0, Size(r1) + 2 + Size(r2), 0, 0, -1}},
      {"file shorter than a leader", "00714na", 0, {DamageKind::kDamagedFirstLeader, 0, 7, 0, 0, -1}},
      {"last record cut short by the end",
       r1 + "\r\n" + r2.substr(0, Size(r2) - 100),  // inside its data: the directory is whole
       2,
       {DamageKind::kCutShortByEndOfFile, Size(r1) + 2, 100, 2, Size(r2), -1}},
      {"declared length swallows the rest",
       all99999 + "\r\n" + r2 + "\r\n" + r3,
       1,
       {DamageKind::kSwallowedRestOfFile, 0, 99999 - (Size(r1) + 2 + Size(r2) + 2 + Size(r3)), 1, 99999, -1}},
      {"text after the last record",
       r1 + "\r\n" + tail,
       1,
       {DamageKind::kUnreadableTail, Size(r1) + 2, Size(tail), 1, 0, -1}},
      {"a few bytes after the last record",
       r1 + "\r\n" + r2 + "\r\nxyz",
       2,
       {DamageKind::kUnreadableTail, Size(r1) + Size(r2) + 4, 3, 2, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarcFileCheck check = Check(c.bytes);
    EXPECT_EQ(check.records, c.records);
    EXPECT_EQ(check.places, std::vector<DamagePlace>{c.place});
  }
}

TEST_F(ReadDamage, SeparatorsBetweenRecordsAndAnEmptyFileAreNoDamage) {
  const std::string r1 = Book(1), r2 = Book(2);
  for (const std::string& bytes :
       {std::string(), r1 + "\r\n" + r2 + "\r\n", r1 + std::string("\0\n\r\x1D\x1D\0", 6) + r2,
        r1 + "\n\n\n" + r2 + std::string(3, '\0')}) {
    MarcFileCheck check = Check(bytes);
    EXPECT_TRUE(check.places.empty()) << DamageWhat(check.places.front());
  }
}

// The report is a side line: the records handed on do not change when the
// reader reports its damage.
TEST_F(ReadDamage, ListeningChangesNoRecord) {
  const std::string r1 = Book(1), r2 = Book(2);
  WriteFile(path, r1 + "junk-junk-junk" + WithDeclaredLength(r2, 7) + "\r\n" + r1 + "\r\n" + r2.substr(0, 60));
  auto read = [&](Context& ctx) {
    std::vector<std::string> got;
    ScanMarcFile(ctx, path, [&](int64_t, const std::string& r, bool&) { got.push_back(r); });
    return got;
  };
  const std::vector<std::string> quiet = read(t.ctx);
  ReadDamageLog log;
  Context listening = t.ctx;
  listening.damage = &log;
  EXPECT_EQ(read(listening), quiet);
  EXPECT_EQ(log.PlacesOf(path).size(), 3u);
}

TEST_F(ReadDamage, AJobThatReadADamagedFileWarnsOnceAfterItsCompletionMessage) {
  const std::string r1 = Book(1), r2 = Book(2);
  WriteFile(path, r1 + "\r\nGARBAGE-GARBAGE-GARBAGE!\r\n" + r2 + "\r\n" + r1.substr(0, 50));
  IsbnListSettings s;
  s.marcFile = path;
  s.isbnFile = dir.File("isbn.txt");
  ASSERT_EQ(RunIsbnList(t.ctx, s), JobOutcome::Done);  // two passes over the file, one warning
  ASSERT_EQ(t.shell.messages.size(), 2u);
  EXPECT_TRUE(t.shell.messages[0].result);
  EXPECT_EQ(t.shell.messages[1].style, MessageStyle::Warning);
  const std::string warning = GbkToUtf8(t.shell.messages[1].text);
  EXPECT_EQ(warning.rfind("文件中有2处损坏", 0), 0u) << warning;
  EXPECT_NE(warning.find(path), std::string::npos) << warning;
  EXPECT_EQ(t.ctx.damage, nullptr);

  t.shell.messages.clear();
  WriteFile(path, r1 + "\r\n" + r2 + "\r\n");
  ASSERT_EQ(RunIsbnList(t.ctx, s), JobOutcome::Done);
  EXPECT_EQ(t.shell.messages.size(), 1u);  // a clean file: the completion message alone
}

TEST_F(ReadDamage, AJobThatFailsShowsNoDamageNoticeAndTheOuterScopeSeesNothingOfTheInner) {
  WriteFile(path, "\r\n" + Book(1));
  try {
    ReadDamageNotice notice(t.ctx);
    CountMarcRecords(t.ctx, path);
    throw std::runtime_error("disk gone");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(t.shell.messages.empty());

  {
    ReadDamageNotice outer(t.ctx);
    {
      ReadDamageNotice inner(t.ctx);
      CountMarcRecords(t.ctx, path);
    }
    EXPECT_EQ(t.shell.messages.size(), 1u);
  }
  EXPECT_EQ(t.shell.messages.size(), 1u);
}

}  // namespace

namespace {

// The shared sample files, damaged ones included: records and places as the
// reader finds them.
TEST_F(ReadDamage, TheRealSampleFilesReportTheirDamage) {
  LUMARIN_REQUIRE_REAL_DATA();
  struct Case {
    const char* name;
    int64_t records;
    size_t places;
    DamageKind firstKind;
  } cases[] = {
      {"marc21_camel10.usmarc", 10, 0, {}},
      {"cmarc_tw_proquest_ebooks_utf8.mrc", 38, 0, {}},
      {"broken_reclen_over_99999.mrc", 3, 1, DamageKind::kRecordLongerThanDeclared},
      {"broken_filler_between_records.usmarc", 0, 1, DamageKind::kDamagedFirstLeader},
      {"broken_wrong_leader_length.mrc", 1, 1, DamageKind::kUnreadableTail},
      {"broken_pride_prejudice_many_errors.mrc", 369, 12, DamageKind::kGarbageSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = RealDataFile(c.name);
    ASSERT_TRUE(FileExists(file));
    MarcFileCheck check = VerifyMarcFile(t.ctx, file);
    EXPECT_EQ(check.records, CountMarcRecords(t.ctx, file));
    EXPECT_EQ(check.records, c.records);
    ASSERT_EQ(check.places.size(), c.places);
    if (c.places > 0) EXPECT_EQ(check.places.front().kind, c.firstKind);
  }
}

}  // namespace
