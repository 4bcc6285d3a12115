#include "features/onsite_scan.h"

#include <algorithm>
#include <limits>

#include "core/beeper.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/isbn.h"
#include "core/isbn_key.h"
#include "core/shell.h"
#include "core/text.h"
#include "data/database.h"

namespace lumarin {

namespace {

int Index(ScanField f) { return static_cast<int>(f); }
int Index(ScanPanel p) { return static_cast<int>(p); }

std::string Dec(long long v) { return ToDecimal(v); }

// A suggestion is target - held - bought, kept inside the range a tally
// count can take.
int32_t Suggestion(int target, int32_t held, int32_t bought) {
  long long s = static_cast<long long>(target) - held - bought;
  s = std::clamp<long long>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(s);
}

}  // namespace

void OpenScanDatabase(Context& ctx, ScanField purchaseField, ScanConversion conversion) {
  Database& db = MainData(ctx, purchaseField == ScanField::Reminder ? DbAccess::Read : DbAccess::Write);
  if (conversion != ScanConversion::AnyForm) return;
  // Made once after an import from outside; a large holding takes seconds.
  BusyGuard busy(ctx.shell);
  db.EnsureBuyerKeys();
}

IntegrityReport CheckScanDatabase(const std::string& databasePath, const std::atomic<bool>* stop) {
  return CheckDatabaseAt(databasePath, stop);
}

OnsiteScan::OnsiteScan(Context& ctx, Beeper& beeper) : ctx_(ctx), beeper_(beeper) {
  view_.panels[Index(ScanPanel::ConfirmMessage)].text = Gbk("已有几本，已采购几本，现采购：");
}

std::string OnsiteScan::InvalidLabelText() { return Gbk("非法ISBN/ISSN"); }

bool OnsiteScan::IsScannedCode(const std::string& text, ScanConversion conversion) {
  if (text.size() < kShortestScannedCode) return false;
  if (CheckIsbn(text).Valid) return true;
  if (conversion != ScanConversion::AnyForm) return false;
  const IsbnMatchKeyResult key = IsbnMatchKey(text);
  return !key.Key.empty() && !key.Corrected;
}

void OnsiteScan::CheckDatabase(bool rebuildIndexes) {
  databaseChecked_ = false;
  MainData(ctx_, DbAccess::Read);  // a missing file is made first, as for every scan
  IntegrityReport report = CheckScanDatabase(ctx_.databasePath);
  if (rebuildIndexes && report.verdict == IntegrityVerdict::IndexesDamaged) {
    MainData(ctx_, DbAccess::Write).RebuildIndexes();
    report = CheckScanDatabase(ctx_.databasePath);
  }
  if (report.verdict != IntegrityVerdict::Sound) {
    databaseFault_ = DatabaseDamagedMessage(ctx_.databasePath, report);
    throw EDatabaseError(databaseFault_);
  }
  databaseFault_.clear();
  databaseChecked_ = true;
}

bool OnsiteScan::TakeDatabaseCheck(const IntegrityReport& report) {
  if (report.verdict == IntegrityVerdict::Stopped) return false;
  databaseChecked_ = report.verdict == IntegrityVerdict::Sound;
  if (databaseChecked_) {
    databaseFault_.clear();
    return false;
  }
  databaseFault_ = DatabaseDamagedMessage(ctx_.databasePath, report);
  awaitingQuantity_ = false;  // a suggestion from the damaged file is no answer
  pendingKey_.clear();
  ctx_.shell.ShowMessage(MessageStyle::Warning, databaseFault_);
  if (report.verdict != IntegrityVerdict::IndexesDamaged) return false;
  if (!ctx_.shell.AskDefaultNo(Gbk("现在重建数据库的索引吗？重建只改写索引，采购方数据和现采数据都不变；"
                                   "重建后再检查一遍，通过后才回答扫描。")))
    return false;
  BusyGuard busy(ctx_.shell);
  MainData(ctx_, DbAccess::Write).RebuildIndexes();
  return true;
}

void OnsiteScan::ForgetDatabaseCheck() {
  databaseChecked_ = false;
  databaseFault_.clear();
}

// A damaged file gives no answer, nor does a file not yet checked until
// its check has passed.
void OnsiteScan::RequireSoundDatabase() {
  if (databaseChecked_) return;
  try {
    if (!databaseFault_.empty()) throw EDatabaseError(databaseFault_);
    CheckDatabase();
  } catch (...) {
    awaitingQuantity_ = false;
    pendingKey_.clear();
    throw;
  }
}

bool OnsiteScan::Enter(const OnsiteScanSettings& s, ScanField field, const std::string& text) {
  std::string dropped;  // the waiting title a scanned code replaces
  if (field == ScanField::ConfirmQuantity) {
    if (!awaitingQuantity_) return false;
    view_.updated.clear();
    view_.changedFields.clear();
    if (!IsScannedCode(text, s.conversion)) {
      RequireSoundDatabase();
      ConfirmQuantity(text);
      return true;
    }
    // The clerk scanned the next book without confirming this one: the
    // waiting title is not bought, and the code is a new purchase scan.
    dropped = pendingKey_;
    awaitingQuantity_ = false;
    pendingKey_.clear();
    SetField(ScanField::ConfirmQuantity, "");
    field = ScanField::ConfirmPurchase;
  } else {
    if (TrimControls(text).empty()) return false;
    view_.updated.clear();
    view_.changedFields.clear();
  }
  std::string key;
  if (!TakeScan(s, field, text, &key)) return true;
  RequireSoundDatabase();
  switch (field) {
    case ScanField::ConfirmPurchase:
      ConfirmPurchase(s, key, dropped);
      break;
    case ScanField::ConfirmRemove:
      ConfirmRemove(key);
      break;
    case ScanField::ContinuousPurchase:
      ContinuousPurchase(s, key);
      break;
    case ScanField::ContinuousRemove:
      ContinuousRemove(key);
      break;
    case ScanField::Reminder:
      Remind(s, key);
      break;
    case ScanField::ConfirmQuantity:
      break;
  }
  return true;
}

// Checks and converts the entry; false when it is refused (red label shown).
bool OnsiteScan::TakeScan(const OnsiteScanSettings& s, ScanField field, const std::string& text, std::string* key) {
  SetField(field, text);
  keyless_ = false;
  if (s.conversion == ScanConversion::AnyForm) return TakeKeyScan(s, field, text, key);
  if (text.size() > kMaxScanBytes) {
    Refuse(s, field);
    return false;
  }
  if (s.conversion != ScanConversion::None) {
    IsbnCheckResult r = CheckIsbn(text);
    if (!r.Valid) {
      Refuse(s, field);
      return false;
    }
    SetField(field, s.conversion == ScanConversion::Hyphenated ? FormatIsbn(r.Isbn) : r.Isbn);
  }
  view_.invalid[Index(field)] = false;
  *key = view_.fields[Index(field)];
  return true;
}

// The ISBN key is the key. The key is short whatever the entry's length
// ("ISBN 978-7-5006-3772-1 (pbk.)" typed by hand); only an entry without
// one, kept as typed, must fit the isbn column.
bool OnsiteScan::TakeKeyScan(const OnsiteScanSettings& s, ScanField field, const std::string& text, std::string* key) {
  const IsbnMatchKeyResult match = IsbnMatchKey(text);
  if (!match.Key.empty()) {
    SetField(field, match.Key);
  } else if (text.size() > kMaxScanBytes) {
    Refuse(s, field);
    return false;
  } else {
    keyless_ = true;  // held by nobody; the red label says it is no ISBN
  }
  view_.invalid[Index(field)] = keyless_;
  *key = view_.fields[Index(field)];
  return true;
}

// The holdings' answers: by ISBN key under AnyForm (an entry without a key
// is held by nobody), else by the key's bytes.
int32_t OnsiteScan::HeldCopies(const OnsiteScanSettings& s, const std::string& key) {
  Database& db = MainData(ctx_, DbAccess::Write);
  if (s.conversion != ScanConversion::AnyForm) return db.GetHeldCopies(key);
  return keyless_ ? 0 : db.GetHeldCopiesByKey(key);
}

std::string OnsiteScan::HeldTitle(const OnsiteScanSettings& s, const std::string& key) {
  Database& db = MainData(ctx_, DbAccess::Read);
  if (s.conversion != ScanConversion::AnyForm) return db.GetHeldTitle(key);
  return keyless_ ? std::string() : db.GetHeldTitleByKey(key);
}

void OnsiteScan::Refuse(const OnsiteScanSettings& s, ScanField field) {
  view_.invalid[Index(field)] = true;
  // With the display form the tab's answers would describe a code that is
  // no longer in the field; with the other forms they stay.
  if (s.conversion == ScanConversion::Hyphenated) HideTabPanels(field);
  // Selected, so that the next scan replaces the refused text instead of
  // being appended to it.
  FocusOn(field, true);
}

void OnsiteScan::ConfirmPurchase(const OnsiteScanSettings& s, const std::string& key, const std::string& dropped) {
  awaitingQuantity_ = false;
  pendingKey_.clear();
  SetText(ScanPanel::ConfirmMessage, "");
  Show(ScanPanel::ConfirmMessage, true);
  Show(ScanPanel::ConfirmQuantity, true);
  const int32_t held = HeldCopies(s, key);
  const int32_t bought = MainData(ctx_, DbAccess::Write).GetBoughtCopies(key);
  SoundFor(s, held > 0);
  std::string message = Gbk("已有[ ") + Dec(held) + Gbk(" ]本，已采购[ ") + Dec(bought) + Gbk(" ]本，现采购：");
  // A title left waiting for its quantity is named first, so that the
  // clerk sees it was not bought.
  if (!dropped.empty()) message = dropped + Gbk("  确认不采购") + "\n" + message;
  SetText(ScanPanel::ConfirmMessage, message);
  SetField(ScanField::ConfirmQuantity, Dec(Suggestion(s.target, held, bought)));
  MarkUpdated(ScanPanel::ConfirmQuantity);
  awaitingQuantity_ = true;
  pendingKey_ = key;
  pendingBought_ = bought;
  FocusOn(ScanField::ConfirmQuantity, true);
}

void OnsiteScan::ConfirmQuantity(const std::string& text) {
  Show(ScanPanel::ConfirmQuantity, false);
  SetField(ScanField::ConfirmQuantity, text);
  const std::string key = pendingKey_;
  awaitingQuantity_ = false;
  pendingKey_.clear();
  // Back to the purchase field first, so that a failing tally change still
  // leaves the clerk ready for the next scan.
  SetField(ScanField::ConfirmPurchase, key);
  FocusOn(ScanField::ConfirmPurchase, true);
  // The field's whole number; empty, not a number or beyond a count: 0.
  long long q = 0;
  if (!ParseDecimal(text, &q) || q > std::numeric_limits<int32_t>::max()) q = 0;
  // A confirmation below 1 (a cleared field, or a negative suggestion when
  // the title already has more than the target) buys nothing: lowering a
  // tally is left to the maintenance page, never to an Enter press.
  if (q > 0) {
    const int32_t quantity = static_cast<int32_t>(q);
    const std::string id = PurchaseIdFor(ScanField::ConfirmQuantity, key, quantity);
    PurchaseOutcome o;
    try {
      o = MainData(ctx_, DbAccess::Write).AddPurchase(key, quantity, pendingBought_, id);
    } catch (...) {
      // The quantity waits again, so that the same Enter retries the
      // purchase under the same id.
      unanswered_ = {ScanField::ConfirmQuantity, key, quantity, id};
      awaitingQuantity_ = true;
      pendingKey_ = key;
      Show(ScanPanel::ConfirmQuantity, true);
      FocusOn(ScanField::ConfirmQuantity, true);
      throw;
    }
    unanswered_ = {};
    std::string message = key + Gbk("  确认采购[ ") + Dec(o.added) + Gbk(" ]本。");
    // Another clerk's purchases (or removals) of the title since the
    // suggestion: the clerk sees the total the title has now.
    if (o.othersMeanwhile > 0)
      message += "\n" + Gbk("其间其他采购员已采购[ ") + Dec(o.othersMeanwhile) + Gbk(" ]本，现共采购[ ") +
                 Dec(o.after) + Gbk(" ]本。");
    else if (o.othersMeanwhile < 0)
      message += "\n" + Gbk("其间其他采购员减少了[ ") + Dec(-static_cast<long long>(o.othersMeanwhile)) +
                 Gbk(" ]本，现共采购[ ") + Dec(o.after) + Gbk(" ]本。");
    SetText(ScanPanel::ConfirmMessage, message);
  } else {
    SetText(ScanPanel::ConfirmMessage, key + Gbk("  确认不采购"));
  }
}

std::string OnsiteScan::PurchaseIdFor(ScanField field, const std::string& key, int32_t quantity) {
  if (!unanswered_.id.empty() && unanswered_.field == field && unanswered_.key == key &&
      unanswered_.quantity == quantity)
    return unanswered_.id;
  unanswered_ = {};
  return NewPurchaseId();
}

void OnsiteScan::ConfirmRemove(const std::string& key) {
  awaitingQuantity_ = false;
  pendingKey_.clear();
  SetText(ScanPanel::ConfirmMessage, "");
  Show(ScanPanel::ConfirmMessage, true);
  Show(ScanPanel::ConfirmQuantity, false);
  FocusOn(ScanField::ConfirmRemove, true);
  MainData(ctx_, DbAccess::Write).RemoveFromTally(key);
  SetText(ScanPanel::ConfirmMessage, Gbk("剔除 ISBN[ ") + key + Gbk(" ] 的采购数据成功"));
}

void OnsiteScan::ContinuousPurchase(const OnsiteScanSettings& s, const std::string& key) {
  SetText(ScanPanel::ContinuousKey, "");
  SetText(ScanPanel::ContinuousResult, "");
  Show(ScanPanel::ContinuousKey, true);
  Show(ScanPanel::ContinuousResult, true);
  FocusOn(ScanField::ContinuousPurchase, true);
  const int32_t held = HeldCopies(s, key);
  // Looking, deciding and buying are one step of the database's: clerks
  // scanning the title at once buy together exactly what is missing.
  const std::string id = PurchaseIdFor(ScanField::ContinuousPurchase, key, s.target);
  PurchaseOutcome o;
  try {
    o = MainData(ctx_, DbAccess::Write).BuyToTarget(key, held, s.target, id);
  } catch (...) {
    unanswered_ = {ScanField::ContinuousPurchase, key, s.target, id};
    throw;
  }
  unanswered_ = {};
  SoundFor(s, held > 0);
  std::string result = Gbk("现有[") + Dec(held) + Gbk("]本，");
  if (o.added > 0) {
    result += Gbk("已采购[") + Dec(o.before) + Gbk("]本，继续采购[") + Dec(o.added) + Gbk("]本");
  } else if (o.before > 0) {
    result += Gbk("已采购[") + Dec(o.before) + Gbk("]本，不做采购");
  } else {
    result += Gbk("不做采购");
  }
  SetText(ScanPanel::ContinuousResult, result);
  SetText(ScanPanel::ContinuousKey, key);
}

void OnsiteScan::ContinuousRemove(const std::string& key) {
  SetText(ScanPanel::ContinuousKey, "");
  SetText(ScanPanel::ContinuousResult, "");
  Show(ScanPanel::ContinuousKey, true);
  Show(ScanPanel::ContinuousResult, true);
  FocusOn(ScanField::ContinuousRemove, true);
  MainData(ctx_, DbAccess::Write).RemoveFromTally(key);
  SetText(ScanPanel::ContinuousKey, key);
  SetText(ScanPanel::ContinuousResult, Gbk("剔除ISBN[") + key + Gbk("]的采购数据成功"));
}

void OnsiteScan::Remind(const OnsiteScanSettings& s, const std::string& key) {
  SetText(ScanPanel::ReminderResult, "");
  Show(ScanPanel::ReminderResult, true);
  FocusOn(ScanField::Reminder, true);
  const std::string title = HeldTitle(s, key);
  SoundFor(s, !title.empty());
  SetText(ScanPanel::ReminderResult, title.empty() ? key + Gbk("  没找到！") : title + Gbk(", 已有"));
}

std::string OnsiteScan::PanelText(ScanPanel panel) const {
  if (panel == ScanPanel::ConfirmQuantity) return view_.field(ScanField::ConfirmQuantity) + Gbk("本。");
  return view_.panel(panel).text;
}

std::string OnsiteScan::TypeIntoQuantity(const std::string& current, const std::string& typed) {
  std::string text = current;
  bool selected = true;
  for (unsigned char c : typed) {
    if (!IsQuantityKey(c)) continue;
    if (selected) text.clear();
    selected = false;
    if (c == '\b') {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

void OnsiteScan::SoundFor(const OnsiteScanSettings& s, bool held) {
  if (held ? s.soundHeld : s.soundNew) beeper_.Tone(kScanToneHertz, kScanToneMilliseconds);
}

void OnsiteScan::Show(ScanPanel p, bool visible) { view_.panels[Index(p)].visible = visible; }

// An emptied panel is not an answer; a panel set twice is listed once.
void OnsiteScan::SetText(ScanPanel p, const std::string& text) {
  view_.panels[Index(p)].text = text;
  auto& u = view_.updated;
  auto it = std::lower_bound(u.begin(), u.end(), p);
  if (text.empty() && it != u.end() && *it == p) u.erase(it);
  if (!text.empty()) MarkUpdated(p);
}

void OnsiteScan::MarkUpdated(ScanPanel p) {
  auto& u = view_.updated;
  auto it = std::lower_bound(u.begin(), u.end(), p);
  if (it == u.end() || *it != p) u.insert(it, p);
}

void OnsiteScan::SetField(ScanField f, const std::string& text) {
  view_.fields[Index(f)] = text;
  auto& c = view_.changedFields;
  if (std::find(c.begin(), c.end(), f) == c.end()) c.push_back(f);
}

void OnsiteScan::HideTabPanels(ScanField field) {
  switch (field) {
    case ScanField::ConfirmPurchase:
    case ScanField::ConfirmRemove:
      Show(ScanPanel::ConfirmMessage, false);
      Show(ScanPanel::ConfirmQuantity, false);
      awaitingQuantity_ = false;  // the quantity field went with its panel
      pendingKey_.clear();
      break;
    case ScanField::ContinuousPurchase:
    case ScanField::ContinuousRemove:
      Show(ScanPanel::ContinuousKey, false);
      Show(ScanPanel::ContinuousResult, false);
      break;
    default:
      Show(ScanPanel::ReminderResult, false);
      break;
  }
}

void OnsiteScan::FocusOn(ScanField field, bool selected) {
  view_.focus = field;
  view_.focusSelected = selected;
}

}  // namespace lumarin
