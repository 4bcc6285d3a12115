// "检查MARC文件": the damage report of one record file — every place that
// the record reader passes over, pads or reads twice, with its byte offset,
// what was wrong and how the reader went on — so that a library can check a
// supplier's file before loading it.
#pragma once

#include <string>

#include "core/damage_report.h"
#include "core/job.h"

namespace lumarin {

struct MarcVerifySettings {
  std::string marcFile;  // "MARC文件"; empty by default
};

struct MarcVerifyReport {
  MarcFileCheck check;         // the places, in file order, and the record count
  bool clearMarcFile = false;  // the file was missing: the page empties its box
};

// "开  始": refuses a missing file with "请指定MARC文件。", otherwise reads the
// whole file as every job reads it and shows the summary: "检查完成！" with
// the record count and the number of damaged places, and what was found of
// the file's encoding. The places themselves
// go back in *report (which may be null) for the page's table and the
// command's listing. Nothing is written anywhere. Throws EInOutError when
// the file cannot be read.
JobOutcome RunMarcVerify(Context& ctx, const MarcVerifySettings& settings, MarcVerifyReport* report = nullptr);

// The summary of a finished check (GBK): the record count and the number of
// damaged places, then, for a file with records, the lines of
// EncodingReportLines (core/record_encoding.h), each after a CR: the
// encoding and the format detected, and the records that mix encodings,
// are mis-declared or cannot be decoded, by their first record numbers.
std::string MarcVerifySummary(const MarcFileCheck& check);

}  // namespace lumarin
