#pragma once
// The hall of fame's file and the docs block of a saved game, as bytes:
// both are read from outside (a file the player can edit or damage, a
// saved game), so every count and length is checked before it is used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

struct CFameEntry {
    std::string name;
    int32_t score = 0;
    int32_t reserved[2] = {0, 0};  // kept as read
};

// A docs page as the records and a saved game keep it: its number and
// whether it is a text page (1) or a picture page (0).
struct CDocPageRef {
    int32_t id = -1;
    int32_t kind = 1;
};

// A stored name may be up to this long, its terminating 0 included.
inline constexpr int32_t kMaxFameNameBytes = 1024;
// More entries than any hall holds: a count beyond it is damage.
inline constexpr int32_t kMaxFameFileEntries = 1000;
// The docs pages a saved game may list.
inline constexpr int32_t kMaxDocPages = 1000;

// n, then per entry L (name length + 1), the name and its 0, the score and
// the two reserved values; little-endian.
std::vector<uint8_t> BuildFameFile(const std::vector<CFameEntry>& entries);
// False with what is wrong (out untouched) for a negative or huge count, a
// name length outside 1..1024, or a file that ends inside an entry.
bool ParseFameFile(const uint8_t* data, size_t size, std::vector<CFameEntry>& out, std::string& error);

struct CDocsBlock {
    std::vector<CDocPageRef> pages;
    int32_t playTime = 0;
    int32_t kills = 0;
};
std::vector<uint8_t> BuildDocsBlock(const CDocsBlock& block);
// Reads a block at the start of the bytes; used := its length. False with
// what is wrong for a negative or huge count or a block cut short.
bool ParseDocsBlock(const uint8_t* data, size_t size, CDocsBlock& out, size_t& used, std::string& error);

}  // namespace shell
