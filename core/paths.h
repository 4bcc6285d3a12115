// Where Lumarin keeps its files, and the file tests the features share.
// Paths are the operating system's own (UTF-8 on Linux), never GBK.
#pragma once

#include <string>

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

// True when the path names an existing regular file (not a folder).
bool FileExists(const std::string& path);

// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Creates a folder and its parents; true if it exists afterwards.
bool MakeDirs(const std::string& path);
