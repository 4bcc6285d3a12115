// The record reader: framing, resynchronisation, the error path, and a
// differential run against a plain in-memory model of the reading rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <stdexcept>

#include "core/common.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// A callback's record number and text; == lets whole sequences be compared with EXPECT_EQ.
struct Seen {
  int64_t no;
  std::string text;
  bool operator==(const Seen& o) const { return no == o.no && text == o.text; }
};

// The reading rules written out plainly over a byte string: 8 bytes, a
// length, a record or a window search over the carried text, 640 bytes at a
// time. A window found by the search that does not open a record is
// searched past.
std::vector<std::string> ModelScan(const std::string& file) {
  std::vector<std::string> out;
  // S is the file size, P the read position and B the carried text that is searched for a leader.
  const int64_t S = static_cast<int64_t>(file.size());
  int64_t P = 0;
  std::string B;
  // pending means P was moved back onto a window the search found; pendingIndex and pendingEnd
  // keep that window's place in B and how far the search had read, so a window that fails as a
  // record can be searched past.
  bool pending = false;
  size_t pendingIndex = 0;
  int64_t pendingEnd = 0;
  // Returns up to n bytes from P and advances P, never past S, so reads at the end come back short
  // or empty.
  auto read = [&](size_t n) {
    std::string r = file.substr(static_cast<size_t>(std::min(P, S)), n);
    P = std::min(P + static_cast<int64_t>(n), S);
    return r;
  };
  while (P < S) {
    std::string H = read(8);
    // The eight head bytes must not reach the end of the file, so a file of eight bytes or fewer
    // gives nothing.
    if (P >= S) break;
    long long L = 0;
    // L comes from the first five bytes with blanks trimmed, or 0 when they are no number, so only
    // a declared length above 23 under a passing leader test opens a record.
    if (!ParseDecimal(TrimBlanks(std::string_view(H).substr(0, 5)), &L)) L = 0;
    if (L > 23 && IsMarcLeader(H)) {
      pending = false;
      std::string R = H + read(static_cast<size_t>(L - 8));
      // A record cut off by the end of the file is padded with blanks up to L.
      R.resize(static_cast<size_t>(L), ' ');
      while (P < S && (file[P] == 0 || file[P] == '\n' || file[P] == '\r' || file[P] == '\x1D')) ++P;
      for (char& c : R)
        if (c == 0) c = ' ';
      out.push_back(R);
      // The record becomes the carried text, so a later search looks through the record itself as
      // well as what follows it: a record whose length is too large holds the next leader near its
      // end, and the search finds it there.
      B = R;
      if (P >= S) break;
      continue;
    }
    size_t i;
    // The window tried last was no record, so P returns to where the search had read to and the
    // search resumes one byte further on in the same carried text.
    if (pending) {
      pending = false;
      P = pendingEnd;
      i = pendingIndex + 1;
    } else {
      B += H;
      i = 5;
    }
    // More is read only when the carried text is longer than 13 bytes; before any record B is just
    // the 8-byte head, so a file that does not open with a record, such as one with a leading
    // CRLF, gives nothing.
    bool found = false, searched = B.size() > 13;
    while (true) {
      while (B.size() > i + 8) {
        if (IsMarcLeader(B.substr(i, 8))) {
          found = true;
          break;
        }
        ++i;
      }
      if (found || !searched || P >= S) break;
      // The carried text grows 640 bytes at a time until a window turns up or the file ends.
      B += read(640);
    }
    if (!found) break;
    pending = true;
    pendingIndex = i;
    pendingEnd = P;
    // P moves back by the carried bytes from i to the end, and the next pass takes its head from
    // there.
    P -= static_cast<int64_t>(B.size() - i);
  }
  return out;
}

// Scan writes the bytes to in.iso, collects each callback's number and text, lets hook clear goOn,
// and returns the scan's count through result.
class ReaderTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};

  std::vector<Seen> Scan(const std::string& bytes, int64_t* result = nullptr,
                         const std::function<void(int64_t, bool&)>& hook = nullptr) {
    std::string path = dir.File("in.iso");
    WriteFile(path, bytes);
    std::vector<Seen> seen;
    int64_t n = ScanMarcFile(tc.ctx, path, [&](int64_t no, const std::string& text, bool& goOn) {
      seen.push_back({no, text});
      if (hook) hook(no, goOn);
    });
    if (result) *result = n;
    return seen;
  }
};

std::string Rec(const std::string& isbn) {
  return MakeRecord({{"001", "id" + isbn}, {"010", "  " + Sf('a', isbn)}, {"200", "1 " + Sf('a', "T")}});
}

// Rewrites the five-digit length with delta added and zero padding, so 00200 with delta 10 becomes
// 00210, while the record's real size stays the same.
std::string Bump(std::string record, int delta) {
  char head[8];
  std::snprintf(head, sizeof head, "%05d", std::stoi(record.substr(0, 5)) + delta);
  record.replace(0, 5, head);
  return record;
}

}  // namespace

TEST_F(ReaderTest, ThreeRecordsWithCrLfComeBackInOrderWithoutTheCrLf) {
  std::string a = Rec("1"), b = Rec("2"), c = Rec("3");
  int64_t n = 0;
  auto seen = Scan(a + "\r\n" + b + "\r\n" + c + "\r\n", &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(seen, (std::vector<Seen>{{1, a}, {2, b}, {3, c}}));
}

TEST_F(ReaderTest, LengthTenTooLongTakesTheNextBytesAndStillFindsTheNextRecord) {
  std::string a = Rec("1"), b = Rec("2");
  // The ten extra bytes are the CRLF and b's first eight, so b's leader ends the first record and
  // the search over the carried text still finds b there.
  auto seen = Scan(Bump(a, 10) + "\r\n" + b + "\r\n");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, Bump(a, 10) + "\r\n" + b.substr(0, 8));
  EXPECT_EQ(seen[1].text, b);
}

TEST_F(ReaderTest, LengthTooShortIsHandedOnCutAndTheRestSkipped) {
  std::string a = Rec("1"), b = Rec("2");
  // The first record ends 30 bytes early; the rest of a is not a leader and is searched past until
  // b.
  auto seen = Scan(Bump(a, -30) + "\r\n" + b + "\r\n");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, Bump(a, -30).substr(0, a.size() - 30));
  EXPECT_EQ(seen[1].text, b);
}

TEST_F(ReaderTest, FilesThatYieldNoRecords) {
  const std::string a = Rec("1");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than 9 bytes", a.substr(0, 8)},
      {"blank line before the first leader", "\r\n" + a},
      {"zeros", std::string(100000, '\0')},
      {"garbage", std::string(5000, 'x')},
  };
  // In each case the first eight bytes do not open a record, or the file ends with them, and with
  // no record carried there is nothing to search, so the count is 0.
  for (const auto& c : cases) {
    int64_t n = -1;
    EXPECT_TRUE(Scan(c.bytes, &n).empty()) << c.name;
    EXPECT_EQ(n, 0) << c.name;
  }
}

TEST_F(ReaderTest, MissingFileAndFolderGiveZeroWithoutCallback) {
  int calls = 0;
  auto cb = [&](int64_t, const std::string&, bool&) { ++calls; };
  EXPECT_EQ(ScanMarcFile(tc.ctx, dir.File("none.iso"), cb), 0);
  EXPECT_EQ(ScanMarcFile(tc.ctx, dir.path(), cb), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(tc.shell.messages.empty());
}

TEST_F(ReaderTest, NulBytesReachTheCallbackAsBlanksAndSeparatorsAreSkipped) {
  std::string a = Rec("1");
  std::string withNul = a;
  withNul[30] = '\0';
  // The five bytes NUL, NUL, LF, CR and 0x1D between the records are skipped, and the NUL put at
  // offset 30 reaches the callback as a blank.
  auto seen = Scan(withNul + std::string("\0\0\n\r\x1D", 5) + a);
  ASSERT_EQ(seen.size(), 2u);
  std::string expected = a;
  expected[30] = ' ';
  EXPECT_EQ(seen[0].text, expected);
  EXPECT_EQ(seen[1].text, a);
}

TEST_F(ReaderTest, GarbageBetweenRecordsIsSkipped) {
  std::string a = Rec("1"), b = Rec("2");
  auto seen = Scan(a + "\r\nsome garbage that is not a leader at all 12345xyz\r\n" + b);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, b);
}

TEST_F(ReaderTest, RecordCutShortByTheEndOfTheFileIsPaddedWithBlanks) {
  std::string a = Rec("1"), b = Rec("2");
  auto seen = Scan(a + "\r\n" + b.substr(0, 40));
  ASSERT_EQ(seen.size(), 2u);
  // b is cut after 40 bytes, yet the callback still gets its declared length, with the missing
  // bytes as blanks.
  EXPECT_EQ(seen[1].text, b.substr(0, 40) + std::string(b.size() - 40, ' '));
}

TEST_F(ReaderTest, ALeaderLikeWindowDeclaringTooFewBytesIsSearchedPast) {
  // "00012nam" passes the leader test but declares 12 bytes: read literally,
  // the search would find it again and again.
  std::string a = Rec("1"), b = Rec("2");
  int64_t n = 0;
  // After the fake window fails as a record, the search goes on from its next byte and reaches b,
  // for a count of 2.
  auto seen = Scan(a + "\r\nxx00012namyyyyyyyyyyyyyyyyyy" + b, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(seen[1].text, b);
}

TEST_F(ReaderTest, ClearingTheFlagOnRecordFiveOfTenStopsThere) {
  std::string file;
  for (int i = 0; i < 10; ++i) file += Rec(std::to_string(i)) + "\r\n";
  int64_t n = 0;
  // goOn is cleared inside the fifth callback, and that record still counts.
  auto seen = Scan(file, &n, [](int64_t no, bool& goOn) { goOn = no != 5; });
  EXPECT_EQ(n, 5);
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(ReaderTest, CallbackErrorIsLoggedAndTheAnswerDecides) {
  std::string file;
  for (int i = 0; i < 10; ++i) file += Rec(std::to_string(i)) + "\r\n";
  const std::string seventh = Rec("6");
  for (bool goOn : {true, false}) {
    std::remove(tc.ctx.errorLogPath.c_str());
    tc.shell.recordErrors.clear();
    tc.shell.recordErrorAnswers = {goOn};
    int64_t n = 0;
    // Only record 7's callback throws; the shell is asked once with its number and text, and the
    // answer decides whether the scan runs on to 10 or ends at 7.
    auto seen = Scan(file, &n, [](int64_t no, bool&) {
      if (no == 7) throw EConvertError("bad");
    });
    EXPECT_EQ(n, goOn ? 10 : 7);
    EXPECT_EQ(seen.size(), goOn ? 10u : 7u);
    ASSERT_EQ(tc.shell.recordErrors.size(), 1u);
    EXPECT_EQ(tc.shell.recordErrors[0].recordNo, 7);
    EXPECT_EQ(tc.shell.recordErrors[0].recordText, seventh);
    std::string path = dir.File("in.iso");
    // The log entry names the file, the record number and the record text between an opening and a
    // closing separator line.
    EXPECT_EQ(ReadFile(tc.ctx.errorLogPath), "//2026-03-04 05:06:07-------------\r\n" + Gbk("文件：") + path + "\r\n" +
                                                 Gbk("记录：") + "7\r\n" + Gbk("MARC：") + "\r\n" + seventh +
                                                 "\r\n//\\\\\\----------------\r\n");
  }
}

TEST_F(ReaderTest, AnUnwritableErrorLogStillAsksTheQuestion) {
  // The log folder does not exist, so the entry cannot be written, yet the question is still put
  // and the scan goes on to record 2.
  tc.ctx.errorLogPath = dir.File("no/such/folder/ErrorLog.txt");
  int64_t n = 0;
  Scan(Rec("1") + Rec("2"), &n, [](int64_t no, bool&) {
    if (no == 1) throw EConvertError("bad");
  });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(tc.shell.recordErrors.size(), 1u);
}

TEST_F(ReaderTest, AWriteFailureCapturedInTheCallbackEndsTheScanAndIsRaisedAfterIt) {
  std::string file;
  for (int i = 0; i < 10; ++i) file += Rec(std::to_string(i)) + "\r\n";
  // Whatever the output raises, the record is not to blame: no log entry,
  // no question, the scan ends and the failure comes back as it was raised.
  const struct {
    std::function<void()> fail;
    bool writeError;
  } cases[] = {
      {[] { throw EWriteError("disk full", ENOSPC); }, true},
      {[] { throw EInOutError("io"); }, false},
      {[] { throw std::runtime_error("other"); }, false},
  };
  for (const auto& c : cases) {
    std::remove(tc.ctx.errorLogPath.c_str());
    tc.shell.recordErrors.clear();
    WriteFailureCapture capture;
    std::vector<int64_t> written;
    int64_t n = 0;
    Scan(file, &n, [&](int64_t no, bool& goOn) {
      // When the step throws, Write keeps the exception, clears goOn and returns false, so the
      // scan ends on record 4 and the reader never sees an exception.
      if (!capture.Write(goOn, [&] {
            if (no == 4) c.fail();
            written.push_back(no);
          }))
        return;
      EXPECT_TRUE(goOn);
    });
    EXPECT_EQ(n, 4);
    EXPECT_EQ(written, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(tc.shell.recordErrors.empty());
    // With no exception reaching the reader, nothing is logged and no question is asked.
    EXPECT_FALSE(FileExists(tc.ctx.errorLogPath));
    std::string raised;
    try {
      // RethrowIfFailed raises the kept exception with its own type and message, which is compared
      // here against a fresh throw of the same failure.
      capture.RethrowIfFailed();
    } catch (const std::exception& e) {
      raised = e.what();
      EXPECT_EQ(dynamic_cast<const EWriteError*>(&e) != nullptr, c.writeError) << raised;
    }
    try {
      c.fail();
    } catch (const std::exception& e) {
      EXPECT_EQ(raised, e.what());
    }
  }
  WriteFailureCapture clean;
  EXPECT_NO_THROW(clean.RethrowIfFailed());
}

TEST_F(ReaderTest, LongGarbageRunsKeepFindingTheNextRecord) {
  std::string a = Rec("1"), b = Rec("2");
  std::string garbage(3 << 20, 'x');
  // Three mebibytes of letters with a NUL every 997 bytes make the search run through many
  // 640-byte reads without losing b.
  for (size_t i = 0; i < garbage.size(); i += 997) garbage[i] = '\0';
  auto seen = Scan(a + garbage + b);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, b);
}

// Damaged files of every kind, read by the reader with tiny buffers and an
// eager carry trim, must give exactly the records of the plain model.
TEST_F(ReaderTest, MatchesThePlainModelOnRandomDamagedFiles) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  const std::string path = dir.File("random.iso");
  for (int round = 0; round < 300; ++round) {
    std::string file;
    int records = 1 + static_cast<int>(rng() % 8);
    for (int r = 0; r < records; ++r) {
      std::string rec = Rec(std::to_string(rng() % 100000));
      // Each record gets one of nine outcomes: its length raised or lowered by 1 to 40, cut short,
      // one NUL, an inserted fake "00012nam" window, a "cam" prefix that may look like a leader, a
      // damaged length digit, or for the last two no change.
      switch (rng() % 9) {
        case 0:
          rec = Bump(rec, static_cast<int>(rng() % 40) + 1);
          break;
        case 1:
          rec = Bump(rec, -static_cast<int>(rng() % 40) - 1);
          break;
        case 2:
          rec = rec.substr(0, rng() % rec.size());
          break;
        case 3:
          rec[rng() % rec.size()] = '\0';
          break;
        case 4:
          rec.insert(rng() % rec.size(), "00012nam");
          break;
        case 5:
          rec = "00" + std::to_string(rng() % 1000) + "cam" + rec;
          break;
        case 6:
          rec[rng() % 5] = 'x';
          break;
        default:
          break;
      }
      file += rec;
      // Between records comes a CRLF, up to four NULs, up to 899 copies of one letter, or nothing;
      // one file in ten also begins with a CRLF.
      switch (rng() % 4) {
        case 0:
          file += "\r\n";
          break;
        case 1:
          file += std::string(rng() % 5, '\0');
          break;
        case 2:
          file += std::string(rng() % 900, static_cast<char>('a' + rng() % 26));
          break;
        default:
          break;
      }
    }
    if (rng() % 10 == 0) file = "\r\n" + file;
    WriteFile(path, file);
    std::vector<std::string> got;
    // ScanMarcFileTuned reads with this buffer size and carry trim, and a mismatch with ModelScan
    // reports round, buffer and trim so the run can be traced.
    size_t buffer = 1 + rng() % 200, trim = rng() % 50;
    reader_internal::ScanMarcFileTuned(
        tc.ctx, path, [&](int64_t, const std::string& text, bool&) { got.push_back(text); }, buffer, trim);
    ASSERT_EQ(got, ModelScan(file)) << "round " << round << " buffer " << buffer << " trim " << trim;
  }
}

TEST_F(ReaderTest, RealFilesOfEveryKindAreReadWithoutFailing) {
  LUMARIN_REQUIRE_REAL_DATA();
  const char* files[] = {"broken_baddir.usmarc",
                         "broken_badldr_extra_terminator.usmarc",
                         "broken_filler_between_records.usmarc",
                         "broken_multibyte_subfield_code.mrc",
                         "broken_pride_prejudice_many_errors.mrc",
                         "broken_pymarc_bad_records.mrc",
                         "broken_reclen_over_99999.mrc",
                         "broken_shifted_leader.marc",
                         "broken_utf8_bad_bytes.marc",
                         "broken_wrong_leader_length.mrc",
                         "cmarc_tw_proquest_ebooks_utf8.mrc",
                         "isis_unimarc_cp850_hashsep_wrapped.iso",
                         "marc21_camel10.usmarc",
                         "marc21_cp1251_cyrillic.dat",
                         "marc21_marc8_cjk_eacc.marc",
                         "marc21_marc8_cjk_mangled.mrc",
                         "marc21_multi_isbn.dat",
                         "marc21_pymarc_batch20.dat",
                         "marc21_utf8_cjk_880_rlin.marc",
                         "rusmarc_utf8_embedded461.mrc",
                         "unimarc_fr_serials_sciencespo_utf8.mrc",
                         "unimarc_it_sbn_embedded4xx.dat",
                         "unimarc_ru_cp866_nodelims_badlen.marc"};
  for (const char* name : files) {
    std::string path = RealDataFile(name);
    ASSERT_TRUE(FileExists(path)) << name;
    std::string bytes = ReadFile(path);
    std::vector<std::string> got;
    ScanMarcFile(tc.ctx, path, [&](int64_t, const std::string& text, bool&) {
      got.push_back(text);
      // Each record is also parsed, and a value and the table are read from it, to run the record
      // class on damaged input.
      TMarcRecord rec(text);
      rec.GetValue("010a");
      rec.Table();
    });
    EXPECT_EQ(got, ModelScan(bytes)) << name;
  }
  // Well-formed files give every record.
  int64_t n = CountMarcRecords(tc.ctx, RealDataFile("marc21_camel10.usmarc"));
  EXPECT_EQ(n, 10);
}
