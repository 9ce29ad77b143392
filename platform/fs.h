#pragma once
// Directories and paths. Game paths may use '\' and any letter case.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class PathKind { None, File, Directory };

PathKind Probe(const std::string& path);
std::string CurrentDirectory();
void SetCurrentDirectory(const std::string& path);  // throws CFileException
std::string TempDirectory();                        // with a trailing '/'
// A private folder of this process (mode 0700) inside TempDirectory, made on
// first use and removed with what it holds when the process exits, so that
// two running programs never share or delete each other's scratch files.
// Empty when it cannot be made. With a trailing '/'.
std::string ProcessTempDirectory();
// Removes the process folder now (exit does it too); the next call of
// ProcessTempDirectory makes a new one.
void RemoveProcessTempDirectory();
bool DeleteFile(const std::string& path);
bool MakeDirectories(const std::string& path);
// Writes the bytes under a temporary name beside path, flushed to the disk,
// then renamed over path: a crash leaves the old file or the new one, never
// half of one. False with error naming the file and what failed.
bool WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

struct DirEntry {
    std::string name;
    bool isDirectory;
    int64_t writeTime = 0;  // seconds since 1970
    int64_t writeTimeNs = 0;  // the same in nanoseconds: saves made within one second keep their order
};
// Entries of the directory part of pattern whose names match its last
// component ('*' and '?', case-insensitive), sorted by name.
std::vector<DirEntry> ListDirectory(const std::string& pattern);
// The same without the write times (left 0): where the file system tells
// an entry's kind, no entry is looked up on its own.
std::vector<DirEntry> ListDirectoryNames(const std::string& pattern);
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace platform
