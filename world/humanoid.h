#pragma once
// Humanoid: a unit that wears armour in twelve body-part slots besides its
// weapon and shield, trains five skills and computes every parameter from
// its attributes, skills, experience and what it wears. Human: a humanoid
// built from a Humans row: heroes, soldiers and townspeople.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/equipment.h"
#include "world/unit.h"

class Humanoid : public Unit, public ArmorWearer {
    DECLARE_RUNTIME_CLASS(Humanoid)
public:
    // Hero kinds (subtype).
    static constexpr uint16_t kMaleFighter = 33, kFemaleFighter = 34, kMaleMage = 35, kFemaleMage = 36;
    static constexpr int kSkills = 5;

    Humanoid();
    explicit Humanoid(const MapPos& pos);
    ~Humanoid() override;
    Humanoid(const Humanoid&) = delete;
    Humanoid& operator=(const Humanoid&) = delete;

    int IsHumanoid() const override { return 1; }
    Armor** ArmorSlot(int part) override;

    // Unit's virtual table.
    void ReleaseParts() override;
    void Assign(const Unit& source) override;
    Item* UseItem(Item* item) override;
    void TakeItem(Item* item) override;
    Item* TakeOffItem(Item* item) override;
    void TakeOffAll() override;
    void OnKillReward(Unit* victim) override;
    void RecalcStats() override;
    int32_t UpdateValue() override;
    void AddExperience(int32_t amount, Unit* victim, int skill) override;
    void OnKilled(Unit* victim, int skill) override;
    void OnDamaged(Unit* victim, int damage, int skill) override;
    void OnSpellCast(Token* target, int spellId) override;
    int GetDyingLength() const override;

    // Whether the class bits of an equipment row (1 fighters, 2 mages) let
    // this unit use the item; anything that is not equipment may be used.
    bool MayUse(const Item& item) const;
    // Weapon, shield and slots 1-12 taken off and appended to the list.
    void CollectEquipment(ItemList* list);
    // Uses the list's items one piece at a time; what is not used goes
    // into the pack.
    void EquipFromList(ItemList* list);
    void SetExperienceFromLevels();
    // A dead hero coming back: every skill keeps nine tenths of its
    // experience; the levels stay.
    void ApplyDeathPenalty();
    // The starting kit of a new hero with one skill 1-5 at a level.
    void InitNewHero(int skill, int level);
    // A Humans row's columns 0-22; -1 keeps a field.
    void ReadHumanStats(const std::vector<int32_t>& row);
    bool IsFemaleKind() const { return subtype == kFemaleFighter || subtype == kFemaleMage; }

    std::array<Armor*, kSlots> equipment{};  // owned; slot 0 unused
    // Slot 0: a new hero's starting skill; 1-5 each skill's experience.
    std::array<int32_t, kSkills + 1> skillExperience{};

private:
    void InitHumanoid();

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class Human : public Humanoid {
    DECLARE_RUNTIME_CLASS(Human)
public:
    Human();
    // heroFlag 1 for a hero; noKit 1 leaves the row's equipment out.
    Human(const std::string& typeName, int heroFlag, int noKit);

    // A type name is a Humans row name, optionally followed by ".f" or ".m"
    // and a picture number; "Hero_" + name makes a hero of row "Man_" + name.
    // A name no row has leaves subtype 0 and is logged.
    void InitFromTypeName(const std::string& typeName) override { InitFromTypeName(typeName, 0, 0); }
    void InitFromTypeName(const std::string& typeName, int heroFlag, int noKit);
    void GenerateLoot() override;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

// Personal names of heroes; entry 0 of each is the empty name.
constexpr int kFemaleHeroNames = 7;
constexpr int kMaleHeroNames = 10;
extern const char* const g_femaleHeroNames[kFemaleHeroNames];
extern const char* const g_maleHeroNames[kMaleHeroNames];

// The highest body, reaction, mind and spirit a humanoid of this class and
// kind may reach.
struct AttributeCaps {
    int16_t body, reaction, mind, spirit;
};
const AttributeCaps& AttributeCapsOf(const Humanoid& unit);
