// "现场采购": the three scanning modes of the purchase page.
//
// A clerk scans the barcode of a book; the scanner types the code into the
// focused field and ends it with Enter. The engine takes that Enter, checks
// and converts the code into the lookup key, looks the key up in the
// holdings (buyer) and the tally (locale), keeps the tally, sounds the tone
// and sets the texts of the page's panels. The page and lumarin-cli only
// hand over the field's text, then show what view() holds.
//
//   逐条确认模式 (confirm)      purchase, remove and quantity fields; a message
//                               panel and the quantity panel (field + "本。")
//   连续扫描模式 (continuous)   purchase and remove fields; the last key's
//                               panel and the result panel
//   简单提醒模式 (reminder)     one field and its result panel; never touches
//                               the tally
//
// The confirm mode has two states: waiting for a scan, and waiting for a
// quantity (after a valid purchase scan; the quantity panel shown, focus in the quantity field).
// Enter in the quantity field stores the purchase and leads back; a scan in
// either confirm field while a quantity waits drops the suggestion (except a
// code refused under the plain conversion, which leaves the panels, and so
// the waiting quantity, as they were). The other
// modes handle every Enter completely. Every tally change is durable before
// Enter returns (data/database.h).
//
// Several clerks may scan into one database at once. The continuous mode
// brings a title to the target in one atomic step (Database::BuyToTarget),
// so that clerks scanning one title together buy exactly what is missing;
// the confirm mode adds exactly what was confirmed and, when others bought
// or removed copies of the title since the suggestion, says so and shows
// the new total. Every purchase carries an id of its own: when the
// database fails during a purchase (its outcome unknown), the scan stays
// where it was, and the same Enter again retries it under the same id, so
// that it is never counted twice.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "data/database.h"

namespace lumarin {

struct Context;
class Beeper;

// The page's entry fields: per mode, the purchase field, the remove field,
// and the confirm mode's quantity field.
enum class ScanField {
  ConfirmPurchase,
  ConfirmRemove,
  ConfirmQuantity,
  ContinuousPurchase,
  ContinuousRemove,
  Reminder
};
inline constexpr int kScanFieldCount = 6;

// The result panels, in the order the page lays them out.
// ConfirmQuantity holds the quantity field followed by "本。"; ContinuousKey
// shows the last key scanned in the continuous mode.
enum class ScanPanel { ConfirmMessage, ConfirmQuantity, ContinuousKey, ContinuousResult, ReminderResult };
inline constexpr int kScanPanelCount = 5;

// How a scanned entry becomes the lookup key (the radio items of "现采参数").
enum class ScanConversion {
  Hyphenated,  // 转换为ISBN/ISSN带"-"符号格式查重: FormatIsbn of the checked code (default)
  Plain,       // 按ISBN（10位）/ISSN（8位）查重: the checked code without hyphens
  None,        // 不作任何转换进行查重: the entry exactly as typed, unchecked
  // 按ISBN号自动匹配（不论10位/13位、有无“-”）: the entry's ISBN key
  // (IsbnMatchKey), looked up against the keys of the holdings' isbn, so
  // that "7-5006-3772-1", "7500637721" and "978-7-5006-3772-1" find one
  // another. The key is also the form the tally keeps: the 13-digit
  // ISBN-13 without hyphens, or the eight-character ISSN. A wrong check
  // character is corrected (the code is looked up and kept under the right
  // one). An entry with no key is held by nobody: it is answered as a title
  // not held, kept in the tally as typed, and its red label says it is no
  // ISBN/ISSN.
  AnyForm,
};
inline constexpr int kScanConversionCount = 4;

// The settings group "现采参数", read at every scan.
struct OnsiteScanSettings {
  ScanConversion conversion = ScanConversion::Hyphenated;
  // "已有数 + 采购 =": copies held plus copies bought wanted of one
  // title, 1 to 100; default 1.
  int target = 1;
  bool soundHeld = false;  // "重复时": sound when the title is held
  bool soundNew = false;   // "不重复时": sound when it is not
};

// The longest entry a scan may be, in bytes: the width of the isbn columns
// the key is looked up in and stored to. A longer entry is refused like an
// invalid code (red label), before any conversion or lookup, whatever the
// conversion.
inline constexpr size_t kMaxScanBytes = 20;

// The tone: 800 Hz for 50 ms.
inline constexpr int kScanToneHertz = 800;
inline constexpr int kScanToneMilliseconds = 50;

struct ScanPanelState {
  bool visible = false;
  std::string text;  // GBK
};

// Everything the page shows that the engine decides. All texts are GBK.
struct OnsiteScanView {
  // Indexed by ScanPanel. ConfirmMessage starts with its placeholder text; ConfirmQuantity's
  // text is not used (it holds the quantity field; see PanelText).
  std::array<ScanPanelState, kScanPanelCount> panels;
  // The red label "非法ISBN/ISSN" over each entry field (the quantity field has none).
  std::array<bool, kScanFieldCount> invalid{};
  // Each field's text as the engine last left it: the entry as given to
  // Enter, or the converted key; for the quantity field the suggested quantity.
  std::array<std::string, kScanFieldCount> fields;
  // Where the focus is after the last Enter that acted, and whether the
  // focused field's whole text is selected (so that the next scan or the
  // typed quantity replaces it). A refused entry leaves its text unselected.
  ScanField focus = ScanField::ConfirmPurchase;
  bool focusSelected = false;
  // The panels whose text the last Enter set, in layout order (what
  // lumarin-cli prints), and the fields whose text it set (what the page
  // writes back into its fields). Emptied at the start of every Enter.
  std::vector<ScanPanel> updated;
  std::vector<ScanField> changedFields;

  const ScanPanelState& panel(ScanPanel p) const { return panels[static_cast<int>(p)]; }
  bool isInvalid(ScanField f) const { return invalid[static_cast<int>(f)]; }
  const std::string& field(ScanField f) const { return fields[static_cast<int>(f)]; }
};

// Opens the database the way the tab of `purchaseField` uses it: the
// reminder mode only reads, so a read-only database serves it; the other
// modes keep the tally and need it writable. With ScanConversion::AnyForm
// the holdings' ISBN keys are brought up to date too (Database::
// EnsureBuyerKeys), so that the first scan answers as quickly as the rest.
// Throws EDatabaseError (cannot be opened, read-only where a write is
// needed, keys that cannot be made) so that a front end can say so before
// the first scan.
void OpenScanDatabase(Context& ctx, ScanField purchaseField, ScanConversion conversion = ScanConversion::Hyphenated);

// The check of the database that comes before a scan's first answer
// (CheckDatabaseAt, data/database.h: a file's full check on a read-only
// connection of its own), so that a front end may run it on a thread of
// its own while its connection serves. `stop` may be set from another
// thread to end it early. An unchanged file that passed before is answered
// at once. Throws EDatabaseError when the file cannot be read.
IntegrityReport CheckScanDatabase(const std::string& databasePath, const std::atomic<bool>* stop = nullptr);

class OnsiteScan {
 public:
  // `ctx` gives the database (opened on first use); `beeper` plays the
  // tone. Both must outlive the engine.
  OnsiteScan(Context& ctx, Beeper& beeper);

  const OnsiteScanView& view() const { return view_; }

  // True in the confirm mode's second state (a suggestion waits in
  // the quantity field for Enter).
  bool AwaitingQuantity() const { return awaitingQuantity_; }
  // The key the waiting suggestion is for (empty when none waits).
  const std::string& PendingKey() const { return pendingKey_; }
  // The id of a purchase whose outcome the database did not tell (empty
  // when none): the same Enter again retries it under this id.
  const std::string& UnansweredPurchaseId() const { return unanswered_.id; }

  // Enter in `field`, whose text is `text` at that moment. Returns false
  // when the Enter did nothing: a blank entry (only blanks and control
  // characters), or Enter in the quantity field while no suggestion waits.
  // Otherwise view() shows the answer. Throws EDatabaseError when the
  // database cannot be opened, fails a lookup (a damaged file is never read
  // as "not held"), is read-only in a mode that keeps the tally, or refuses
  // a tally change; view() then keeps what was set before the failure
  // (never a count from a failed lookup), and the confirm mode is back to
  // waiting for a scan.
  //
  // A refused entry shows its red label and is left selected, so that the
  // next scan replaces it; the label stays until the field takes a valid
  // scan. An Enter in the quantity field whose text is a scanned code
  // (IsScannedCode) is the clerk's next book, scanned without confirming
  // the waiting one: the waiting title is not bought (the message panel
  // names it, "<key>  确认不采购", on the line before the new answer) and the
  // code is handled as an Enter in the purchase field with that text.
  bool Enter(const OnsiteScanSettings& settings, ScanField field, const std::string& text);

  // ---- the database's check ----------------------------------------------
  // No answer comes from a damaged file: a damaged key inside indexisbn
  // reads a held book as not held, and the scan would buy it. Until the
  // database has passed its check (CheckScanDatabase), the first Enter runs
  // the check itself and waits for it; a front end that checks elsewhere
  // hands the result over with TakeDatabaseCheck.

  // Checks the database now (opening it first) and remembers the pass.
  // With `rebuildIndexes`, a file whose only damage lies in its indexes is
  // mended (Database::RebuildIndexes, the file must be writable) and
  // checked again. Throws EDatabaseError (DatabaseDamagedMessage: the file,
  // what the check found and how to recover) when it is damaged.
  void CheckDatabase(bool rebuildIndexes = false);
  // The result of a check made elsewhere. A sound file lets the scans
  // answer. A damaged one is said at once as a warning with the way to
  // recover, and every later Enter throws that message instead of
  // answering; when only its indexes are damaged the user is asked
  // whether to rebuild them (No the default), and on Yes they are rebuilt:
  // then the answer is true, and the caller checks again. A stopped check
  // says nothing.
  bool TakeDatabaseCheck(const IntegrityReport& report);
  // A new check is under way (the file may have changed): until its result
  // is taken, an Enter checks for itself.
  void ForgetDatabaseCheck();
  // The message every Enter throws while the database is known to be
  // damaged (empty otherwise).
  const std::string& DatabaseFault() const { return databaseFault_; }

  // The text a panel shows: its text, or for ConfirmQuantity the quantity field
  // followed by "本。".
  std::string PanelText(ScanPanel panel) const;

  // The keys the quantity field takes from the keyboard: the digits and
  // backspace. Every other typed character is dropped (Enter after it acts).
  static bool IsQuantityKey(char32_t ch) { return ch == U'\b' || (ch >= U'0' && ch <= U'9'); }

  // What the quantity field holds after `typed` is typed into it while its whole text
  // `current` is selected: the first accepted key replaces the selection,
  // later digits are appended, backspace deletes the last character, other
  // characters are dropped. Nothing typed keeps `current`.
  static std::string TypeIntoQuantity(const std::string& current, const std::string& typed);

  // True for a text that a barcode scan gives rather than a quantity: a
  // valid ISBN or ISSN (CheckIsbn) of at least kShortestScannedCode
  // characters; with ScanConversion::AnyForm also any other code with an
  // ISBN key and a right check character (a 979 ISBN-13). No copy count is
  // that long.
  static bool IsScannedCode(const std::string& text, ScanConversion conversion = ScanConversion::Hyphenated);
  static constexpr size_t kShortestScannedCode = 8;

  // "非法ISBN/ISSN" (GBK).
  static std::string InvalidLabelText();

 private:
  bool TakeScan(const OnsiteScanSettings& s, ScanField field, const std::string& text, std::string* key);
  bool TakeKeyScan(const OnsiteScanSettings& s, ScanField field, const std::string& text, std::string* key);
  void Refuse(const OnsiteScanSettings& s, ScanField field);
  void ConfirmPurchase(const OnsiteScanSettings& s, const std::string& key, const std::string& dropped);
  void ConfirmQuantity(const std::string& text);
  void ConfirmRemove(const std::string& key);
  void ContinuousPurchase(const OnsiteScanSettings& s, const std::string& key);
  void ContinuousRemove(const std::string& key);
  void Remind(const OnsiteScanSettings& s, const std::string& key);
  void RequireSoundDatabase();
  // The id for a purchase of `key` in `field` (with `quantity` in the
  // confirm mode): the unanswered one's when this is its retry, else new.
  std::string PurchaseIdFor(ScanField field, const std::string& key, int32_t quantity);

  int32_t HeldCopies(const OnsiteScanSettings& s, const std::string& key);
  std::string HeldTitle(const OnsiteScanSettings& s, const std::string& key);
  void SoundFor(const OnsiteScanSettings& s, bool held);
  void Show(ScanPanel p, bool visible);
  void SetText(ScanPanel p, const std::string& text);
  void MarkUpdated(ScanPanel p);
  void HideTabPanels(ScanField field);
  void FocusOn(ScanField field, bool selected);
  void SetField(ScanField f, const std::string& text);

  Context& ctx_;
  Beeper& beeper_;
  OnsiteScanView view_;
  bool awaitingQuantity_ = false;
  std::string pendingKey_;
  // The count the suggestion was made from (othersMeanwhile).
  int32_t pendingBought_ = 0;
  // A purchase sent to the database whose answer did not come back.
  struct Unanswered {
    ScanField field = ScanField::ConfirmPurchase;
    std::string key;
    int32_t quantity = 0;
    std::string id;
  } unanswered_;
  // The last scan under AnyForm had no ISBN key: it is held by nobody.
  bool keyless_ = false;
  // The database passed its check; or why it did not (DatabaseFault).
  bool databaseChecked_ = false;
  std::string databaseFault_;
};

}  // namespace lumarin
