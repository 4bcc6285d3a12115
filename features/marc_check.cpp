#include "features/marc_check.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_encoding.h"
#include "data/database.h"
#include "features/dup_index.h"
#include "features/isbn_key_tally.h"

namespace lumarin {

namespace {

// The buyer records, indexed once, readable again by their place.
struct BuyerSide {
  BuyerSide(const DupRule& rule, const std::string& file) : index(rule), store(file) {}
  explicit BuyerSide(const DupRule& rule) : index(rule) {}
  // Indexes the next buyer record (and counts its ISBN key when the rule
  // compares keys).
  void Add(std::string_view record, TextEncoding encoding, IsbnKeyTally& tally) {
    index.ComputeKeys(Comparable(record, encoding), &keys);
    AddKeys(encoding, tally);
  }
  // The same with `keys` worked out already.
  void AddKeys(TextEncoding encoding, IsbnKeyTally& tally) {
    encodings.push_back(encoding);
    if (index.rule().mode == MatchMode::IsbnAny) tally.Note(keys.isbnKey);
    index.Add(keys);
  }
  // The record as the rule compares it: across encodings as text, except
  // under "identical", which compares bytes.
  std::string_view Comparable(std::string_view record, TextEncoding encoding) {
    if (index.rule().mode == MatchMode::Identical) return record;
    return ComparableRecord(record, encoding, &scratch);
  }
  DupIndex index;
  RecordStore store;
  DupKeys keys;
  std::vector<TextEncoding> encodings;  // each record's own, by id
  std::string scratch;
};

constexpr int64_t kSizingRecords = 4096;

void ReserveFor(BuyerSide& side, int64_t records) {
  // Past the room taken the tables grow as they must.
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(records, 0, int64_t{1} << 28));
  side.index.Reserve(n);
  side.store.Reserve(n);
}

// Builds the index over the buyer side with its own progress: the bar
// counts the rows of table buyer read, or the bytes of the buyer file.
std::unique_ptr<BuyerSide> LoadBuyerSide(Context& ctx, const MarcCheckSettings& s, const DupRule& rule,
                                         IsbnKeyTally& tally) {
  std::unique_ptr<BuyerSide> side;
  if (s.buyerSource == BuyerSource::File) {
    side = std::make_unique<BuyerSide>(rule, s.buyerFile);
    const int64_t fileSize = std::max<int64_t>(0, FileSize(s.buyerFile));
    ProgressScope progress(ctx.shell, fileSize);
    const FileEncoding encoding = DecideFileEncoding(ctx, s.buyerFile);
    KeysAhead ahead(s.buyerFile, 0, side->index, encoding);
    ScanMarcFileFrom(ctx, s.buyerFile, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool&) {
      const int64_t end = offset + static_cast<int64_t>(record.size());
      // The first records tell how many the file holds, near enough for the
      // index to take its room at once.
      if (recordNo == kSizingRecords) ReserveFor(*side, fileSize / std::max<int64_t>(1, end / kSizingRecords));
      TextEncoding own;
      if (ahead.Take(offset, record.size(), &side->keys, &own)) {
        side->AddKeys(own, tally);
      } else {
        side->Add(record, encoding.Of(record), tally);
      }
      if (const DupKeys* next = ahead.Next()) side->index.Prefetch(*next);
      side->store.AddPlace(offset, record.size());
      progress.Set(end);
    });
  } else {
    side = std::make_unique<BuyerSide>(rule);
    Database& db = MainData(ctx, DbAccess::Read);
    const int64_t rowCount = db.RowCount(MainTable::Buyer);
    ReserveFor(*side, rowCount);
    ProgressScope progress(ctx.shell, rowCount);
    EventPump pump(ctx.shell);
    int64_t rows = 0;
    db.ForEachBuyerRecord([&](const BuyerRow&, std::string_view marcdata) {
      side->Add(marcdata, EncodingOfLoneRecord(marcdata), tally);
      side->store.AddText(marcdata);
      progress.Set(++rows);
      pump.Tick();
    });
  }
  return side;
}

// The input checks of "开  始", in page order.
JobOutcome CheckInputs(Context& ctx, MarcCheckSettings& s, MarcCheckReport& report) {
  Shell& shell = ctx.shell;
  if (s.buyerSource == BuyerSource::None || (s.buyerSource == BuyerSource::File && !FileExists(s.buyerFile)))
    return Refuse(shell, Gbk("请指定采购方数据源。"));
  if (!FileExists(s.supplierFile)) return Refuse(shell, Gbk("请指定供应商方数据源。"));
  if (!RuleFieldsAccepted(s.mode, &s.fieldSpecList)) {
    report.focusFieldSpec = true;
    return Refuse(shell, Gbk("查重字段书写错误!\r\r请参考例子或说明"));
  }
  const std::string newName(TrimControls(s.newTitlesFile)), commonName(TrimControls(s.commonTitlesFile));
  if (newName.empty() && commonName.empty()) return Refuse(shell, Gbk("最少需要指定一个输出文件。"));
  // Writing an output over an input would empty it before it is read.
  lumarin::JobFiles files{{s.supplierFile}, {newName, commonName}, {}};
  if (s.buyerSource == BuyerSource::File) files.inputs.push_back(s.buyerFile);
  if (lumarin::ShowRefusal(
          shell, MessageStyle::Information, lumarin::CheckJobFiles(ctx, files),
          {{lumarin::OutputFault::IsInput, Gbk("输出文件不能与供应商或采购方的MARC文件相同，请另选一个文件。")}}))
    return JobOutcome::Refused;
  return JobOutcome::Done;
}

// The run after the checks: buyer index, then one pass over the supplier file.
void RunCheck(Context& ctx, const MarcCheckSettings& s, MarcCheckReport& report) {
  Shell& shell = ctx.shell;
  const DupRule rule{s.mode, s.minimum, s.fieldSpecList};
  report.supplierRecords = CountMarcRecords(ctx, s.supplierFile);
  const std::string newName(TrimControls(s.newTitlesFile)), commonName(TrimControls(s.commonTitlesFile));
  std::unique_ptr<OutputFile> newOut, commonOut;
  if (!newName.empty()) newOut = std::make_unique<OutputFile>(newName);
  if (!commonName.empty()) commonOut = std::make_unique<OutputFile>(commonName);

  std::unique_ptr<BuyerSide> buyer = LoadBuyerSide(ctx, s, rule, report.buyerKeys);
  ProgressScope progress(shell, report.supplierRecords);
  // Past the first duplicate nothing more would be written.
  const bool firstOnly = s.commonSide == CommonSide::Supplier || s.mode == MatchMode::Identical;
  std::vector<uint32_t> candidates;
  DupKeys keys;
  const FileEncoding supplierEncoding = DecideFileEncoding(ctx, s.supplierFile);
  std::string supplierScratch;
  KeysAhead ahead(s.supplierFile, 0, buyer->index, supplierEncoding);
  ScanMarcFileFrom(ctx, s.supplierFile, 0, [&](int64_t recordNo, const std::string& supplier, int64_t offset, bool&) {
    bool found = false;
    TextEncoding own;
    const bool worked = ahead.Take(offset, supplier.size(), &keys, &own);
    if (!worked) own = supplierEncoding.Of(supplier);
    const std::string_view compared =
        s.mode == MatchMode::Identical ? std::string_view(supplier) : ComparableRecord(supplier, own, &supplierScratch);
    if (!worked) buyer->index.ComputeKeys(compared, &keys);
    if (const DupKeys* next = ahead.Next()) buyer->index.Prefetch(*next);
    if (s.mode == MatchMode::IsbnAny) report.supplierKeys.Note(keys.isbnKey);
    buyer->index.Candidates(keys, &candidates);
    for (uint32_t id : candidates) {
      const std::string record = buyer->store.Read(id);
      if (!IsDuplicateUnder(rule, compared, buyer->Comparable(record, buyer->encodings[id]))) continue;
      found = true;
      if (commonOut) commonOut->WriteLine(s.commonSide == CommonSide::Buyer ? record : supplier);
      if (firstOnly) break;
    }
    if (found) {
      ++report.duplicated;
    } else {
      ++report.newTitles;
      if (newOut) newOut->WriteLine(supplier);
    }
    progress.Set(recordNo);
  });
  if (newOut) newOut->Commit();
  if (commonOut) commonOut->Commit();
}

}  // namespace

BuyerSource ConfirmBuyerSource(Context& ctx, BuyerSource chosen) {
  if (chosen != BuyerSource::Database) return chosen;
  if (MainData(ctx, DbAccess::Read).RowCount(MainTable::Buyer) > 0) return chosen;
  ctx.shell.ShowMessage(MessageStyle::Information, Gbk("“现场采购”模块中并没有导入采购方MARC数据。"));
  return BuyerSource::File;
}

JobOutcome RunMarcCheck(Context& ctx, MarcCheckSettings& s, MarcCheckReport* reportOut) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  MarcCheckReport report;
  JobOutcome checked = CheckInputs(ctx, s, report);
  if (checked == JobOutcome::Refused) {
    if (reportOut) *reportOut = report;
    return checked;
  }
  {
    BusyGuard busy(ctx.shell);
    RunCheck(ctx, s, report);
  }
  if (reportOut) *reportOut = report;
  std::string text = Gbk("利用双方MARC数据自动匹配查重完成!\r\r供应商记录共") + ToDecimal(report.supplierRecords) +
                     Gbk("条：采购方没有的") + ToDecimal(report.newTitles) + Gbk("条，双方都有的") +
                     ToDecimal(report.duplicated) + Gbk("条。");
  if (s.mode == MatchMode::IsbnAny)
    text += "\r\r" + IsbnKeyTallySentence({{Gbk("供应商记录"), Gbk("条"), report.supplierKeys},
                                           {Gbk("采购方记录"), Gbk("条"), report.buyerKeys}},
                                          Gbk("只与完全相同的记录重复"));
  ctx.shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
