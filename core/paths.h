// Where Lumarin keeps its files, and the file tests the features share.
// Paths are the operating system's own (UTF-8 on Linux), never GBK.
#pragma once

#include <cstdint>
#include <string>

namespace lumarin {

// The user's data folder: $XDG_DATA_HOME/lumarin, else ~/.local/share/lumarin.
// Not created here.
std::string UserDataDir();

// The folder of the running executable (from /proc/self/exe); empty if unknown.
std::string ExecutableDir();

// "ErrorLog.txt" beside the executable when that folder is writable,
// otherwise in the user's data folder. Only computes the name: nothing is
// created (see PrepareFolderFor).
std::string DefaultErrorLogPath();

// "lumdata.mdb" in the user's data folder. Only computes the name.
std::string DefaultDatabasePath();

// Creates the user's data folder (and its parents) when `path` names a file
// directly inside it and the folder is missing, so that the folder comes into
// being with the first file written there, never merely because a default
// name was computed. Any other folder is left alone. Call it right before
// creating such a file.
void PrepareFolderFor(const std::string& path);

// The folder a path names its file in, as the system reads the path: the
// text before the last '/', "/" for a file in the root, "." for a bare name.
// (A workbook part's folder inside its package is another rule: FolderOf,
// sheet/xlsx_parts.h.)
std::string FolderOfFile(const std::string& path);

// True when the path names an existing regular file (not a folder).
bool FileExists(const std::string& path);

// The size of a regular file; -1 when there is none by that name.
int64_t FileSize(const std::string& path);

// True when both names lead to the same file: the same existing file (same
// device and inode, so symbolic and hard links count), or the same place
// once made absolute and cleaned of ".", ".." and links (for a file that does
// not exist yet). An empty name is never the same as anything.
bool SamePath(const std::string& a, const std::string& b);

// Creates a folder and its parents; true if it exists afterwards.
bool MakeDirs(const std::string& path);

}  // namespace lumarin
