/*
 * Walks a map file block by block until it meets the general block, then copies the size, name,
 * player counts and description out of its front. ReadMapHeader does all the parsing and sees the
 * bytes only through a MapHeaderSource; the two entry points below wrap a memory buffer or an open
 * file in such a source and hand it over. Every size taken from the bytes is compared with what
 * remains before the position moves on. A refusal puts its reason in the caller's string.
 */
#include "worldmap/map_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "worldmap/map_file.h"

namespace {

using platform::LoadLE32;
using platform::LoadLE32Signed;

constexpr size_t kHeaderSize = 20;
constexpr uint32_t kHeaderlessVersion = 1000;

// The bytes of the general block up to the end of its description.
size_t GeneralBytes(uint32_t version) {
    // The general block grew with the format, so its length follows from the version. With a
    // 64-byte name and a 512-byte description, version 1150 gives 48 + 4 + 72 + 512 = 636 bytes
    // and version 1300 gives 660.
    size_t n = 8 + 40;
    if (version > 1149) n += 4;
    if (version > 1229) n += 12;
    if (version > 1299) n += 4;
    n += kMapNameLength + 8;
    if (version > 1159) n += 8;
    return n + kMapDescriptionLength;
}

// A text that fills its whole field has no NUL; it is then cut at the field's length, so the read
// never leaves the field.
std::string Bounded(const uint8_t* p, size_t field) {
    const void* nul = std::memchr(p, 0, field);
    return std::string(reinterpret_cast<const char*>(p),
                       nul ? static_cast<const uint8_t*>(nul) - p : field);
}

class MemorySource : public MapHeaderSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* out, size_t n) override {
        // The offset is tested first so that size_ - offset cannot wrap; adding offset and n
        // instead could overflow and let a bad range through.
        if (offset > size_ || n > size_ - offset) return false;
        std::memcpy(out, data_ + offset, n);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// The header, the first block's header and a general block in front all
// fit in the first read; what lies beyond is read where it is.
class FileSource : public MapHeaderSource {
public:
    explicit FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* out, size_t n) override {
        if (!frontRead_) {
            // Set before the read, so a failed front read is not tried again. frontBytes_ then
            // stays 0 and later requests go straight to the file.
            frontRead_ = true;
            frontBytes_ = static_cast<size_t>(std::min<uint64_t>(size_, sizeof front_));
            if (!ReadFile(0, front_, frontBytes_)) frontBytes_ = 0;
        }
        // A request that crosses the end of the front is not split: all of it is read from the
        // file.
        if (offset <= frontBytes_ && n <= frontBytes_ - offset) {
            std::memcpy(out, front_ + offset, n);
            return true;
        }
        return ReadFile(offset, out, n);
    }

private:
    bool ReadFile(uint64_t offset, void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            // An interrupted read is repeated and a short one continues where it stopped. A result
            // of 0 is the end of the file and counts as failure, which covers a file that shrank
            // after its size was taken.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    int fd_;
    uint64_t size_;
    bool frontRead_ = false;
    size_t frontBytes_ = 0;
    uint8_t front_[1024];
};

}  // namespace

bool ReadMapHeader(MapHeaderSource& source, MapHeaderInfo& info, std::string& why) {
    const uint64_t size = source.Size();
    uint8_t header[kHeaderSize];
    if (size < kHeaderSize || !source.ReadAt(0, header, kHeaderSize)) {
        why = "shorter than a map file header";
        return false;
    }
    if (std::memcmp(header, "M7R\0", 4) != 0) {
        why = "not a map file (no \"M7R\")";
        return false;
    }
    // The header says its own size; only the one size is known.
    if (LoadLE32(header + 4) != kHeaderSize) {
        why = "a file header size of " + std::to_string(LoadLE32(header + 4)) + " (20 expected)";
        return false;
    }
    // The count is only tested for its minimum. The walk below ends at the file's size, not after
    // this many blocks.
    const uint32_t blocks = LoadLE32(header + 12);
    if (blocks < 2) {
        why = std::to_string(blocks) + " blocks (at least 2 expected)";
        return false;
    }
    const uint32_t version = LoadLE32(header + 16);
    if (version == kHeaderlessVersion || version > kMapNewestVersion) {
        why = "version " + std::to_string(version) + " cannot be played";
        return false;
    }
    uint64_t pos = kHeaderSize;
    for (uint32_t n = 1; pos < size; ++n) {
        uint8_t block[kHeaderSize];
        // The loop condition keeps pos below size, so the subtraction cannot wrap.
        if (size - pos < kHeaderSize || !source.ReadAt(pos, block, kHeaderSize)) {
            why = "block header " + std::to_string(n) + " runs past the end of the file";
            return false;
        }
        if (LoadLE32(block + 4) != kHeaderSize) {
            why = "block header " + std::to_string(n) + " gives its size as " + std::to_string(LoadLE32(block + 4));
            return false;
        }
        const uint64_t dataSize = LoadLE32(block + 8);
        const uint32_t id = LoadLE32(block + 12);
        pos += kHeaderSize;
        // pos is at most size here, as the block header was just read whole. Passing this test
        // keeps that true when a block is skipped.
        if (dataSize > size - pos) {
            why = "block " + std::to_string(id) + " holds " + std::to_string(dataSize) + " bytes, more than the file";
            return false;
        }
        if (id != kBlockGeneral) {
            pos += dataSize;
            continue;
        }
        const size_t need = GeneralBytes(version);
        if (dataSize < need) {
            why = "the general block holds " + std::to_string(dataSize) + " bytes, " + std::to_string(need) +
                  " expected";
            return false;
        }
        std::vector<uint8_t> g(need);
        if (!source.ReadAt(pos, g.data(), need)) {
            why = "the general block cannot be read";
            return false;
        }
        // The name's offset is counted back from the end of the front, which spares a second list
        // of the version steps. For version 1300 it is 660 - 512 - 64 - 8 - 8 = 68.
        size_t at = need - kMapDescriptionLength - kMapNameLength - 8 - (version > 1159 ? 8 : 0);
        MapHeaderInfo out;
        out.version = version;
        out.width = LoadLE32Signed(g.data());
        out.height = LoadLE32Signed(g.data() + 4);
        out.name = Bounded(g.data() + at, kMapNameLength);
        at += kMapNameLength;
        out.players = LoadLE32Signed(g.data() + at);
        out.secondValue = LoadLE32Signed(g.data() + at + 4);
        out.description = Bounded(g.data() + need - kMapDescriptionLength, kMapDescriptionLength);
        info = std::move(out);
        return true;
    }
    why = "no general block";
    return false;
}

bool ReadMapHeaderBytes(const uint8_t* data, size_t size, MapHeaderInfo& info, std::string& why) {
    MemorySource source(data, size);
    return ReadMapHeader(source, info, why);
}

bool ReadMapHeaderFile(const std::string& path, MapHeaderInfo& info, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    // A directory can be opened for reading too, so the type is checked on the open descriptor
    // before the size is used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a file";
    } else {
        FileSource source(fd, static_cast<uint64_t>(st.st_size));
        ok = ReadMapHeader(source, info, why);
    }
    ::close(fd);
    return ok;
}
