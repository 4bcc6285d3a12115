#include "features/dup_index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/errors.h"
#include "core/line_file.h"
#include "core/marc_reader.h"
#include "core/marc_record.h"
#include "core/text.h"

namespace lumarin {

namespace {

constexpr uint64_t kIdentitySeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kIsbnSeed = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kElementSeed = 0x165667B19E3779F9ull;

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

namespace {

uint64_t Load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The folded 128-bit product: one multiplication stirs 16 input bytes.
uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kLane1 = 0xA0761D6478BD642Full;
constexpr uint64_t kLane2 = 0xE7037ED1A0B428DBull;
constexpr uint64_t kLane3 = 0x8EBC6AF09C88C6E3ull;

}  // namespace

// Three independent lanes over 48-byte blocks, so that a record of a
// kilobyte takes little more time than reading it.
uint64_t HashBytes(std::string_view data, uint64_t seed) {
  const char* p = data.data();
  size_t n = data.size();
  uint64_t h = Mix(seed ^ (data.size() * 0x9E3779B97F4A7C15ull));
  if (n > 48) {
    uint64_t a = h, b = h ^ kLane2;
    while (n > 48) {
      h = Fold(Load64(p) ^ kLane1, Load64(p + 8) ^ h);
      a = Fold(Load64(p + 16) ^ kLane2, Load64(p + 24) ^ a);
      b = Fold(Load64(p + 32) ^ kLane3, Load64(p + 40) ^ b);
      p += 48;
      n -= 48;
    }
    h ^= a ^ b;
  }
  while (n > 16) {
    h = Fold(Load64(p) ^ kLane1, Load64(p + 8) ^ h);
    p += 16;
    n -= 16;
  }
  uint64_t x = 0, y = 0;
  if (n > 8) {
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + 8, n - 8);
  } else if (n > 0) {  // an empty text has no bytes (and may have no pointer)
    std::memcpy(&x, p, n);
  }
  h = Fold(x ^ kLane2 ^ (static_cast<uint64_t>(n) << 56), y ^ h ^ kLane3);
  return Mix(h);
}

bool IsDuplicateUnder(const DupRule& rule, std::string_view first, std::string_view second) {
  return IsDuplicateRecord(first, second, static_cast<int>(rule.mode), rule.minimum, rule.fieldSpecList);
}

// An open-addressing table from a 64-bit hash to a 32-bit value; a key and
// its value share a slot, so a lookup touches one cache line. The slots are
// memory of their own, zeroed by the system and asked for in large pages:
// lookups land anywhere in tables of tens of megabytes.
struct DupIndex::Slots {
  struct Slot {
    uint64_t key;
    uint32_t value;
  };
  Slot* slots = nullptr;
  size_t size = 0;
  size_t used = 0;
  size_t mask = 0;

  Slots() { slots = Allocate(1024); }
  ~Slots() { Free(slots, size); }
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // `n` zeroed slots; sets size and mask.
  Slot* Allocate(size_t n) {
    void* p = mmap(nullptr, n * sizeof(Slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (n * sizeof(Slot) >= (2u << 20)) madvise(p, n * sizeof(Slot), MADV_HUGEPAGE);
    size = n;
    mask = n - 1;
    return static_cast<Slot*>(p);
  }
  static void Free(Slot* p, size_t n) {
    if (p) munmap(p, n * sizeof(Slot));
  }

  static uint64_t Key(uint64_t h) { return h == 0 ? 1 : h; }
  // The value slot of the key, or null.
  uint32_t* Find(uint64_t h) {
    const uint64_t k = Key(h);
    for (size_t i = k & mask;; i = (i + 1) & mask) {
      if (slots[i].key == k) return &slots[i].value;
      if (slots[i].key == 0) return nullptr;
    }
  }
  void Prefetch(uint64_t h) const { __builtin_prefetch(&slots[Key(h) & mask]); }
  // The value slot of the key, created with `fresh` when missing.
  uint32_t* Insert(uint64_t h, uint32_t fresh, bool* created) {
    if ((used + 1) * 2 > size) Resize(size * 2);
    const uint64_t k = Key(h);
    size_t i = k & mask;
    while (slots[i].key != 0 && slots[i].key != k) i = (i + 1) & mask;
    *created = slots[i].key == 0;
    if (*created) {
      slots[i] = Slot{k, fresh};
      ++used;
    }
    return &slots[i].value;
  }
  // Room for n keys without growing.
  void Reserve(size_t n) {
    size_t want = size;
    while ((n + 1) * 2 > want) want *= 2;
    if (want > size) Resize(want);
  }
  void Resize(size_t n) {
    Slot* old = slots;
    const size_t oldSize = size;
    slots = Allocate(n);
    for (size_t j = 0; j < oldSize; ++j) {
      const Slot& s = old[j];
      if (s.key == 0) continue;
      size_t i = s.key & mask;
      while (slots[i].key != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
    Free(old, oldSize);
  }
};

DupIndex::DupIndex(DupRule rule) : rule_(std::move(rule)), identSlots_(new Slots), termSlots_(new Slots) {
  if (rule_.mode == MatchMode::Fields) {
    needed_ = rule_.minimum;
    for (std::string_view e : SplitFieldSpecList(rule_.fieldSpecList)) {
      if (e.size() != 3 && e.size() != 4) continue;  // such an element never agrees
      auto it = std::find(elements_.begin(), elements_.end(), e);
      if (it == elements_.end()) {
        elements_.emplace_back(e);
        multiplicity_.push_back(1);
      } else {
        ++multiplicity_[static_cast<size_t>(it - elements_.begin())];
      }
    }
  } else if (rule_.mode == MatchMode::Isbn || rule_.mode == MatchMode::IsbnAny) {
    needed_ = 1;
  }
  firstPosting_.push_back(0);
}

DupIndex::~DupIndex() {
  delete identSlots_;
  delete termSlots_;
}

namespace {

// GetSubfield (core/marc_record.h) without a copy: the bytes after the first
// 0x1F+code up to the next 0x1F or 0x1E or the end.
std::string_view SubfieldOf(char code, std::string_view raw) {
  for (size_t hit = raw.find(kSubfieldDelimiter); hit != std::string_view::npos;
       hit = raw.find(kSubfieldDelimiter, hit + 1)) {
    if (hit + 1 >= raw.size() || raw[hit + 1] != code) continue;
    const size_t from = hit + 2;
    size_t end = from;
    while (end < raw.size() && raw[end] != kSubfieldDelimiter && raw[end] != kFieldTerminator) ++end;
    return raw.substr(from, end - from);
  }
  return {};
}

// Asks for large pages under a vector's room: its pages are touched once
// each as it fills, and fewer, larger pages cost fewer faults.
template <class T>
void ReserveLarge(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  constexpr uintptr_t kLarge = 2u << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(v.data() + v.size()) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(v.data() + v.capacity()) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

void DupIndex::Reserve(size_t records) {
  identSlots_->Reserve(records);
  ReserveLarge(identHash_, records);
  ReserveLarge(identNext_, records);
  ReserveLarge(stamp_, records);
  ReserveLarge(firstPosting_, records + 1);
  if (needed_ <= 0) return;
  // A term per record under the ISBN rules; under the fields rule a term per
  // element at most, most of them shared.
  const size_t perRecord = rule_.mode == MatchMode::Fields ? elements_.size() : 1;
  termSlots_->Reserve(records);
  ReserveLarge(terms_, records);
  ReserveLarge(postings_, records * perRecord);
}

void DupIndex::ComputeKeys(std::string_view record, DupKeys* keys) const {
  keys->identity = HashBytes(record, kIdentitySeed);
  keys->query.clear();
  keys->indexed.clear();
  keys->isbnKey = {};
  if (rule_.mode == MatchMode::IsbnAny) {
    // A record without a key is a candidate only by its whole text.
    keys->isbnKey = RecordIsbnKey(record);
    if (keys->isbnKey.Key.empty()) return;
    const uint64_t h = HashBytes(keys->isbnKey.Key, kIsbnSeed);
    keys->query.push_back({h, 1});
    keys->indexed.push_back({h, 1});
    return;
  }
  if (rule_.mode == MatchMode::Isbn) {
    bool hasIsbnField = false;
    const uint64_t h = HashBytes(IsbnPrefixKey(record, &hasIsbnField), kIsbnSeed);
    keys->query.push_back({h, 1});
    if (hasIsbnField) keys->indexed.push_back({h, 1});
    return;
  }
  if (rule_.mode != MatchMode::Fields || elements_.empty()) return;
  // As the second record: every field with an element's tag counts. As the
  // first: the last field with the tag gives the value; none gives "".
  for (size_t k = 0; k < elements_.size(); ++k)
    keys->query.push_back({HashBytes({}, kElementSeed + k), multiplicity_[k]});
  RawDirectory dir(record);
  std::string_view tag;
  while (dir.NextTag(&tag)) {
    if (tag.size() != 3) continue;
    std::string_view text;
    bool read = false;
    for (size_t k = 0; k < elements_.size(); ++k) {
      const std::string& e = elements_[k];
      if (e[0] != tag[0] || e[1] != tag[1] || e[2] != tag[2]) continue;
      if (!read) {
        text = dir.Field();
        read = true;
      }
      const uint64_t h =
          e.size() == 3 ? HashBytes(text, kElementSeed + k) : HashBytes(SubfieldOf(e[3], text), kElementSeed + k);
      keys->query[k].hash = h;
      auto same =
          std::find_if(keys->indexed.begin(), keys->indexed.end(), [h](const DupTerm& t) { return t.hash == h; });
      if (same == keys->indexed.end()) {
        keys->indexed.push_back({h, 1});
      } else {
        ++same->weight;
      }
    }
  }
}

// Under the ISBN rules a record's identical copies have its ISBN key, so the
// term finds them; only records without a key are kept and looked up by
// their whole text. Under the other rules identical copies can agree on too
// few terms, or there are none.
bool DupIndex::ByIdentity(const DupKeys& keys) const {
  return keys.indexed.empty() || (rule_.mode != MatchMode::Isbn && rule_.mode != MatchMode::IsbnAny);
}

void DupIndex::Prefetch(const DupKeys& keys) const {
  if (ByIdentity(keys)) identSlots_->Prefetch(keys.identity);
  for (const DupTerm& t : keys.query) termSlots_->Prefetch(t.hash);
}

void DupIndex::Add(std::string_view record) {
  ComputeKeys(record, &keys_);
  Add(keys_);
}

void DupIndex::Add(const DupKeys& keys) {
  const uint32_t id = size();
  bool created = false;
  if (ByIdentity(keys)) {
    uint32_t* head = identSlots_->Insert(keys.identity, 0, &created);
    identNext_.push_back(created ? -1 : static_cast<int32_t>(*head));
    *head = id;
  } else {
    identNext_.push_back(kNotByIdentity);
  }
  identHash_.push_back(keys.identity);
  if (stamp_.size() < identHash_.size()) stamp_.push_back(0);

  for (const DupTerm& t : keys.indexed) {
    const uint32_t* slot = termSlots_->Insert(t.hash, static_cast<uint32_t>(terms_.size()), &created);
    if (created) terms_.push_back({-1, 0, 0});
    const uint32_t term = *slot;
    TermInfo& info = terms_[term];
    postings_.push_back({term, id, t.weight, info.head});
    info.head = static_cast<int32_t>(postings_.size() - 1);
    ++info.length;
    info.maxWeight = std::max(info.maxWeight, t.weight);
  }
  firstPosting_.push_back(static_cast<uint32_t>(postings_.size()));
}

void DupIndex::TruncateTo(uint32_t n) {
  while (size() > n) {
    const uint32_t id = size() - 1;
    for (uint32_t p = firstPosting_[id + 1]; p-- > firstPosting_[id];) {
      TermInfo& info = terms_[postings_[p].term];
      info.head = postings_[p].next;
      --info.length;  // maxWeight stays: an upper bound is all it must be
    }
    postings_.resize(firstPosting_[id]);
    firstPosting_.pop_back();
    if (identNext_[id] != kNotByIdentity) {
      uint32_t* head = identSlots_->Find(identHash_[id]);
      // An emptied chain keeps a head of -1 (as uint32), which Candidates skips.
      *head = static_cast<uint32_t>(identNext_[id]);
    }
    identHash_.pop_back();
    identNext_.pop_back();
  }
}

uint64_t DupIndex::ForwardWeight(uint32_t id, uint32_t term) const {
  for (uint32_t p = firstPosting_[id]; p < firstPosting_[id + 1]; ++p)
    if (postings_[p].term == term) return postings_[p].weight;
  return 0;
}

// Ids whose term counts can reach the minimum. Lists are walked shortest
// first, and only as long as the lists not yet walked could still lift a
// record that none of the walked ones holds to the minimum; every record
// found is then counted exactly (up to hash collisions) from its own terms.
void DupIndex::TermCandidates(const DupTerms& query, std::vector<uint32_t>* out) {
  struct List {
    uint32_t term;
    const TermInfo* info;
    uint64_t weight;
  };
  std::vector<List> lists;
  for (const DupTerm& q : query)
    if (uint32_t* slot = termSlots_->Find(q.hash); slot && terms_[*slot].length > 0)
      lists.push_back({*slot, &terms_[*slot], q.weight});
  if (lists.empty()) return;
  std::sort(lists.begin(), lists.end(), [](const List& a, const List& b) { return a.info->length < b.info->length; });
  std::vector<uint64_t> reach(lists.size() + 1, 0);
  for (size_t i = lists.size(); i-- > 0;) reach[i] = reach[i + 1] + lists[i].weight * lists[i].info->maxWeight;

  ++stampNow_;
  scratchIds_.clear();
  for (size_t i = 0; i < lists.size() && static_cast<long long>(reach[i]) >= needed_; ++i)
    for (int32_t p = lists[i].info->head; p >= 0; p = postings_[p].next) {
      uint32_t id = postings_[p].id;
      if (stamp_[id] == stampNow_) continue;
      stamp_[id] = stampNow_;
      scratchIds_.push_back(id);
    }
  for (uint32_t id : scratchIds_) {
    long long count = 0;
    for (const List& l : lists) count += static_cast<long long>(l.weight * ForwardWeight(id, l.term));
    if (count >= needed_) out->push_back(id);
  }
}

void DupIndex::Candidates(std::string_view record, std::vector<uint32_t>* out) {
  ComputeKeys(record, &keys_);
  Candidates(keys_, out);
}

void DupIndex::Candidates(const DupKeys& keys, std::vector<uint32_t>* out) {
  out->clear();
  if (rule_.mode == MatchMode::Fields && needed_ <= 0) {
    // Every record reaches a minimum of 0 or less.
    for (uint32_t id = 0; id < size(); ++id) out->push_back(id);
    return;
  }
  if (uint32_t* head = ByIdentity(keys) ? identSlots_->Find(keys.identity) : nullptr)
    for (int32_t id = static_cast<int32_t>(*head); id >= 0; id = identNext_[id]) out->push_back(id);
  if (needed_ > 0) TermCandidates(keys.query, out);
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

namespace {

constexpr size_t kAheadBatch = 1024;
constexpr size_t kAheadBatches = 8;
constexpr size_t kAheadBuffer = 4 << 20;
constexpr size_t kPrefetchDistance = 8;

bool IsSeparatorByte(char c) { return c == '\0' || c == '\n' || c == '\r' || c == kRecordTerminator; }

}  // namespace

KeysAhead::KeysAhead(const std::string& file, int64_t from, const DupIndex& index, const FileEncoding& encoding)
    : index_(index), encoding_(encoding), anyEncoding_(index.rule().mode == MatchMode::Identical) {
  for (size_t i = 0; i < kAheadBatches; ++i) {
    free_.push_back(std::make_unique<Batch>());
    free_.back()->items.resize(kAheadBatch);
  }
  thread_ = std::thread(&KeysAhead::Run, this, file, from);
}

KeysAhead::~KeysAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void KeysAhead::Run(std::string file, int64_t from) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::unique_ptr<Batch> batch;
  try {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) throw std::runtime_error("no file");
    const int64_t size = st.st_size;
    std::unique_ptr<char[]> buf(new char[kAheadBuffer]);
    int64_t bufStart = 0;
    size_t bufLen = 0;
    // True when bytes [pos, pos + n) are in the buffer (read there if need be).
    auto have = [&](int64_t pos, size_t n) {
      if (pos >= bufStart && pos + static_cast<int64_t>(n) <= bufStart + static_cast<int64_t>(bufLen)) return true;
      bufStart = pos;
      bufLen = ReadFully(fd, buf.get(), kAheadBuffer, pos, file);
      return n <= bufLen;
    };
    std::string scratch;
    int64_t pos = from;
    bool clean = true;
    while (clean) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (batch && batch->count > 0) {
          ready_.push_back(std::move(batch));
          changed_.notify_all();
        }
        changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
        if (stop_) break;
        batch = std::move(free_.front());
        free_.pop_front();
        batch->count = 0;
      }
      while (batch->count < batch->items.size()) {
        // A leader needs a byte after it; what the scan does with the rest is its own affair.
        if (pos + 8 >= size || !have(pos, 8)) {
          clean = false;
          break;
        }
        const char* head = buf.get() + (pos - bufStart);
        int64_t length = 0;
        for (int i = 0; i < 5; ++i) length = length * 10 + (head[i] - '0');
        if (!IsMarcLeader(std::string_view(head, 8)) || length <= 23 || length > size - pos ||
            !have(pos, static_cast<size_t>(length))) {
          clean = false;
          break;
        }
        std::string_view text(buf.get() + (pos - bufStart), static_cast<size_t>(length));
        if (std::memchr(text.data(), 0, text.size())) {
          // The scan hands NUL bytes on as blanks.
          scratch.assign(text);
          std::replace(scratch.begin(), scratch.end(), '\0', ' ');
          text = scratch;
        }
        Item& item = batch->items[batch->count++];
        item.offset = pos;
        item.length = static_cast<size_t>(length);
        item.encoding = encoding_.Of(text);
        item.ready = anyEncoding_ || item.encoding == TextEncoding::Gbk;
        if (item.ready) index_.ComputeKeys(text, &item.keys);
        pos += length;
        while (true) {
          if (pos >= size || !have(pos, 1)) break;
          const char* p = buf.get() + (pos - bufStart);
          const char* end = buf.get() + bufLen;
          while (p < end && IsSeparatorByte(*p)) ++p;
          pos = bufStart + (p - buf.get());
          if (p < end) break;
        }
      }
    }
  } catch (...) {
    // The scan works the keys out itself from here on.
  }
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (batch && batch->count > 0) ready_.push_back(std::move(batch));
  done_ = true;
  changed_.notify_all();
}

bool KeysAhead::NextBatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (current_) {
    free_.push_back(std::move(current_));
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
  if (ready_.empty()) return false;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  at_ = 0;
  return true;
}

bool KeysAhead::Take(int64_t offset, size_t length, DupKeys* keys, TextEncoding* encoding) {
  while (true) {
    if (!current_ || at_ >= current_->count) {
      if (!NextBatch()) return false;
      continue;
    }
    Item& item = current_->items[at_];
    if (item.offset > offset) return false;
    ++at_;
    if (item.offset < offset) continue;
    if (item.length != length || !item.ready) return false;
    std::swap(*keys, item.keys);
    *encoding = item.encoding;
    return true;
  }
}

const DupKeys* KeysAhead::Next() const {
  const size_t k = at_ + kPrefetchDistance;
  if (!current_ || k >= current_->count || !current_->items[k].ready) return nullptr;
  return &current_->items[k].keys;
}

RecordStore::RecordStore(std::string recordFile) : path_(std::move(recordFile)) {}

RecordStore::RecordStore() : spill_(true) {
  std::FILE* f = std::tmpfile();
  if (!f) throw EInOutError(FileErrorMessage(Gbk("无法创建临时文件"), "tmpfile", errno));
  fd_ = dup(fileno(f));
  std::fclose(f);
  if (fd_ < 0) throw EInOutError(FileErrorMessage(Gbk("无法创建临时文件"), "tmpfile", errno));
}

RecordStore::~RecordStore() {
  if (fd_ >= 0) close(fd_);
}

void RecordStore::Open() {
  if (fd_ >= 0) return;
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), path_, errno));
}

void RecordStore::Reserve(size_t records) {
  ReserveLarge(offsets_, records);
  ReserveLarge(lengths_, records);
}

void RecordStore::AddPlace(int64_t offset, size_t length) {
  offsets_.push_back(offset);
  lengths_.push_back(static_cast<uint32_t>(length));
}

void RecordStore::AddText(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = pwrite(fd_, text.data() + done, text.size() - done, spillEnd_ + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw EInOutError(FileErrorMessage(Gbk("无法写入临时文件"), "tmpfile", errno ? errno : EIO));
    done += static_cast<size_t>(w);
  }
  AddPlace(spillEnd_, text.size());
  spillEnd_ += static_cast<int64_t>(text.size());
}

void RecordStore::TruncateTo(uint32_t n) {
  if (n >= size()) return;
  offsets_.resize(n);
  lengths_.resize(n);
}

std::string RecordStore::Read(uint32_t id) {
  Open();
  if (!spill_) return ReadRecordText(fd_, path_, offsets_[id], lengths_[id]);
  std::string text(lengths_[id], '\0');
  // The spill file holds every byte it was given: a short read is damage.
  if (ReadFully(fd_, text.data(), text.size(), offsets_[id], "tmpfile") < text.size())
    throw EInOutError(FileErrorMessage(Gbk("无法读取临时文件"), "tmpfile", EIO));
  return text;
}

}  // namespace lumarin
