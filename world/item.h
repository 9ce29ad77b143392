#pragma once
// Item: everything a unit can carry, wear, buy or drop. It never stands on the
// map by itself; it lives in an item list or an equipment slot. The token's
// fileNumber is the item's changed mark, its type the row in its table and
// its value the price.
#include <cstddef>
#include <cstdint>
#include <string>

#include "world/token.h"

class Effect;
class TableLine;
class Unit;

class Item : public Token {
    DECLARE_RUNTIME_CLASS(Item)
public:
    enum Kind : uint8_t { kPlain = 0, kArmor = 1, kWeapon = 2, kPotion = 3, kScroll = 4, kBook = 5 };
    // Class nibble of plain items (the Magic Items table).
    static constexpr int kPlainClass = 14;
    // Bits of UserClasses.
    static constexpr int kFighterUser = 1, kMageUser = 2;

    Item();
    // Bound to a Magic Items row; the class nibble goes into the identity.
    Item(int classNibble, int row);
    // A Magic Items row by its exact name; an empty item when none matches.
    explicit Item(const std::string& name);
    Item(const Item& other);
    ~Item() override;

    static uint16_t MakePackedId(int classNibble, int shape, int material, int row) {
        return static_cast<uint16_t>((material & 0xFF) << 12 | (classNibble & 0xFF) << 8 | (shape & 0xFF) << 5 |
                                     (row & 0xFF));
    }

    int IsItem() const override { return 1; }

    // For equipment this is wearing it. Returns what is left over: the item
    // itself when nothing took it, the piece it replaced, or null when it
    // was used up (a used-up plain item deletes itself).
    virtual Item* Use(Unit* unit);
    virtual Item* TakeOff(Unit* unit);
    // One piece off the stack as a new item; null when fewer than two are held.
    virtual Item* SplitOne();
    virtual Item* Clone() const;
    virtual int Query(int, int) const { return 0; }
    virtual int32_t ComputePrice();
    virtual int IsStackable() const;
    // Who may use it: bit 0 fighters, bit 1 mages. A piece of equipment
    // (classes 1 to 13) as its row says, none without a row; anyone else.
    int UserClasses() const;

    void Init(int classNibble);
    bool SameAs(const Item& other) const;
    void WearEffects(Unit* unit);
    void TakeOffEffects(Unit* unit);
    Effect* FindCastSpellEffect() const;
    void AddEffectsFromText(const std::string& text);
    // Takes the effect; it is merged or dropped when it does not fit.
    void AddMagicEffect(Effect* effect);
    bool IsAllowedCombination() const;

    uint16_t GetPackedId() const { return identity; }
    int GetCodeClass() const { return (identity >> 8) & 0xF; }
    void MarkChanged() { fileNumber = 1; }
    int32_t GetPrice() const { return value; }

    const TableLine* row = nullptr;
    uint16_t identity = 0;
    uint16_t count = 1;
    uint8_t kind = 0;  // Kind
    uint8_t shape = 0;
    uint8_t material = 0;
    uint8_t spare = 0;
    int16_t magicCapacity = 0;
    int16_t weight = 1;
    uint8_t viewCount = 0;
    uint8_t shelf = 0;
    int32_t suspect = 0;

    // Byte record of the item (short, count or magic form, optional shelf
    // byte) appended at used in an area of capacity bytes. False, with
    // nothing written, when it does not fit. Clears the changed mark.
    bool PackInto(uint8_t* area, size_t capacity, uint16_t& used, bool withShelf);
    // Any message whose payload is a byte buffer counted by usedBytes.
    template <class Message>
    bool PackInto(Message& message, bool withShelf) {
        return PackInto(message.buffer.data(), message.buffer.size(), message.usedBytes, withShelf);
    }
    // Size PackInto would use now.
    size_t PackedSize(bool withShelf) const;

protected:
    void CopyEffectsFrom(const Item& other);

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};
