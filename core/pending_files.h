// Files that a job has not finished writing, so that every way out leaves
// none behind: a temporary file beside an output written whole is removed,
// a file appended record by record is cut back to the end of its last whole
// record. OutputFile and LineAppender enter themselves here; the programs'
// signal handlers call UndoPendingFiles.
#pragma once

#include <cstdint>
#include <string>

namespace lumarin {

// Enters a temporary file to be removed. Returns a slot for ReleasePending,
// or -1 when every slot is taken (then only the owner removes it).
int RegisterPendingTemp(const std::string& path);

// Enters an open file descriptor appended to, to be cut back to wholeEnd.
int RegisterPendingAppend(int fd, int64_t wholeEnd);
// A new whole end for an appended file (after records reached the file).
void UpdatePendingAppend(int slot, int64_t wholeEnd);

// The owner has finished (renamed, removed, closed or cut back itself).
void ReleasePending(int slot);

// Removes every pending temporary file and cuts every pending appended file
// back. Async-signal-safe: uses unlink and ftruncate only.
void UndoPendingFiles();

// Makes a write past the file-size limit fail with EFBIG instead of killing
// the process with SIGXFSZ, so that it takes the ordinary write-failure path.
void IgnoreFileSizeSignal();

// For lumarin-cli: on SIGINT, SIGTERM and SIGHUP undo the pending files,
// then end by the same signal (so the shell sees how the program ended).
void UndoPendingFilesOnTermination();

}  // namespace lumarin
