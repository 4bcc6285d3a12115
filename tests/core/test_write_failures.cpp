// A write that fails (disk full, file-size limit) ends the job: no record
// question, no completion message, the busy state and the bar left. Files
// written whole keep their old contents; appended files hold what they held
// before plus whole records, and the message counts those records.
#include <gtest/gtest.h>

#include <functional>

#include "core/common.h"
#include "features/dedup.h"
#include "features/isbn_check.h"
#include "features/isbn_convert.h"
#include "features/isbn_list.h"
#include "features/marc_check.h"
#include "features/supplier_extract.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace {

// Paths of the five inputs that MakeInputs writes into the temporary directory.
struct Files {
  std::string buyer, supplier, buyerList, supplierList, list;
};

// Builds 60 records with ISBNs 7-5006-1000-1 to 7-5006-1059-1 and titles that repeat every seven.
// The supplier file holds all 60 records and the buyer file holds every third one (i = 0, 3, 6 …
// 57, so 20). Every line ends in CRLF.
Files MakeInputs(const TempDir& dir) {
  Files f{dir.File("buyer.iso"), dir.File("supplier.iso"), dir.File("buyer.txt"), dir.File("supplier.txt"),
          dir.File("purchased.txt")};
  std::string buyer, supplier, buyerList, supplierList, list;
  for (int i = 0; i < 60; ++i) {
    const std::string isbn = "7-5006-" + std::to_string(1000 + i) + "-1";
    const std::string record = MakeBookRecord(std::to_string(i), isbn, "书名" + std::to_string(i % 7), "作者");
    if (i % 3 == 0) buyer += record + "\r\n";
    supplier += record + "\r\n";
    (i % 3 == 0 ? buyerList : supplierList) += isbn + "\r\n";
    supplierList += isbn + "\r\n";
    list += isbn + "\r\n";
  }
  WriteFile(f.buyer, buyer);
  WriteFile(f.supplier, supplier);
  WriteFile(f.buyerList, buyerList);
  WriteFile(f.supplierList, supplierList);
  WriteFile(f.list, list);
  return f;
}

// Runs the job under the limit; returns the error's message in UTF-8 (empty
// when nothing was raised).
std::string RunLimited(rlim_t limit, const std::function<void()>& job) {
  // The limit object stays alive across both the job and the catch, so every write the job makes
  // runs under it.
  FileSizeLimit fsize(limit);
  try {
    job();
  } catch (const EWriteError& e) {
    return GbkToUtf8(e.what());
  }
  return {};
}

// A job that ended on a write failure has asked no record question and shown no message with a
// result. It has also closed every busy scope it opened and hidden the progress bar.
void ExpectEndedQuietly(const RecordingShell& shell) {
  EXPECT_TRUE(shell.recordErrors.empty());
  for (const RecordedMessage& m : shell.messages) EXPECT_FALSE(m.result) << GbkToUtf8(m.text);
  EXPECT_EQ(shell.busyDepth, 0);
  EXPECT_FALSE(shell.progressVisible);
}

}  // namespace

// With a 200-byte limit, each job's output runs past the limit, and the outputs it writes whole
// must be left as they were.
TEST(WriteFailures, FilesWrittenWholeKeepTheirOldContents) {
  TempDir dir;
  const Files in = MakeInputs(dir);
  const std::string a = dir.File("a.out"), b = dir.File("b.out");
  struct Case {
    const char* name;
    std::function<void(Context&)> run;
  };
  const Case cases[] = {
      {"MARC check, both outputs",
       [&](Context& ctx) {
         MarcCheckSettings s;
         s.buyerSource = BuyerSource::File;
         s.buyerFile = in.buyer;
         s.supplierFile = in.supplier;
         s.mode = MatchMode::Isbn;
         s.newTitlesFile = a;
         s.commonTitlesFile = b;
         RunMarcCheck(ctx, s);
       }},
      {"ISBN check",
       [&](Context& ctx) {
         RunIsbnCheck(ctx, IsbnCheckSettings{in.buyerList, in.supplierList, a, b});
       }},
      {"ISBN list",
       [&](Context& ctx) {
         IsbnListSettings s;
         s.marcFile = in.supplier;
         s.isbnFile = a;
         RunIsbnList(ctx, s);
       }},
      {"ISBN conversion",
       [&](Context& ctx) {
         IsbnTextConvertSettings s;
         s.sourceFile = in.supplierList;
         s.targetFile = a;
         RunIsbnTextConversion(ctx, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are given their old contents again before each case, so a file left by an
    // earlier case cannot satisfy the checks.
    WriteFile(a, "old a\r\n");
    WriteFile(b, "old b\r\n");
    // A fresh context for each case means the recording shell starts with no messages, no busy
    // depth and no visible bar.
    TestContext t(dir.path());
    const std::string message = RunLimited(200, [&] { c.run(t.ctx); });
    EXPECT_NE(message.find("文件大小超出限制"), std::string::npos) << message;
    EXPECT_NE(message.find("原有的文件未被改动"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(a), "old a\r\n");
    EXPECT_EQ(ReadFile(b), "old b\r\n");
    ExpectEndedQuietly(t.shell);
  }
}

TEST(WriteFailures, AppendedFilesGrowByWholeRecordsOnly) {
  TempDir dir;
  const Files in = MakeInputs(dir);
  const std::string out = dir.File("out.iso");
  struct Case {
    const char* name;
    bool records;  // a record file (else an ISBN list)
    std::function<void(Context&)> run;
  };
  const Case cases[] = {
      {"MARC de-duplication", true,
       [&](Context& ctx) {
         MarcDedupSettings s;
         s.inputFile = in.supplier;
         s.outputFile = out;
         RunMarcDedup(ctx, s);
       }},
      {"ISBN de-duplication", false,
       [&](Context& ctx) {
         RunIsbnDedup(ctx, IsbnDedupSettings{in.supplierList, out});
       }},
      {"extraction in MARC order", true,
       [&](Context& ctx) {
         RunSupplierExtract(ctx, SupplierExtractSettings{in.supplier, in.list, 0, out});
       }},
      {"extraction in list order", true,
       [&](Context& ctx) {
         RunSupplierExtract(ctx, SupplierExtractSettings{in.supplier, in.list, 1, out});
       }},
  };
  for (const Case& c : cases) {
    // Each job runs under two limits, so the written prefix and the reported count are checked at
    // more than one cut point.
    for (rlim_t limit : {rlim_t(100), rlim_t(600)}) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      // The output is removed first, so everything in it after the run was appended by this run.
      std::remove(out.c_str());
      TestContext t(dir.path());
      const std::string message = RunLimited(limit, [&] { c.run(t.ctx); });
      const std::string written = ReadFile(out);
      int64_t whole = 0, end = 0;
      if (c.records) {
        // Rescanning the written file counts the records it can read, and end moves past each
        // record and its CRLF. If the last counted record does not end exactly at the file's size,
        // a partial record was left behind. When no record is found, end stays 0 and the file must
        // be empty.
        ScanMarcFileFrom(t.ctx, out, 0, [&](int64_t, const std::string& record, int64_t offset, bool&) {
          ++whole;
          end = offset + static_cast<int64_t>(record.size()) + 2;
        });
      } else {
        // For an ISBN list, every line counts as whole. A partial last line is caught instead by
        // the CRLF check on the file's tail.
        whole = CountLines(out);
        end = static_cast<int64_t>(written.size());
      }
      EXPECT_EQ(end, static_cast<int64_t>(written.size()));
      if (!written.empty()) {
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
      }
      EXPECT_NE(message.find("文件大小超出限制"), std::string::npos) << message;
      // The message must give exactly the number of whole records found in the file.
      EXPECT_NE(message.find("完整记录共" + std::to_string(whole) + "条"), std::string::npos) << message;
      ExpectEndedQuietly(t.shell);
    }
  }
}
