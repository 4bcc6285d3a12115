#include "features/supplier_extract.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_encoding.h"
#include "core/record_fields.h"
#include "features/isbn_key_tally.h"

namespace lumarin {

namespace {

// What a list line and a record's 010a are compared by: the text itself, or
// with "按ISBN号自动匹配" its ISBN key, counted for the closing box. No key
// (empty) matches nothing then. Text beyond ASCII of a list or a record
// that is not GBK is compared as the program's text (ComparableText), so
// that a list and a supplier file of different encodings still agree.
class Keys {
 public:
  Keys(bool anyForm, TextEncoding listEncoding, FileEncoding supplierEncoding)
      : anyForm_(anyForm), listEncoding_(listEncoding), supplierEncoding_(supplierEncoding) {}
  bool anyForm() const { return anyForm_; }
  std::string OfLine(const std::string& line) {
    return Compared(ComparableText(line, [&] { return listEncoding_; }), lines_);
  }
  // Throws when the record cannot be read.
  std::string OfRecord(const std::string& record) {
    return Compared(ComparableText(RecordIsbn(TMarcRecord(record)), [&] { return supplierEncoding_.Of(record); }),
                    records_);
  }
  // Whether a key can match at all.
  bool Usable(const std::string& key) const { return !anyForm_ || !key.empty(); }
  const IsbnKeyTally& lines() const { return lines_; }
  const IsbnKeyTally& records() const { return records_; }

 private:
  std::string Compared(std::string text, IsbnKeyTally& tally) {
    if (!anyForm_) return text;
    IsbnMatchKeyResult key = IsbnMatchKey(text);
    tally.Note(key);
    return std::move(key.Key);
  }
  bool anyForm_;
  TextEncoding listEncoding_;
  FileEncoding supplierEncoding_;
  IsbnKeyTally lines_, records_;
};

// The list lines that carry a blank (a count after the key, as the export
// with copies writes them), with how often each is listed. Such a line is
// compared whole, so it matches only a record whose 010a holds the blank
// too; the closing box says how many matched nothing.
class BlankLines {
 public:
  void Note(const std::string& line) {
    if (line.find_first_of(" \t") != std::string::npos) ++lines_[line];
  }
  bool Any() const { return !lines_.empty(); }
  bool Listed(const std::string& key) const { return lines_.count(key) != 0; }
  void Matched(const std::string& key) { lines_.erase(key); }
  int64_t Unmatched() const {
    int64_t n = 0;
    for (const auto& [line, count] : lines_) n += count;
    return n;
  }

 private:
  std::unordered_map<std::string, int64_t> lines_;
};

// MARC order: one pass over the supplier file against the set of list lines.
void ExtractInMarcOrder(Context& ctx, const SupplierExtractSettings& s, LineAppender& out, BlankLines& blank,
                        Keys& keys) {
  ProgressScope progress(ctx.shell, CountMarcRecords(ctx, s.supplierFile));
  std::unordered_set<std::string> listed;
  {
    LineReader list(s.isbnFile);
    EventPump pump(ctx.shell);
    std::string line;
    while (list.Next(&line)) {
      std::string key = keys.OfLine(line);
      if (!keys.anyForm()) blank.Note(key);
      if (keys.Usable(key)) listed.insert(std::move(key));
      pump.Tick();
    }
  }
  ScanMarcFile(ctx, s.supplierFile, [&](int64_t recordNo, const std::string& record, bool&) {
    const std::string key = keys.OfRecord(record);
    if (listed.count(key)) {
      out.Append(record);
      if (blank.Any()) blank.Matched(key);
    }
    progress.Set(recordNo);
  });
}

// What one pass over the supplier file tells about it: for each listed key
// the records that carry it, the first one's text, and the records on which
// the key cannot be read (they take the error path in every scan that
// reaches them).
struct SupplierIndex {
  std::unordered_map<std::string, std::vector<int64_t>> recordsByKey;
  std::unordered_map<int64_t, std::string> texts;
  std::map<int64_t, std::string> damaged;
};

SupplierIndex IndexSupplier(Context& ctx, const std::string& file, const std::unordered_set<std::string>& listed,
                            Keys& keys) {
  SupplierIndex index;
  ScanMarcFile(ctx, file, [&](int64_t recordNo, const std::string& record, bool&) {
    std::string key;
    try {
      key = keys.OfRecord(record);
    } catch (const std::exception&) {
      index.damaged.emplace(recordNo, record);
      return;
    }
    if (!listed.count(key)) return;
    auto& records = index.recordsByKey[key];
    if (records.empty()) index.texts.emplace(recordNo, record);
    records.push_back(recordNo);
  });
  return index;
}

// One list line as a scan from the start of the supplier file would treat
// it: damaged records before the match ask the user; the first record with
// the key is appended and ends the scan. A failed write ends the job.
void ExtractLine(Context& ctx, const SupplierExtractSettings& s, SupplierIndex& index, const std::string& line,
                 LineAppender& out) {
  static const std::vector<int64_t> kNone;
  auto found = index.recordsByKey.find(line);
  const std::vector<int64_t>& matches = found == index.recordsByKey.end() ? kNone : found->second;
  auto bad = index.damaged.begin();
  const int64_t first = matches.empty() ? INT64_MAX : matches.front();
  for (; bad != index.damaged.end() && bad->first < first; ++bad)
    if (!RecordErrorPath(ctx, s.supplierFile, bad->first, bad->second)) return;
  if (first != INT64_MAX) out.Append(index.texts.at(first));
}

// ISBN order: the list in order, each line answered from the index.
void ExtractInListOrder(Context& ctx, const SupplierExtractSettings& s, LineAppender& out, BlankLines& blank,
                        Keys& keys) {
  ProgressScope progress(ctx.shell, CountLines(s.isbnFile));
  std::vector<std::string> lines = ReadAllLines(s.isbnFile);
  std::unordered_set<std::string> listed;
  for (std::string& line : lines) {
    line = keys.OfLine(line);
    if (keys.Usable(line)) listed.insert(line);
  }
  SupplierIndex index = IndexSupplier(ctx, s.supplierFile, listed, keys);
  if (!keys.anyForm())
    for (const std::string& line : lines)
      if (!index.recordsByKey.count(line)) blank.Note(line);
  EventPump pump(ctx.shell);
  int64_t done = 0;
  for (const std::string& line : lines) {
    ExtractLine(ctx, s, index, line, out);
    progress.Set(++done);
    pump.Tick();
  }
}

}  // namespace

JobOutcome RunSupplierExtract(Context& ctx, const SupplierExtractSettings& s, int64_t* written) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  if (!FileExists(s.supplierFile)) {
    return Refuse(shell, Gbk("请指定供应商MARC数据文件"));
  }
  if (!FileExists(s.isbnFile)) {
    return Refuse(shell, Gbk("请指定要采购的ISBN文件！"), MessageStyle::Plain);
  }
  if (TrimControls(s.outputFile).empty()) {
    return Refuse(shell, Gbk("请指定你要输出的ISBN文件的文件名和路径！"), MessageStyle::Plain);
  }
  // Appending to an input would change what is being read.
  if (lumarin::ShowRefusal(shell, MessageStyle::Plain,
                           lumarin::CheckJobFiles(ctx, {{s.supplierFile, s.isbnFile}, {}, {s.outputFile}}),
                           {{lumarin::OutputFault::IsInput,
                             Gbk("要输出的MARC文件不能是供应商的MARC文件或要采购的ISBN文件，请另选一个文件。")}}))
    return JobOutcome::Refused;
  Keys keys(s.anyForm, DecideListEncoding(ctx, s.isbnFile), DecideFileEncoding(ctx, s.supplierFile));
  LineAppender out(s.outputFile);
  BlankLines blank;
  {
    BusyGuard busy(shell);
    if (s.order == 1)
      ExtractInListOrder(ctx, s, out, blank, keys);
    else
      ExtractInMarcOrder(ctx, s, out, blank, keys);
    out.Close();
  }
  if (written) *written = out.records();
  std::string text = Gbk("供应商MARC数据输出完成！\r\r共输出") + ToDecimal(out.records()) + Gbk("条记录");
  if (const int64_t unmatched = blank.Unmatched(); unmatched > 0)
    text += Gbk("\r\r要采购的ISBN文件中有") + ToDecimal(unmatched) +
            Gbk("行含有空格（例如ISBN后面带着复本数），整行与MARC记录的010a不同，无法匹配。"
                "请使用不勾选“带复本输出”导出的ISBN文件。");
  if (s.anyForm)
    text += "\r\r" + IsbnKeyTallySentence({{Gbk("要采购的ISBN文件"), Gbk("行"), keys.lines()},
                                           {Gbk("供应商的MARC记录"), Gbk("条"), keys.records()}},
                                          Gbk("不与任何记录匹配"));
  shell.ShowResult(MessageStyle::Information, text, Gbk("完成"));
  return JobOutcome::Done;
}

}  // namespace lumarin
