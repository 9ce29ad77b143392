#pragma once
// One quick slot of the keys F4 to F12: a spell-bar entry or an item with
// its parameter bytes. Stored as u16 kind, u16 id, u32 length and the
// bytes, little-endian, in saved games and in the character profile.
#include <cstddef>
#include <cstdint>
#include <string>

class CClientItem;
class CFile;

class CShortcut {
public:
    static constexpr uint16_t kFree = 0, kSpell = 1, kItem = 2;
    static constexpr size_t kHeadSize = 8;

    CShortcut() = default;
    ~CShortcut() { Clear(); }
    CShortcut(const CShortcut& other);
    CShortcut& operator=(const CShortcut& other);

    void SetId(int entry);
    void SetMessage(const CClientItem& item);
    int EqualsMessage(const CClientItem& item) const;
    int EqualsId(int entry) const;
    void Clear();

    // A freed record (kind 0) keeps its bytes and is written whole, so a
    // reader skips any record by its length.
    void Write(CFile& file) const;
    // False (the record cleared, a line logged naming the file) when the
    // record runs past the end of the file.
    bool Read(CFile& file);
    // Writes the stored form at the cursor and moves it past; the size.
    size_t Store(uint8_t*& cursor) const;
    size_t StoredSize() const { return kHeadSize + length; }
    // Reads a record from the block [cursor, end); false (cleared, logged
    // with the block's name) when it runs past the end.
    bool Load(const uint8_t*& cursor, const uint8_t* end, const std::string& blockName = "shortcut block");

    uint16_t kind = kFree;
    uint16_t id = 0;
    uint32_t length = 0;
    uint8_t* bytes = nullptr;  // owned, length bytes

private:
    void SetBytes(const uint8_t* from, uint32_t n);
};
