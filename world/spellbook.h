#pragma once
// Spell: one spell a unit knows, bound to its row of the spell table.
// Spellbook: a unit's spells indexed by spell id (index 0 unused).
#include <cstdint>
#include <vector>

#include "platform/object.h"

class TableLine;

class Spell : public CObject {
    DECLARE_RUNTIME_CLASS(Spell)
public:
    Spell() = default;
    explicit Spell(int id);
    ~Spell() override = default;

    // Binds the row and reads the cost, level and friendliness from it.
    void Init();

    const TableLine* row = nullptr;
    uint8_t spellId = 0;
    uint8_t level = 0;
    uint8_t isFriendly = 0;
    int16_t manaCost = 0;
    uint8_t damageMin = 0;
    uint8_t damageRange = 0;
    int16_t duration = 0;
};

class Spellbook : public CObject {
    DECLARE_RUNTIME_CLASS(Spellbook)
public:
    // Ids fit the unit's 32-bit active-spell mask.
    static constexpr int kMaxSpellId = 31;

    Spellbook() = default;
    ~Spellbook() override;
    Spellbook(const Spellbook&) = delete;
    Spellbook& operator=(const Spellbook&) = delete;

    // Takes the spell; the one held at that id is deleted. Ids outside
    // 1..kMaxSpellId are refused (the spell is deleted), false then.
    bool SetSpell(int id, Spell* spell);
    Spell* GetSpell(int id) const {
        return id > 0 && id < static_cast<int>(spells.size()) ? spells[static_cast<size_t>(id)] : nullptr;
    }

    // The spell at id, which becomes the selected one; null (the selection
    // kept) when the book has none there.
    Spell* SelectSpell(int id) {
        Spell* spell = GetSpell(id);
        if (spell) selected = id;
        return spell;
    }

    std::vector<Spell*> spells;  // owned
    int32_t selected = 0;
};
