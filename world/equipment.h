#pragma once
// Armour, shields and weapons: items bound to a row of their own table and to
// one shape and one material, whose numbers are the row's base values scaled
// by both. Wearing adds them to the wearer; taking off subtracts exactly what
// wearing added.
#include <cstdint>
#include <string>

#include "world/item.h"
#include "world/unit_records.h"

class Armor;
class Spell;

// The twelve body-part slots a humanoid wears armour in. Armour reaches them
// through this, so it needs no humanoid layout.
class ArmorWearer {
public:
    static constexpr int kSlots = 13;  // slot 0 holds nothing
    // The slot of a body part 1-12; null for any other part.
    virtual Armor** ArmorSlot(int part) = 0;

protected:
    ~ArmorWearer() = default;
};

class Armor : public Item {
    DECLARE_RUNTIME_CLASS(Armor)
public:
    static constexpr int kMaxPart = 12;

    Armor();
    Armor(int shape, int material, int row);
    explicit Armor(const std::string& name);
    Armor(const Armor& other);
    ~Armor() override;

    Item* Use(Unit* unit) override { return Wear(unit); }
    Item* TakeOff(Unit* unit) override;
    Item* SplitOne() override;
    Item* Clone() const override { return new Armor(*this); }
    int32_t ComputePrice() override;

    Item* Wear(Unit* unit);
    void InitStats();

    uint8_t part = 0;
    ParamBlock params;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class Shield : public Item {
    DECLARE_RUNTIME_CLASS(Shield)
public:
    Shield();
    Shield(int shape, int material, int row);
    explicit Shield(const std::string& name);
    Shield(const Shield& other);
    ~Shield() override;

    Item* Use(Unit* unit) override { return Wear(unit); }
    Item* TakeOff(Unit* unit) override;
    Item* SplitOne() override;
    Item* Clone() const override { return new Shield(*this); }
    int32_t ComputePrice() override;

    Item* Wear(Unit* unit);
    void InitStats();

    ParamBlock params;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class Weapon : public Item {
    DECLARE_RUNTIME_CLASS(Weapon)
public:
    // Weapon classes (Weapons column 5): below this the physical damage type.
    static constexpr int kFirstMagicClass = 10;
    static constexpr int kFireClass = 11;
    static constexpr int kWaterClass = 12;

    Weapon();
    Weapon(int shape, int material, int row);
    explicit Weapon(const std::string& name);
    Weapon(const Weapon& other);
    ~Weapon() override;

    Item* Use(Unit* unit) override { return Wear(unit); }
    Item* TakeOff(Unit* unit) override;
    Item* SplitOne() override;
    Item* Clone() const override { return new Weapon(*this); }
    int32_t ComputePrice() override;

    Item* Wear(Unit* unit);
    void InitFromRow();
    void InitStats();
    int WeaponClass() const;
    bool IsTwoHanded() const;

    void SetSpell(int spellId);
    void SetSpellByName(const std::string& name);
    void RefreshSpell();

    uint8_t range = 1;
    ParamTotals weaponAttack;
    ParamBlock params;
    Spell* spell = nullptr;  // owned

    // The wearer's magic element before this weapon set its own, given back
    // on TakeOff so another item's element survives the swap.
    uint8_t elementBefore = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

// What armour, a shield or a weapon costs by its row, shape and material
// alone: its price before any effect is added.
int32_t PriceWithoutEffects(const Item& item);
