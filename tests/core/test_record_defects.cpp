// Records the decoders refuse: a job that reads one takes the reader's error
// path, and the damage report names exactly those records, whatever the
// damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>

#include "core/common.h"
#include "features/batch_edit.h"
#include "features/isbn_list.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "viewer/grid_rows.h"
#include "viewer/iso_viewer.h"

using namespace lumarin;

namespace {

std::string Good(int n) {
  return MakeRecord({{"001", "R" + std::to_string(n)},
                     {"010", "  " + Sf('a', "7-5006-3772-1") + Sf('d', "CNY20.00")},
                     {"200", "1 " + Sf('a', "Title " + std::to_string(n))}});
}

// The record with `bytes` written over it from byte `at` (0-based).
std::string Overwrite(std::string record, size_t at, const std::string& bytes) {
  record.replace(at, bytes.size(), bytes);
  return record;
}

constexpr size_t kBase = 12;         // leader positions 13-17
constexpr size_t kEntry2 = 24 + 12;  // the second directory entry
constexpr size_t kEntry2Length = kEntry2 + 3;
constexpr size_t kEntry2Start = kEntry2 + 7;

using RecordNumbers = std::set<int64_t>;

RecordNumbers ErrorPathRecords(RecordingShell& shell) {
  RecordNumbers numbers;
  for (const RecordedRecordError& e : shell.recordErrors) numbers.insert(e.recordNo);
  shell.recordErrors.clear();
  return numbers;
}

class RecordDefects : public ::testing::Test {
 protected:
  // The records on which each reading job took its error path.
  struct JobErrors {
    RecordNumbers isbnList, batchEdit, viewer;
    RecordNumbers Any() const {
      RecordNumbers all = isbnList;
      all.insert(batchEdit.begin(), batchEdit.end());
      all.insert(viewer.begin(), viewer.end());
      return all;
    }
  };

  JobErrors RunJobs(bool withBatchEdit = true) {
    JobErrors errors;
    IsbnListSettings list{path, dir.File("isbn.txt"), 0};
    EXPECT_EQ(RunIsbnList(t.ctx, list), JobOutcome::Done);
    errors.isbnList = ErrorPathRecords(t.shell);
    if (withBatchEdit) {
      BatchEditSettings edit;
      edit.sourceFile = path;
      edit.outputFile = dir.File("edited.iso");
      EXPECT_EQ(RunBatchEdit(t.ctx, edit), JobOutcome::Done);
      errors.batchEdit = ErrorPathRecords(t.shell);
    }
    IsoFileViewer viewer;
    std::vector<GridRow> rows;
    const RecordLoader grid = [&](const std::string& record, TextEncoding encoding) {
      LoadGridRows(record, &rows, encoding);
    };
    viewer.Open(t.ctx, path, grid);
    for (int64_t n = 2; n <= viewer.count(); ++n) viewer.GoTo(t.ctx, n, grid);
    errors.viewer = ErrorPathRecords(t.shell);
    return errors;
  }

  // The records the damage report names as refused.
  RecordNumbers Refused(MarcFileCheck* checkOut = nullptr) {
    MarcFileCheck check = VerifyMarcFile(t.ctx, path);
    RecordNumbers numbers;
    for (const DamagePlace& p : check.places)
      if (p.kind == DamageKind::kRecordRefused) numbers.insert(p.recordNo);
    if (checkOut) *checkOut = std::move(check);
    return numbers;
  }

  TempDir dir;
  TestContext t{dir.path()};
  std::string path = dir.File("supplier.iso");
};

// Each kind of damage in the leader's base address and the directory: which
// jobs refuse the record, and the report's place for it.
TEST_F(RecordDefects, AJobRefusesARecordExactlyWhenTheReportNamesIt) {
  const std::string good = Good(2);
  struct Case {
    const char* what;
    std::string record;
    std::optional<RecordDefectKind> defect;
    bool fieldJobsFail;  // the ISBN list and the batch modification (field table, TMarcRecord)
    bool viewerFails;    // the record grid
    std::string text;    // the report's "what" column, UTF-8
  } cases[] = {
      {"base address in hexadecimal", Overwrite(good, kBase, "0X2A5"), RecordDefectKind::BaseAddress, true, false,
       "第2条记录头标中的数据基地址（第13-17字节）“0X2A5”不是数字"},
      {"base address blank", Overwrite(good, kBase, "     "), RecordDefectKind::BaseAddress, true, false,
       "第2条记录头标中的数据基地址（第13-17字节）“\\x20\\x20\\x20\\x20\\x20”不是数字"},
      {"base address with a blank after it", Overwrite(good, kBase, good.substr(kBase + 1, 4) + " "),
       RecordDefectKind::BaseAddress, true, false,
       "第2条记录头标中的数据基地址（第13-17字节）“" + good.substr(kBase + 1, 4) + "\\x20”不是数字"},
      {"a letter in an entry's length", Overwrite(good, kEntry2Length, "00A0"), RecordDefectKind::EntryLength, false,
       true, "第2条记录目次第2项的字段长度“00A0”不是数字"},
      {"a letter in an entry's start", Overwrite(good, kEntry2Start, "000X3"), RecordDefectKind::EntryStart, false,
       true, "第2条记录目次第2项的起始位置“000X3”不是数字"},
      {"a NUL inside an entry's length", Overwrite(good, kEntry2Length + 1, std::string(1, '\0')),
       RecordDefectKind::EntryLength, false, true,
       "第2条记录目次第2项的字段长度“" + good.substr(kEntry2Length, 1) + "\\x20" + good.substr(kEntry2Length + 2, 2) +
           "”不是数字"},
      {"an entry of blanks", Overwrite(good, kEntry2, std::string(12, ' ')), RecordDefectKind::EntryLength, false, true,
       "第2条记录目次第2项的字段长度“”不是数字"},
      {"a base address past the end of the record", Overwrite(good, kBase, "09999"), RecordDefectKind::EntryLength,
       false, true, ""},
      // Damage that every job reads past without refusing the record.
      {"a letter in a tag", Overwrite(good, kEntry2, "0X0"), std::nullopt, false, false, ""},
      {"a base address with a sign", Overwrite(good, kBase, "+0" + good.substr(kBase + 2, 3)), std::nullopt, false,
       false, ""},
      {"a NUL before an entry's length", Overwrite(good, kEntry2Length, std::string(1, '\0')), std::nullopt, false,
       false, ""},
      {"a base address one byte short",
       Overwrite(good, kBase, std::to_string(100000 + std::stoi(good.substr(kBase, 5)) - 1).substr(1)), std::nullopt,
       false, false, ""},
      {"a good record", good, std::nullopt, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& record = c.record;
    const std::string first = Good(1), last = Good(3);
    WriteFile(path, first + "\r\n" + record + "\r\n" + last + "\r\n");
    const int64_t offset = static_cast<int64_t>(first.size() + 2);

    std::string handedOn = record;  // as the reader hands it on: NUL bytes as blanks
    std::replace(handedOn.begin(), handedOn.end(), '\0', ' ');
    std::optional<RecordDefect> defect = FindRecordDefect(handedOn);
    ASSERT_EQ(defect.has_value(), c.defect.has_value());
    if (defect) EXPECT_EQ(defect->kind, *c.defect);

    MarcFileCheck check;
    const RecordNumbers refused = Refused(&check);
    const JobErrors jobs = RunJobs();
    EXPECT_EQ(jobs.isbnList, c.fieldJobsFail ? RecordNumbers{2} : RecordNumbers{});
    EXPECT_EQ(jobs.batchEdit, c.fieldJobsFail ? RecordNumbers{2} : RecordNumbers{});
    EXPECT_EQ(jobs.viewer, c.viewerFails ? RecordNumbers{2} : RecordNumbers{});
    // A job refuses the record exactly when the report names it.
    EXPECT_EQ(jobs.Any(), refused);
    if (c.defect) {
      ASSERT_EQ(check.places.size(), 1u);
      const DamagePlace& place = check.places.front();
      EXPECT_EQ(place.kind, DamageKind::kRecordRefused);
      EXPECT_EQ(place.offset, offset);
      EXPECT_EQ(place.recordNo, 2);
      EXPECT_EQ(place.length, static_cast<int64_t>(record.size()));
      if (!c.text.empty()) EXPECT_EQ(GbkToUtf8(DamageWhat(place)), c.text);
      EXPECT_FALSE(DamageHow(place).empty());
    } else {
      EXPECT_TRUE(check.places.empty());
    }
    EXPECT_EQ(check.records, 3);
  }
}

// A record cut short inside its directory by the end of the file is padded
// with blanks; the grid reads blank entries and refuses it, so the report
// names it twice: cut short, and refused.
TEST_F(RecordDefects, ARecordCutShortInsideItsDirectoryIsCutShortAndRefused) {
  const std::string first = Good(1), second = MakeBookRecord("2", "7-5006-3772-1", "书", "著者");
  WriteFile(path, first + "\r\n" + second.substr(0, 60));
  MarcFileCheck check;
  EXPECT_EQ(Refused(&check), RecordNumbers{2});
  ASSERT_EQ(check.places.size(), 2u);
  EXPECT_EQ(check.places[0].kind, DamageKind::kCutShortByEndOfFile);
  EXPECT_EQ(check.places[1].kind, DamageKind::kRecordRefused);
  EXPECT_EQ(check.places[1].offset, check.places[0].offset);
  const JobErrors jobs = RunJobs();
  EXPECT_EQ(jobs.viewer, RecordNumbers{2});
  EXPECT_EQ(jobs.isbnList, RecordNumbers{});
}

// Random damage in the leader's base address and the directory of many
// records: the records the jobs refuse are those the report names, and the
// ISBN list refuses those whose base address is no number.
TEST_F(RecordDefects, RandomDamageInTheDirectoryIsReportedExactlyWhereAJobRefusesTheRecord) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  const std::string palette = std::string("0123456789 +-XaA") + '\0' + "\x1E\x1F\x1D\r\n";
  int refusedSeen = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string file;
    for (int n = 1; n <= 30; ++n) {
      std::string record = Good(n);
      const size_t base = static_cast<size_t>(std::stoi(record.substr(kBase, 5)));
      const int changes = static_cast<int>(rng() % 4);  // some records stay whole
      for (int i = 0; i < changes; ++i) {
        const size_t at = kBase + rng() % (base + 4 - kBase);
        record[at] = palette[rng() % palette.size()];
      }
      file += record + "\r\n";
    }
    WriteFile(path, file);
    MarcFileCheck check;
    const RecordNumbers refused = Refused(&check);
    const JobErrors jobs = RunJobs(false);
    EXPECT_EQ(jobs.Any(), refused);
    RecordNumbers baseAddress;
    for (const DamagePlace& p : check.places)
      if (p.kind == DamageKind::kRecordRefused && p.defect->kind == RecordDefectKind::BaseAddress)
        baseAddress.insert(p.recordNo);
    EXPECT_EQ(jobs.isbnList, baseAddress);
    refusedSeen += static_cast<int>(refused.size());
  }
  EXPECT_GT(refusedSeen, 0);  // the damage did reach the decoders' rules
}

}  // namespace
