/*
 * Records files that a job has not finished writing in a fixed table of 64 slots held in static
 * storage, so that a signal handler can undo them without allocating. A slot is claimed by
 * compare-exchange and filled, and only then is its state set to temporary or appended, so that
 * UndoPendingFiles only acts on slots that are complete. As records reach an appended file, its
 * owner moves the whole end forward, and it releases the slot once it has finished.
 */
#include "core/pending_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace lumarin {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kClaimed = 1, kTemp = 2, kAppend = 3 };

// Plain static storage: the signal handler may read it at any moment, so a
// slot's content is complete before its state says what it holds.
struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
  int fd = -1;
  std::atomic<int64_t> wholeEnd{0};
};

Slot g_slots[kSlots];

// The compare-exchange from free to claimed stops two registrations from taking the same slot, and
// UndoPendingFiles passes over a claimed slot while it is being filled.
int Claim() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) return i;
  }
  return -1;
}

// After the undo, the default action is restored and the signal is raised again, so the process
// ends by that same signal.
void OnTermination(int sig) {
  UndoPendingFiles();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int RegisterPendingTemp(const std::string& path) {
  // The path and its terminating NUL must fit in 4096 bytes, so a path of exactly 4096 bytes is
  // refused.
  if (path.size() >= kPathBytes) return -1;
  const int i = Claim();
  if (i < 0) return -1;
  std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
  g_slots[i].state.store(kTemp);
  return i;
}

int RegisterPendingAppend(int fd, int64_t wholeEnd) {
  const int i = Claim();
  if (i < 0) return -1;
  g_slots[i].fd = fd;
  g_slots[i].wholeEnd.store(wholeEnd);
  g_slots[i].state.store(kAppend);
  return i;
}

void UpdatePendingAppend(int slot, int64_t wholeEnd) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].wholeEnd.store(wholeEnd);
}

// Only the state is reset; the stale path and descriptor are left as they are, and nothing reads
// them while the slot is free.
void ReleasePending(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

void UndoPendingFiles() {
  for (Slot& slot : g_slots) {
    const int state = slot.state.load();
    if (state == kTemp) {
      unlink(slot.path);
    } else if (state == kAppend) {
      if (ftruncate(slot.fd, static_cast<off_t>(slot.wholeEnd.load())) != 0) {
        // Nothing more can be done on the way out.
      }
    }
  }
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void UndoPendingFilesOnTermination() {
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace lumarin
