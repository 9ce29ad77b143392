#pragma once
// Writes .res resource archives: from a directory tree on disk or from a list
// of members in memory. Tests shape odd archives with the options and, for
// damaged ones, patch the bytes afterwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct ResMember {
    std::string path;  // relative to the archive root, '/' or '\' between names
    std::vector<uint8_t> bytes;
    bool directory = false;  // an explicit (possibly empty) directory; bytes unused
};

struct ResWriteOptions {
    // Sort every directory by unsigned bytes and flag it sorted; otherwise the
    // children keep the order in which they were first named.
    bool sorted = true;
    // Directories ("" is the root) written unsorted even when sorted is set.
    std::vector<std::string> unsortedDirectories;
    // Entries (files or directories) written with the deleted flag.
    std::vector<std::string> deleted;
    // The directory right after the header (the usual form), or after the
    // contents, found through the header's directory offset.
    bool directoryAfterHeader = true;
};

// Names longer than 15 characters are cut and flagged; two names equal in
// their first 15 characters in one directory, or a path used both as file
// and directory, throw std::invalid_argument naming them.
std::vector<uint8_t> BuildResArchive(const std::vector<ResMember>& members, const ResWriteOptions& options = {});
void WriteResArchive(const std::string& outPath, const std::vector<ResMember>& members,
                     const ResWriteOptions& options = {});

// A member whose bytes are a disk file's, read as the archive is written.
struct ResFileMember {
    std::string path;  // as ResMember's
    std::string file;
    uint64_t size = 0;  // the file's; a file found shorter or longer then throws CFileException
    bool directory = false;
};

// Every file and directory under dir, in name order; throws
// std::invalid_argument when dir is not a directory.
std::vector<ResFileMember> ListResTree(const std::string& dir);
void WriteResArchive(const std::string& outPath, const std::vector<ResFileMember>& members,
                     const ResWriteOptions& options = {});
void PackResDirectory(const std::string& dir, const std::string& outPath, const ResWriteOptions& options = {});

// Byte layout, for tests that damage an archive on purpose.
constexpr size_t kResHeaderSize = 24;
// Where entry i lies when the directory follows the header.
constexpr size_t ResEntryOffset(uint32_t i) { return kResHeaderSize + 32 * size_t{i}; }
enum ResEntryField : size_t { kResReserved = 0, kResFirst = 4, kResCount = 8, kResFlags = 12, kResName = 16 };
void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace kit
