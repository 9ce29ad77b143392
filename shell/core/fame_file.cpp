/*
 * Converts lists of fame entries and docs blocks to and from little-endian bytes in memory. The
 * Build functions append their numbers through PutInt, and the Parse functions take the same
 * fields back in the same order through Reader, which refuses to go past the end of its data. Each
 * Parse fills a local result and moves it to the caller only after the last field was read, so a
 * failure changes nothing but the error text.
 */
#include "shell/core/fame_file.h"

#include "platform/bytes.h"

namespace shell {

namespace {

void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    platform::StoreLE32(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}

// A cursor over bytes it does not own; a read that does not fit returns false and moves nothing.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    bool Int(int32_t& v) {
        if (left_ < 4) return false;
        v = platform::LoadLE32Signed(p_);
        p_ += 4;
        left_ -= 4;
        return true;
    }
    // Hands out a pointer into the caller's buffer, not a copy.
    bool Bytes(size_t n, const uint8_t*& at) {
        if (left_ < n) return false;
        at = p_;
        p_ += n;
        left_ -= n;
        return true;
    }
    size_t Left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace

std::vector<uint8_t> BuildFameFile(const std::vector<CFameEntry>& entries) {
    std::vector<uint8_t> out;
    PutInt(out, static_cast<int32_t>(entries.size()));
    for (const CFameEntry& e : entries) {
        // A name cut at the reader's limit, so what is written reads back.
        const std::string name = e.name.substr(0, e.name.find('\0')).substr(0, kMaxFameNameBytes - 1);
        // The stored length counts the closing zero: "Bob" is written as 4, then four bytes.
        PutInt(out, static_cast<int32_t>(name.size() + 1));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        PutInt(out, e.score);
        PutInt(out, e.reserved[0]);
        PutInt(out, e.reserved[1]);
    }
    return out;
}

bool ParseFameFile(const uint8_t* data, size_t size, std::vector<CFameEntry>& out, std::string& error) {
    Reader r(data, size);
    int32_t n = 0;
    if (!r.Int(n)) return error = "shorter than its count", false;
    // Checked before the vector is sized, since a negative count would turn into a huge size_t.
    if (n < 0 || n > kMaxFameFileEntries) return error = "count " + std::to_string(n) + " out of range", false;
    std::vector<CFameEntry> entries(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const std::string at = "entry " + std::to_string(i) + ": ";
        CFameEntry& e = entries[static_cast<size_t>(i)];
        int32_t length = 0;
        const uint8_t* name = nullptr;
        if (!r.Int(length)) return error = at + "cut short", false;
        if (length < 1 || length > kMaxFameNameBytes)
            return error = at + "name length " + std::to_string(length) + " out of range", false;
        if (!r.Bytes(static_cast<size_t>(length), name)) return error = at + "cut short in its name", false;
        // The name ends at its first zero or at the stored length, so a missing zero is accepted.
        size_t end = 0;
        while (end < static_cast<size_t>(length) && name[end]) ++end;
        e.name.assign(reinterpret_cast<const char*>(name), end);
        // The || runs left to right, which keeps the reads in file order.
        if (!r.Int(e.score) || !r.Int(e.reserved[0]) || !r.Int(e.reserved[1])) return error = at + "cut short", false;
    }
    out = std::move(entries);
    return true;
}

std::vector<uint8_t> BuildDocsBlock(const CDocsBlock& block) {
    std::vector<uint8_t> out;
    PutInt(out, static_cast<int32_t>(block.pages.size()));
    for (const CDocPageRef& p : block.pages) {
        PutInt(out, p.id);
        PutInt(out, p.kind);
    }
    PutInt(out, block.playTime);
    PutInt(out, block.kills);
    return out;
}

bool ParseDocsBlock(const uint8_t* data, size_t size, CDocsBlock& out, size_t& used, std::string& error) {
    Reader r(data, size);
    int32_t n = 0;
    if (!r.Int(n)) return error = "docs block: cut short", false;
    if (n < 0 || n > kMaxDocPages) return error = "docs block: page count " + std::to_string(n) + " out of range", false;
    CDocsBlock block;
    block.pages.resize(static_cast<size_t>(n));
    for (CDocPageRef& p : block.pages)
        if (!r.Int(p.id) || !r.Int(p.kind)) return error = "docs block: cut short in its pages", false;
    if (!r.Int(block.playTime) || !r.Int(block.kills)) return error = "docs block: cut short", false;
    // Tells the caller where the block ends, as other data may follow: two pages use 4 + 2 * 8 + 8
    // = 28 bytes.
    used = size - r.Left();
    out = std::move(block);
    return true;
}

}  // namespace shell
