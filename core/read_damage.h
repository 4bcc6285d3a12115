// The damage report of the record reader: every place of a record file that
// the reader passed over, padded or read twice, with what was wrong there
// and how the reader went on.
//
// Besides the places the reader itself notes, VerifyMarcFile lists the
// records the decoders refuse (kRecordRefused): the reader hands them on,
// but every job that reads them takes the error path.
//
// The reader's record set does not depend on it: ScanMarcFile hands on the
// same records whether anyone listens or not. A job that wants its damage
// reported holds a ReadDamageNotice (core/damage_report.h) for its whole
// run; `verify` and the page "检查MARC文件" read the list itself through
// VerifyMarcFile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/marc_record.h"

namespace lumarin {

enum class DamageKind {
  // The file does not begin with a leader (or is shorter than one): the
  // reader cannot find its first record and reads nothing.
  kDamagedFirstLeader,
  // Bytes between two records (or after a record) that open no record.
  kGarbageSkipped,
  // A record runs on past its declared length: it was handed on cut at that
  // length and the rest of it was skipped.
  kRecordLongerThanDeclared,
  // A declared length runs into the next record: the record was handed on
  // with the next record's first bytes, and the reader stepped back to read
  // that record.
  kDeclaredLengthTooLong,
  // The file ends inside the last record: the missing tail became blanks.
  kCutShortByEndOfFile,
  // A declared length reaches past the end of the file over further
  // records: the rest of the file was handed on as one record.
  kSwallowedRestOfFile,
  // The end of the file holds bytes in which no record begins.
  kUnreadableTail,
  // A record the decoders refuse (FindRecordDefect, core/marc_record.h): a
  // job that reads it takes the error path (log entry and question) instead
  // of using it.
  kRecordRefused,
};

// One damaged place. Offsets and lengths are in bytes from the start of the
// file.
struct DamagePlace {
  DamageKind kind = DamageKind::kGarbageSkipped;
  // Where the damaged stretch begins: the leader of the record concerned for
  // the record kinds, the first byte passed over for the others.
  int64_t offset = 0;
  // Bytes concerned: passed over (skips, tails, a first leader), read twice
  // (kDeclaredLengthTooLong), or missing and padded with blanks (the two
  // end-of-file kinds).
  int64_t length = 0;
  // The record concerned (record kinds), or the last record handed on before
  // the stretch (0: none yet).
  int64_t recordNo = 0;
  // The length the record's leader declares (record kinds; otherwise 0).
  int64_t declaredLength = 0;
  // Where the reader went on with the next record, or -1 when it stopped.
  int64_t resumeAt = -1;
  // Why the decoders refuse the record (kRecordRefused only).
  std::optional<RecordDefect> defect;

  bool operator==(const DamagePlace&) const = default;
};

// What was wrong at the place, and how the reader went on: the two columns
// of the report (GBK).
std::string DamageWhat(const DamagePlace& place);
std::string DamageHow(const DamagePlace& place);

// The places of one file, in file order.
struct FileDamage {
  std::string fileName;
  std::vector<DamagePlace> places;
};

// Collects the places the reader reports during one job, file by file. A
// job reads a file more than once (a counting pass, then the work); a place
// already noted for the same file and offset is not noted again.
class ReadDamageLog {
 public:
  void Add(const std::string& fileName, const DamagePlace& place);
  bool empty() const { return files_.empty(); }
  // The damaged files in the order their first damage was met.
  const std::vector<FileDamage>& files() const { return files_; }
  // The places of one file (empty when it had none).
  std::vector<DamagePlace> PlacesOf(const std::string& fileName) const;

 private:
  std::vector<FileDamage> files_;
};

// The warning shown after a job that read a damaged file (GBK).
std::string DamageNoticeText(const FileDamage& file);

}  // namespace lumarin
