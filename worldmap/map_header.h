#pragma once
// What the map list of a network game needs of a map file: its size, name,
// player counts and description. Only the file header, the block headers and
// the front of the general block are read, in one read of the file's front
// when they lie there, never the whole file, so a folder of maps is listed
// quickly. The bytes are
// untrusted (maps also arrive from servers): every size is checked against
// the file and the texts are bounded by their fields.
#include <cstddef>
#include <cstdint>
#include <string>

struct MapHeaderInfo {
    uint32_t version = 0;
    int32_t width = 0, height = 0;  // tiles
    std::string name;               // up to the first NUL of its 64 bytes
    int32_t players = 0;            // more than 1: a map for network games
    int32_t secondValue = 0;
    std::string description;  // up to the first NUL of its 512 bytes
};

// Where the header bytes come from.
class MapHeaderSource {
public:
    virtual ~MapHeaderSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes at offset; false when they cannot be read.
    virtual bool ReadAt(uint64_t offset, void* out, size_t n) = 0;
};

// False, with what is wrong, for a file that is no map or whose header is
// damaged; the fields are set only on success.
bool ReadMapHeader(MapHeaderSource& source, MapHeaderInfo& info, std::string& why);
bool ReadMapHeaderBytes(const uint8_t* data, size_t size, MapHeaderInfo& info, std::string& why);
// Plain file reads, no resource layer: safe on any thread.
bool ReadMapHeaderFile(const std::string& path, MapHeaderInfo& info, std::string& why);
