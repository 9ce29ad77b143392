#pragma once
// The client's copy of one item: read from the packed record of the item
// reports, it answers the panels' and the drawing's questions (picture,
// parameters, stacking, description).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

// Reads records out of a report's bytes. A record that runs past the end
// sets `failed` and reads nothing more: the caller stops reading the report.
struct ItemRecordCursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    size_t Left() const { return failed ? 0 : size - pos; }
    bool Take(size_t n) {
        if (failed || size - pos < n) {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t U8() { return Take(1) ? data[pos++] : 0; }
    uint16_t U16();
    uint32_t U32();
    void Skip(size_t n) {
        if (Take(n)) pos += n;
    }
};

class CClientItem : public CObject {
public:
    static constexpr uint16_t kMoneyCode = 0xFFFF;
    static constexpr uint16_t kFirstCodeWithoutTemplate = 0xFFF0;
    // Parameter codes read by the client.
    static constexpr uint8_t kParamPrice = 1;
    static constexpr uint8_t kParamCastSpell = 41;
    static constexpr uint8_t kParamTeachSpell = 42;
    static constexpr uint8_t kParamSpellPower = 50;
    static constexpr uint8_t kParamOwnEffects = 51;

    CClientItem() = default;
    explicit CClientItem(uint16_t itemId) : id(itemId) {}
    // ReadFromMessage: one record at the cursor, the cursor moved past it.
    CClientItem(ItemRecordCursor& cursor, bool hasContainerByte);
    CClientItem(const CClientItem& other) = default;
    CClientItem& operator=(const CClientItem& other) = default;
    ~CClientItem() override = default;
    void Assign(const CClientItem& other) { *this = other; }

    void ReadFromMessage(ItemRecordCursor& cursor, bool hasContainerByte);

    std::string GetPictureName() const;
    int IsTwoHanded() const;
    int GetParam(uint8_t code) const;
    int GetParam41() const { return GetParam(kParamCastSpell); }
    int GetParam42() const { return GetParam(kParamTeachSpell); }
    int GetMagicParam() const;
    bool IsKnown() const;
    std::string GetDescription() const;

    int AddCount(int n) {
        count += n;
        return 1;
    }
    int RemoveCount(int n);
    bool IsUsedUp() const { return !IsMoney() && count == 0; }
    bool CanStackWith(const CClientItem& other) const;

    int GetKind() const { return code & 0x1F; }
    int GetSubKind() const { return (code >> 5) & 0x7; }
    int GetClass() const { return (code >> 8) & 0xF; }
    int GetGroup() const { return (code >> 12) & 0xF; }
    bool IsMoney() const { return code == kMoneyCode; }

    // One parameter entry: its code and value, as the walk over `params`
    // finds them (a price entry holds four value bytes, every other one).
    struct Param {
        uint8_t code;
        int32_t value;
    };
    std::vector<Param> Params() const;

    uint16_t id = 0;
    uint16_t code = 0;
    uint8_t flags = 0;
    uint8_t paramCount = 0;
    uint8_t paramBytes = 0;
    std::vector<uint8_t> params;
    int count = 1;
    int shelf = 0;
    int containerKind = 0;
    int homeIndex = -1;
    int listIndex = -1;
};
