/*
 * Holds the contents of a quick slot and turns them into a little-endian byte record and back,
 * either through a file (Write, Read) or through a memory block with a moving cursor (Store,
 * Load). Both routes share PutHead and GetHead, so the two forms are identical. The byte buffer
 * belongs to the record: SetBytes replaces it and Clear frees it, which keeps length and bytes in
 * step. Both readers check the stored length against what is left before they allocate.
 */
#include "client/orders/shortcut.h"

#include <cstring>

#include "client/objects/client_item.h"
#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/log.h"

namespace {

void PutHead(uint8_t* out, uint16_t kind, uint16_t id, uint32_t length) {
    out[0] = uint8_t(kind);
    out[1] = uint8_t(kind >> 8);
    out[2] = uint8_t(id);
    out[3] = uint8_t(id >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(length >> (8 * i));
}

void GetHead(const uint8_t* in, uint16_t& kind, uint16_t& id, uint32_t& length) {
    kind = uint16_t(in[0] | in[1] << 8);
    id = uint16_t(in[2] | in[3] << 8);
    // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    length = uint32_t(in[4]) | uint32_t(in[5]) << 8 | uint32_t(in[6]) << 16 | uint32_t(in[7]) << 24;
}

}  // namespace

CShortcut::CShortcut(const CShortcut& other) : kind(other.kind), id(other.id) { SetBytes(other.bytes, other.length); }

CShortcut& CShortcut::operator=(const CShortcut& other) {
    // SetBytes frees the old buffer before it copies, so self-assignment would read freed memory
    // without this test.
    if (this != &other) {
        kind = other.kind;
        id = other.id;
        SetBytes(other.bytes, other.length);
    }
    return *this;
}

// A null source gives n zero bytes, which Read then fills from the file. The source must not point
// into the record's own buffer.
void CShortcut::SetBytes(const uint8_t* from, uint32_t n) {
    Clear();
    if (n == 0) return;
    bytes = new uint8_t[n];
    if (from)
        std::memcpy(bytes, from, n);
    else
        std::memset(bytes, 0, n);
    length = n;
}

void CShortcut::SetId(int entry) {
    kind = kSpell;
    id = static_cast<uint16_t>(entry);
}

void CShortcut::SetMessage(const CClientItem& item) {
    kind = kItem;
    id = item.code;
    const uint32_t n = std::min<uint32_t>(item.paramBytes, static_cast<uint32_t>(item.params.size()));
    SetBytes(item.params.data(), n);
}

int CShortcut::EqualsMessage(const CClientItem& item) const {
    if (kind != kItem || id != item.code || length != item.paramBytes || item.params.size() < length) return 0;
    return length == 0 || std::memcmp(bytes, item.params.data(), length) == 0 ? 1 : 0;
}

int CShortcut::EqualsId(int entry) const { return kind == kSpell && id == static_cast<uint16_t>(entry) ? 1 : 0; }

// Leaves kind and id alone, so the failing paths of the readers set kFree themselves.
void CShortcut::Clear() {
    delete[] bytes;
    bytes = nullptr;
    length = 0;
}

void CShortcut::Write(CFile& file) const {
    uint8_t head[kHeadSize];
    PutHead(head, kind, id, length);
    file.Write(head, kHeadSize);
    if (length) file.Write(bytes, length);
}

bool CShortcut::Read(CFile& file) {
    Clear();
    uint8_t head[kHeadSize];
    uint32_t n = 0;
    if (file.Read(head, kHeadSize) != kHeadSize) {
        platform::LogWarning(file.GetFilePath() + ": shortcut record cut short");
        kind = kFree;
        return false;
    }
    // The length stays in n until SetBytes has a buffer to match it.
    GetHead(head, kind, id, n);
    const uint64_t left = file.GetLength() - file.GetPosition();
    if (n > left) {
        platform::LogWarning(StringPrintf("%s: shortcut record of %u bytes runs past the end of the file",
                                          file.GetFilePath().c_str(), n));
        kind = kFree;
        return false;
    }
    SetBytes(nullptr, n);
    if (n && file.Read(bytes, n) != n) {
        Clear();
        kind = kFree;
        return false;
    }
    return true;
}

size_t CShortcut::Store(uint8_t*& cursor) const {
    PutHead(cursor, kind, id, length);
    if (length) std::memcpy(cursor + kHeadSize, bytes, length);
    cursor += StoredSize();
    return StoredSize();
}

bool CShortcut::Load(const uint8_t*& cursor, const uint8_t* end, const std::string& blockName) {
    Clear();
    uint32_t n = 0;
    const size_t left = cursor && end > cursor ? static_cast<size_t>(end - cursor) : 0;
    if (left < kHeadSize) {
        platform::LogWarning(blockName + ": shortcut record cut short");
        kind = kFree;
        return false;
    }
    GetHead(cursor, kind, id, n);
    // Subtracting is safe from wrapping because left is at least 8 here. With 20 bytes left, n may
    // be 12 but not 13. On failure the cursor stays where it was.
    if (n > left - kHeadSize) {
        platform::LogWarning(
            StringPrintf("%s: shortcut record of %u bytes runs past the end of the block", blockName.c_str(), n));
        kind = kFree;
        return false;
    }
    SetBytes(cursor + kHeadSize, n);
    cursor += kHeadSize + n;
    return true;
}
