// The index behind the duplicate checks and the de-duplication: it answers
// "which of the records added so far can be a duplicate of this one?" under
// the matching rule (IsDuplicateRecord) without comparing every pair.
//
// The index keeps, per record, 64-bit hashes of what the rule looks at (the
// whole text; the 13-byte ISBN key or the ISBN key of any form; each spec
// element's values with their occurrence counts), never record texts.
// Candidates are a superset of the true duplicates (a hash collision can
// only add some); the engines confirm each candidate with IsDuplicateRecord
// on the record text read back from its file (RecordStore), so their
// results are exact.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/record_encoding.h"
#include "features/dup_rules.h"

namespace lumarin {

// The matching rule as the engines pass it around.
struct DupRule {
  MatchMode mode = MatchMode::Identical;
  int minimum = kDefaultMinimumMatches;  // used in mode Fields only
  FieldSpecList fieldSpecList = FieldSpecList(kDefaultFieldSpecList);
};

// True when IsDuplicateRecord(first, second, rule) holds.
bool IsDuplicateUnder(const DupRule& rule, std::string_view first, std::string_view second);

// A hash of what the rule compares, with a weight: on the indexed side the
// number of fields giving that value, on the query side how often the spec
// element occurs in the list.
struct DupTerm {
  uint64_t hash;
  uint32_t weight;
};

// A short list of terms, kept inside its owner while it is short (as it
// nearly always is), so that keys handed from one thread to another arrive
// in a few neighbouring cache lines.
class DupTerms {
 public:
  DupTerms() = default;
  DupTerms(const DupTerms& o) { *this = o; }
  DupTerms& operator=(const DupTerms& o) {
    clear();
    for (const DupTerm& t : o) push_back(t);
    return *this;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    size_ = 0;
    more_.clear();
  }
  void push_back(const DupTerm& t) {
    if (size_ < kInline) {
      inline_[size_] = t;
    } else {
      if (size_ == kInline) more_.assign(inline_, inline_ + kInline);
      more_.push_back(t);
    }
    ++size_;
  }
  DupTerm* begin() { return size_ <= kInline ? inline_ : more_.data(); }
  DupTerm* end() { return begin() + size_; }
  const DupTerm* begin() const { return size_ <= kInline ? inline_ : more_.data(); }
  const DupTerm* end() const { return begin() + size_; }
  DupTerm& operator[](size_t i) { return begin()[i]; }
  const DupTerm& operator[](size_t i) const { return begin()[i]; }

 private:
  static constexpr size_t kInline = 3;
  DupTerm inline_[kInline];
  size_t size_ = 0;
  std::vector<DupTerm> more_;
};

// What the rule looks at in one record, computed once (ComputeKeys) for a
// query and a following Add of the same record.
struct DupKeys {
  uint64_t identity = 0;
  DupTerms query;    // the record as the first argument of the rule
  DupTerms indexed;  // the record as the second argument
  // Under MatchMode::IsbnAny: the record's ISBN key, for the jobs' reports.
  IsbnMatchKeyResult isbnKey;
};

class DupIndex {
 public:
  explicit DupIndex(DupRule rule);
  ~DupIndex();
  DupIndex(const DupIndex&) = delete;
  DupIndex& operator=(const DupIndex&) = delete;

  const DupRule& rule() const { return rule_; }
  // Number of records added (their ids are 0 .. size()-1, in order of adding).
  uint32_t size() const { return static_cast<uint32_t>(identHash_.size()); }

  // Room for `records` records in all, so that a large index is built
  // without growing (and copying) its tables on the way.
  void Reserve(size_t records);

  // The keys of a record under this index's rule (one directory walk).
  void ComputeKeys(std::string_view record, DupKeys* keys) const;

  // Asks the memory for what Candidates and Add of these keys will look at
  // first; changes nothing.
  void Prefetch(const DupKeys& keys) const;

  // Adds a record (as the second argument of the rule) under the next id.
  void Add(std::string_view record);
  void Add(const DupKeys& keys);
  // Forgets the records with ids n and above (the newest ones).
  void TruncateTo(uint32_t n);

  // The ids, ascending, of the records that may be duplicates of `record`
  // (as the first argument of the rule): every true duplicate is among them.
  void Candidates(std::string_view record, std::vector<uint32_t>* out);
  void Candidates(const DupKeys& keys, std::vector<uint32_t>* out);

 private:
  struct Slots;
  struct TermInfo {
    int32_t head;
    uint32_t length;
    uint32_t maxWeight;
  };
  struct Posting {
    uint32_t term;  // index into terms_
    uint32_t id;
    uint32_t weight;
    int32_t next;
  };
  static constexpr int32_t kNotByIdentity = -2;  // identNext_ of a record found by its term alone
  bool ByIdentity(const DupKeys& keys) const;
  uint64_t ForwardWeight(uint32_t id, uint32_t term) const;
  void TermCandidates(const DupTerms& query, std::vector<uint32_t>* out);

  DupRule rule_;
  long long needed_ = 0;  // the count a candidate must reach
  // The distinct spec elements and how often each occurs in the list.
  std::vector<std::string> elements_;
  std::vector<uint32_t> multiplicity_;

  Slots* identSlots_;  // whole-text hash -> newest id with it
  std::vector<uint64_t> identHash_;
  std::vector<int32_t> identNext_;
  Slots* termSlots_;  // term hash -> index into terms_
  std::vector<TermInfo> terms_;
  std::vector<Posting> postings_;  // each record's postings together, in id order
  std::vector<uint32_t> firstPosting_;
  std::vector<uint32_t> stamp_;
  uint32_t stampNow_ = 0;
  DupKeys keys_;
  std::vector<uint32_t> scratchIds_;
};

// The keys of a record file's records worked out on a thread of its own,
// ahead of the scan that indexes or looks them up, so that the two cores
// share the work. It reads the file on its own from `from`, record after
// record as long as they stand clean (good leaders, whole records, only
// separators between them) and stops at anything else; it notes no damage,
// asks nothing and never fails the job. A record is handed over only when
// its offset and length are those of the record the scan is at, so the text
// it was worked out from is the scan's, whatever the timing: the answers are
// the same as those of the scan's own thread.
class KeysAhead {
 public:
  // `index` gives the rule (its ComputeKeys, which reads nothing that
  // changes); `encoding` the file's encoding; under every rule but
  // "identical", records of other encodings than GBK are left to the scan.
  KeysAhead(const std::string& file, int64_t from, const DupIndex& index, const FileEncoding& encoding);
  ~KeysAhead();  // stops the thread and waits for it
  KeysAhead(const KeysAhead&) = delete;
  KeysAhead& operator=(const KeysAhead&) = delete;

  // For the record of `length` bytes at `offset`: true with its keys (swapped
  // into *keys) and its own encoding when they were worked out, false when
  // the scan must work them out itself. Offsets asked for only increase.
  bool Take(int64_t offset, size_t length, DupKeys* keys, TextEncoding* encoding);
  // The keys of a record a few after the one last taken, when at hand: far
  // enough ahead for a prefetch of its slots to arrive in time.
  const DupKeys* Next() const;

 private:
  struct Item {
    int64_t offset = 0;
    size_t length = 0;
    bool ready = false;
    TextEncoding encoding = TextEncoding::Gbk;
    DupKeys keys;
  };
  struct Batch {
    std::vector<Item> items;
    size_t count = 0;
  };
  void Run(std::string file, int64_t from);
  bool NextBatch();

  const DupIndex& index_;
  FileEncoding encoding_;
  bool anyEncoding_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> ready_, free_;
  bool done_ = false, stop_ = false;
  std::unique_ptr<Batch> current_;
  size_t at_ = 0;
  std::thread thread_;
};

// Record texts read back by id from a file: either a record file written
// or read by the record reader (the text is rebuilt as the reader hands it
// on, see ReadRecordText), or a spill file of raw texts that the store
// writes itself (for records that come from the database).
class RecordStore {
 public:
  // A store over an existing record file; opened on first read.
  explicit RecordStore(std::string recordFile);
  // A store over a fresh anonymous spill file (AddText fills it).
  RecordStore();
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  void Reserve(size_t records);
  // Notes the next record's place in the record file.
  void AddPlace(int64_t offset, size_t length);
  // Spill store: appends the text to the spill file. Throws EInOutError.
  void AddText(std::string_view text);
  void TruncateTo(uint32_t n);
  uint32_t size() const { return static_cast<uint32_t>(offsets_.size()); }
  // Where record `id` lies in its file, and its length.
  int64_t OffsetOf(uint32_t id) const { return offsets_[id]; }
  size_t LengthOf(uint32_t id) const { return lengths_[id]; }

  // The text of record `id`. Throws EInOutError when it cannot be read.
  std::string Read(uint32_t id);

 private:
  void Open();
  std::string path_;
  bool spill_ = false;
  int fd_ = -1;
  int64_t spillEnd_ = 0;
  std::vector<int64_t> offsets_;
  std::vector<uint32_t> lengths_;
};

// A fast 64-bit hash of a byte string (not cryptographic).
uint64_t HashBytes(std::string_view data, uint64_t seed);

}  // namespace lumarin
