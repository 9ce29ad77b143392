/*
 * Builds humanoid units and keeps their numbers in step. A type name picks a table row, the row
 * fills the raw attributes, and RecalcStats turns attributes, experience, bonuses and load into
 * hit points, mana, sight, speed, attack and defence. Skill levels are kept in baseAttack with
 * matching experience in skillExperience, while attack.skill is rebuilt from them with bonuses on
 * top. Experience therefore has to be set from the levels before the recalculation, and current
 * hit points and mana filled after it. Items go through UseItem, and what it hands back lands in
 * the pack.
 */
#include "world/humanoid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/combat.h"
#include "world/item.h"
#include "world/item_stock.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/unit_path_state.h"

IMPLEMENT_RUNTIME_CLASS(Humanoid, Unit, 1)
IMPLEMENT_RUNTIME_CLASS(Human, Humanoid, 1)

const char* const g_femaleHeroNames[kFemaleHeroNames] = {"", "Alwen", "Brisa", "Celandine", "Dorit", "Elska", "Fiora"};
// Like the female table, indexed by the number in a hero's type name, so reordering entries
// renames existing heroes.
const char* const g_maleHeroNames[kMaleHeroNames] = {"",      "Aldric", "Bram",  "Corvin", "Dagmar",
                                                     "Edwin", "Falko",  "Gerold", "Hagen", "Ivor"};

namespace {

using T = CStaticData;

// Humans columns read outside ReadHumanStats.
constexpr size_t kColSex = 18;
constexpr size_t kColDying = 23;
constexpr size_t kColLore = 24;
constexpr size_t kColSpellMask = 25;

constexpr int kDefaultDyingLength = 8;
constexpr int kLastMaskSpell = 29;
// Half of this is kLoadLimit, so a pack this heavy reaches the load cap by itself, whatever is
// worn.
constexpr int32_t kPackWeightLimit = 64000;
constexpr int32_t kLoadLimit = 32000;
constexpr int kMinLoadedSpeed = 6;
constexpr int kMaxSkillLevel = 100;

// Male fighter, female fighter, male mage, female mage.
constexpr AttributeCaps kCaps[4] = {{52, 50, 48, 46}, {50, 52, 46, 48}, {48, 46, 52, 50}, {46, 48, 50, 52}};

// The negated comparison also catches NaN, which fails every ordering test and so becomes the
// minimum instead of reaching the cast. 3.9 gives 3 and -3.9 gives -3.
int16_t Saturate16(double v) {
    if (!(v > std::numeric_limits<int16_t>::min())) return std::numeric_limits<int16_t>::min();
    if (v >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(v);  // truncates toward zero
}

// Integer sums pick this overload. It clamps only the finished sum, so the arithmetic in the
// argument must itself fit 32 bits.
int16_t Saturate16(int32_t v) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Truncates, so 5.87 gives 5; negative values and NaN give 0.
uint8_t SaturateByte(double v) { return static_cast<uint8_t>(v >= 255.0 ? 255 : v > 0.0 ? v : 0); }

double Pow11(int x) { return std::pow(1.1, x); }

// log base 1.1 of (experience / 5000 + 1); negative experience counts as none.
double ExperienceLog(int32_t experience) { return std::log(std::max(experience, 0) / 5000.0 + 1.0) / std::log(1.1); }

// A search limited to position 0 can match only at the front, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The decimal number at the front of text from pos, as atoi reads it, held
// to a range no picture number comes near.
int LeadingNumber(const std::string& text, size_t pos) {
    // pos may lie past the end, as with a name that stops at its dot; no loop runs then and the
    // result is 0, the same as for text without digits.
    size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long n = 0;
    // Capping after each digit keeps n * 10 + 9 within 1000009, so a long run of digits cannot
    // overflow even a 32-bit long.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min(n * 10 + (text[i] - '0'), 100000L);
    return static_cast<int>(negative ? -n : n);
}

// The wanted angle starts equal to the random one, so the new state has no turn pending. The
// caller owns the result and must have freed the state it replaces.
UnitPathState* NewPathState(Unit* unit) {
    auto* ps = new UnitPathState;
    ps->angle = static_cast<uint8_t>(RandomInt(128) + 64);
    ps->desiredAngle = ps->angle;
    ps->SetPassMask(unit);
    return ps;
}

// The load follows the pack.
void IntoPack(Unit& unit, Item* item) {
    // Null means nothing was left over, which lets callers pass the result of UseItem straight in.
    if (!item) return;
    if (!unit.pack) unit.pack = new ItemList;
    unit.pack->Add(item);
    unit.AddWeight(0);
}

// Skills 1 to 5 choose the column, and for mages the sex chooses the row: a female mage of skill 2
// gets "Wood Staff {castSpell=Ice_Missile:20}". Fighters get the same weapon for either sex.
// Another skill gives null, which InitNewHero takes as no weapon.
const char* HeroWeaponName(bool mage, bool female, int skill) {
    static const char* const kMage[2][5] = {
        {"Uncommon Wood Staff {castSpell=Fire_Arrow:20}", "Uncommon Wood Staff {castSpell=Ice_Missile:20}",
         "Uncommon Wood Staff {castSpell=Lightning:20}", "Uncommon Wood Staff {castSpell=Diamond_Dust:20}",
         "Uncommon Wood Staff {castSpell=Drain_Life:20}"},
        {"Wood Staff {castSpell=Fire_Arrow:20}", "Wood Staff {castSpell=Ice_Missile:20}",
         "Wood Staff {castSpell=Lightning:20}", "Wood Staff {castSpell=Diamond_Dust:20}",
         "Wood Staff {castSpell=Drain_Life:20}"}};
    static const char* const kFighter[5] = {"Iron Long Sword", "Iron Axe", "Iron Mace", "Iron Pike",
                                            "Uncommon Wood Long Bow"};
    if (skill < 1 || skill > 5) return nullptr;
    return mage ? kMage[female ? 1 : 0][skill - 1] : kFighter[skill - 1];
}

}  // namespace

// Adds 2 for a mage and 1 for a female, so a female mage reads entry 3. The order of kCaps must
// match this sum.
const AttributeCaps& AttributeCapsOf(const Humanoid& unit) {
    return kCaps[(unit.IsMage() ? 2 : 0) + (unit.IsFemaleKind() ? 1 : 0)];
}

// ---------------------------------------------------------------- construction

Humanoid::Humanoid() { InitHumanoid(); }

Humanoid::Humanoid(const MapPos& pos) : Unit(pos) { InitHumanoid(); }

// The base destructor would only reach Unit's ReleaseParts.
Humanoid::~Humanoid() { Humanoid::ReleaseParts(); }

// Starting values for a unit without a table row. ReadHumanStats later writes over many of them,
// and RecalcStats derives others afresh.
void Humanoid::InitHumanoid() {
    equipment.fill(nullptr);
    skillExperience.fill(0);
    body = mind = reaction = spirit = 30;
    maxHitPoints = hitPoints = 50;
    speed = 16;
    if (pathState) {
        pathState->turnRate = 8;
        pathState->SetPassMask(this);
    }
    attackPhaseLength = 8;
    recoveryLength = 4;
    attack.damageMin = attack.damageRange = 1;
}

// Hands out the address of the slot, not the piece, so armour can both inspect and replace what is
// worn there. Part 0 is refused, in keeping with the loops here that start at 1.
Armor** Humanoid::ArmorSlot(int part) {
    if (part < 1 || part > Armor::kMaxPart) return nullptr;
    return &equipment[static_cast<size_t>(part)];
}

// ---------------------------------------------------------------- virtual table

void Humanoid::ReleaseParts() {
    for (size_t k = 1; k < equipment.size(); ++k) {
        // A cast item naming a worn piece (a damaged save can) goes with it,
        // before the unit's part looks at its class.
        if (castItem == equipment[k]) castItem = nullptr;
        // Clearing each slot as it is freed lets a second call pass over it without deleting
        // twice.
        delete equipment[k];
        equipment[k] = nullptr;
    }
    Unit::ReleaseParts();
}

void Humanoid::Assign(const Unit& source) {
    // Without this test, assigning a unit to itself would delete the very pieces it is about to
    // clone.
    if (&source == this) return;
    Unit::Assign(source);
    for (size_t k = 1; k < equipment.size(); ++k) {
        delete equipment[k];
        equipment[k] = nullptr;
    }
    // A source that is no humanoid has no armour or skill experience to give, so the slots stay
    // empty and the experience is zeroed.
    const auto* other = dynamic_cast<const Humanoid*>(&source);
    if (!other) {
        skillExperience.fill(0);
        return;
    }
    for (size_t k = 1; k < equipment.size(); ++k)
        if (other->equipment[k]) equipment[k] = static_cast<Armor*>(other->equipment[k]->Clone());
    // The clones above went straight into the slots rather than through Wear, so copying adds no
    // bonuses here. Each unit owns its own pieces.
    skillExperience = other->skillExperience;
}

// One shared bit is enough, so an item marked for both classes suits anyone and one marked for
// neither suits nobody.
bool Humanoid::MayUse(const Item& item) const {
    return (item.UserClasses() & (IsMage() ? Item::kMageUser : Item::kFighterUser)) != 0;
}

// The result is what the caller still has to place: the same item if the unit's class may not use
// it, otherwise whatever Use hands back. Dropping a non-null result would leak it.
Item* Humanoid::UseItem(Item* item) {
    if (!item) return nullptr;
    if (!MayUse(*item)) return item;
    return item->Use(this);
}

void Humanoid::TakeItem(Item* item) { IntoPack(*this, UseItem(item)); }

Item* Humanoid::TakeOffItem(Item* item) { return item ? item->TakeOff(this) : nullptr; }

// Covers armour alone; weapon and shield stay in hand, unlike in CollectEquipment.
void Humanoid::TakeOffAll() {
    for (size_t k = 1; k < equipment.size(); ++k) {
        Armor* piece = equipment[k];
        if (!piece) continue;
        Item* off = TakeOffItem(piece);
        // A piece its slot did not let go of stays worn rather than being
        // held twice.
        if (equipment[k] == piece) continue;
        IntoPack(*this, off);
    }
}

// Strips weapon, shield and armour into the caller's list, bypassing the pack. An item is added
// only if its slot no longer holds it, since otherwise both the unit and the list would own it.
// With a null list nothing is taken off.
void Humanoid::CollectEquipment(ItemList* list) {
    if (!list) return;
    if (Weapon* w = weapon) {
        Item* off = TakeOffItem(w);
        if (weapon != w) list->Add(off);
    }
    if (Shield* s = shield) {
        Item* off = TakeOffItem(s);
        if (shield != s) list->Add(off);
    }
    for (size_t k = 1; k < equipment.size(); ++k) {
        Armor* piece = equipment[k];
        if (!piece) continue;
        Item* off = TakeOffItem(piece);
        if (equipment[k] != piece) list->Add(off);
    }
}

// Empties the list from the front; pieces that cannot be worn go to the pack. The list must not be
// this unit's own pack, or refused pieces would return to it and the loop might not end.
void Humanoid::EquipFromList(ItemList* list) {
    if (!list) return;
    while (Item* piece = list->TakeAt(0, 1)) IntoPack(*this, UseItem(piece));
}

void Humanoid::OnKillReward(Unit* victim) { HumanoidOnKillReward(*this, victim); }

void Humanoid::AddExperience(int32_t amount, Unit* victim, int skill) {
    // The combat code counts skills from 0 while skillExperience counts from 1, so skill 1 travels
    // as perSkill[0]. Slot 0 holds the hero's chosen skill, not experience, and is left out both
    // ways.
    std::array<int32_t, kSkills> perSkill{};
    std::copy(skillExperience.begin() + 1, skillExperience.end(), perSkill.begin());
    HumanoidAddExperience(*this, perSkill, amount, victim, skill);
    std::copy(perSkill.begin(), perSkill.end(), skillExperience.begin() + 1);
}

void Humanoid::OnKilled(Unit* victim, int skill) { HumanoidOnKilled(*this, victim, skill); }

void Humanoid::OnDamaged(Unit* victim, int damage, int skill) { HumanoidOnDamaged(*this, victim, damage, skill); }

void Humanoid::OnSpellCast(Token* target, int spellId) { HumanoidOnSpellCast(*this, target, spellId); }

int32_t Humanoid::UpdateValue() {
    // Summed in 64 bits because several large skill totals can exceed 32. A total of 12345 gives a
    // value of 123, which GenerateLoot later uses.
    int64_t sum = 0;
    for (int k = 1; k <= kSkills; ++k) sum += skillExperience[static_cast<size_t>(k)];
    value = static_cast<int32_t>(static_cast<double>(sum) * 0.01);
    return value;
}

// A missing row, a row too short for the column, or -1 gives the default; 0 is a real entry and is
// returned as it stands.
int Humanoid::GetDyingLength() const {
    if (!staticRow || staticRow->values.size() <= kColDying) return kDefaultDyingLength;
    const int32_t v = staticRow->Column(kColDying);
    return v == -1 ? kDefaultDyingLength : v;
}

// ---------------------------------------------------------------- statistics

void Humanoid::RecalcStats() {
    // Attributes are capped first because nearly everything below reads them. The fields for
    // attack, defence and the maxima are set afresh before bonus.AddTo runs, and the final limits
    // come after it.
    const bool fighter = !IsMage();
    const AttributeCaps& cap = AttributeCapsOf(*this);
    // A bonus raises the ceiling, not the attribute: with a cap of 50 and a bonus of 5, 60 drops
    // to 55 while 40 stays 40.
    body = std::min<int16_t>(body, Saturate16(cap.body + bonus.bodyBonus));
    reaction = std::min<int16_t>(reaction, Saturate16(cap.reaction + bonus.reactionBonus));
    mind = std::min<int16_t>(mind, Saturate16(cap.mind + bonus.mindBonus));
    spirit = std::min<int16_t>(spirit, Saturate16(cap.spirit + bonus.spiritBonus));

    const int hitFactor = fighter ? 2 : 1, manaFactor = fighter ? 1 : 2;
    // Fighter with body 30 and 5000 experience: 30 * 2 = 60, plus about 7.27 * 2 gives 74, times
    // about 1.174 gives 86. Each step truncates, so merging them would change results.
    maxHitPoints = Saturate16(int32_t{body} * hitFactor);
    if (maxHitPoints != 0) {
        maxHitPoints = Saturate16(ExperienceLog(experience) * hitFactor + maxHitPoints);
        maxHitPoints = Saturate16((Pow11(body) / 100.0 + 1.0) * maxHitPoints);
    }
    // A humanoid without mana never gains it here.
    if (maxMana != 0) {
        // The old maximum serves only as a sign that the unit has mana; its size is replaced. Both
        // classes start from twice the spirit, and the class factor weighs the experience part
        // alone.
        maxMana = Saturate16(int32_t{spirit} * 2);
        maxMana = Saturate16(ExperienceLog(experience) * manaFactor + maxMana);
        maxMana = Saturate16((Pow11(spirit) / 100.0 + 1.0) * maxMana);
    } else {
        mana = 0;
    }
    // Sight is in 256ths of a tile: mind and reaction of 30 give 6.4 tiles, stored as 1638.
    scanRange = Saturate16(((mind + reaction) / 25.0 + 4.0) * 256.0);
    capacity = Saturate16(int32_t{body} * 10 + 1);

    // Reaction below 12 is the speed itself; from there the division is whole, so 11 gives 11, 12
    // gives 14 and 30 gives 18.
    speed = reaction < 12 ? reaction : Saturate16(reaction / 5 + 12);
    if (subtype == 19 || subtype == 21) speed = Saturate16(speed + 10);

    const int32_t packWeight = pack ? pack->totalWeight : 0;
    // Worn weight counts in full and the pack by half: 400 worn and 600 packed make a load of 700.
    load = Saturate16(packWeight >= kPackWeightLimit ? kLoadLimit
                                                     : std::min<int32_t>(wornWeight + packWeight / 2, kLoadLimit));
    // A body of 0 or less would leave no capacity to divide by.
    const int32_t room = std::max<int32_t>(capacity, 1);
    // A load below capacity costs nothing. With capacity 301 and load 700 the speed drops by 700 /
    // 301 = 2.
    if (load >= room) speed = Saturate16(std::max<int32_t>(speed - load / room, kMinLoadedSpeed));

    attack.damageMin = attack.damageRange = SaturateByte(Pow11(body) / 20.0);
    attack.toHit = Saturate16((Pow11(body) + Pow11(reaction)) / 5.0);
    // Levels come from baseAttack, so bonuses do not pile up over repeated calls. The clamp comes
    // before the bonus, so level 98 with a bonus of 5 gives 103.
    for (int k = 1; k <= kSkills; ++k) {
        const int level = std::clamp<int>(baseAttack.skill[k], 0, kMaxSkillLevel);
        attack.skill[k] = Saturate16(level + bonus.attackBonus.skill[k]);
    }
    // The weapon may name a class the skill table has no entry for.
    const int type = attack.damageType;
    // The skill matching the damage type helps the blow: level 40 adds 120 to hit and 8 to minimum
    // damage.
    if (type >= 1 && type <= kSkills) {
        attack.toHit = Saturate16(attack.toHit + 3 * attack.skill[type]);
        attack.damageMin = SaturateByte(attack.damageMin + attack.skill[type] / 5);
    }
    attack.bonusMin = attack.bonusRange = 0;
    attack.magicMin = attack.magicRange = 0;
    defence.Clear();
    defence.defence = static_cast<int16_t>(reaction / 3);
    for (int k = 1; k <= kSkills; ++k) defence.protection[k] = static_cast<int16_t>(spirit / 2);

    // Caps the speed it applies and keeps the bonus sum exact.
    bonus.AddTo(*this);

    // Done after the bonuses, which may have moved the maxima. Current values are trimmed here,
    // not refilled.
    hitPoints = std::min(hitPoints, maxHitPoints);
    mana = std::max<int16_t>(std::min(mana, maxMana), 0);
    scaledMaxMana = owner ? Saturate16(int32_t{maxMana} * owner->manaPercent / 100) : maxMana;
    // Replaces the turn rate read from the row with the low byte of the final speed.
    if (pathState) pathState->turnRate = static_cast<uint8_t>(speed & 0xFF);

    defence.defence = std::max<int16_t>(defence.defence, 0);
    defence.absorption = std::max<int16_t>(defence.absorption, 0);
    load = std::max<int16_t>(load, 0);
    // Spirit limits protection even when gear would give more: spirit 30 allows 15 + 70 = 85, and
    // from 60 up the flat limit of 100 applies.
    for (int k = 1; k <= kSkills; ++k)
        defence.protection[k] =
            static_cast<int16_t>(std::clamp<int>(std::min<int>(defence.protection[k], spirit / 2 + 70), 0, 100));
    if (spellbook) spellbook->SetPowerForAll(this);
}

// Takes the levels in attack.skill as bare ones and makes them the base, so any bonus still
// included there becomes part of the base level.
void Humanoid::SetExperienceFromLevels() {
    experience = 0;
    for (int k = 1; k <= kSkills; ++k) {
        skillExperience[static_cast<size_t>(k)] = LevelToExperience(attack.skill[k]);
        experience += skillExperience[static_cast<size_t>(k)];
        baseAttack.skill[k] = attack.skill[k];
    }
}

void Humanoid::ApplyDeathPenalty() {
    experience = 0;
    for (int k = 1; k <= kSkills; ++k) {
        int32_t& xp = skillExperience[static_cast<size_t>(k)];
        // Multiplying in 64 bits matters above about 238 million, where nine times the experience
        // no longer fits 32. 1000 becomes 900.
        xp = static_cast<int32_t>(int64_t{xp} * 9 / 10);
        experience += xp;
        // Into attack only: the recomputation takes the levels from
        // baseAttack, so they do not fall.
        attack.skill[k] = static_cast<int16_t>(ExperienceToLevel(xp));
    }
    // Both states are replaced with fresh ones before Revive, so it runs without the old path or
    // AI state.
    delete pathState;
    pathState = NewPathState(this);
    delete aiState;
    aiState = new UnitAIState;
    Revive();
}

// Starts a hero over with one trained skill. A skill outside the range leaves all levels at zero
// and no weapon is given, though the number is still stored in slot 0.
void Humanoid::InitNewHero(int skill, int level) {
    if (Weapon* old = weapon) {
        Item* off = TakeOffItem(old);
        if (weapon != old) delete off;
    }
    for (int k = 1; k <= kSkills; ++k) attack.skill[k] = 0;
    if (skill >= 1 && skill <= kSkills) attack.skill[skill] = Saturate16(level);
    SetExperienceFromLevels();
    skillExperience[0] = skill;
    const char* name = HeroWeaponName(IsMage(), IsFemaleKind(), skill);
    if (!name) return;
    auto* staff = new Weapon(std::string(name));
    if (!staff->row) {
        delete staff;  // the weapon's constructor said why
        return;
    }
    TakeItem(staff);
}

void Humanoid::ReadHumanStats(const std::vector<int32_t>& row) {
    // The cursor moves on with each read, so the order of these calls is the column order; adding,
    // dropping or swapping one shifts all that follow.
    ColumnCursor c(row);
    c.Read(body);
    c.Read(reaction);
    c.Read(mind);
    c.Read(spirit);
    c.Read(maxHitPoints);
    hitPoints = maxHitPoints;
    c.Read(maxMana);
    mana = maxMana;
    c.Read(speed);
    uint8_t turnRate = pathState ? pathState->turnRate : 8;
    c.Read(turnRate);
    if (pathState) pathState->turnRate = turnRate;
    // The column holds whole tiles, which form the high byte of scanRange. The fraction in the low
    // byte is kept: 1638 with 8 read becomes 8 * 256 + 102 = 2150.
    uint8_t sightTiles = static_cast<uint8_t>(static_cast<uint16_t>(scanRange) >> 8);
    c.Read(sightTiles);
    scanRange = static_cast<int16_t>(sightTiles << 8 | (scanRange & 0xFF));
    c.Read(defence.defence);
    // Starts at 0 because the to-hit column comes just before the skills; it is read into slot 0
    // and moved to attack.toHit below.
    for (int k = 0; k <= kSkills; ++k) c.Read(attack.skill[k]);
    attack.toHit = attack.skill[0];
    for (int k = 1; k <= kSkills; ++k) baseAttack.skill[k] = attack.skill[k];
    c.Read(subtype);
    c.Read(variant);
    int32_t sex = 0;
    // Read just to move the cursor past the column.
    c.Read(sex);  // InitFromTypeName's
    c.Read(attackPhaseLength);
    c.Read(recoveryLength);
    ReadSizeColumn(c, "Human");
    c.Read(moveClass);
}

// ---------------------------------------------------------------- Human

Human::Human() { InitFromTypeName("Man_Unarmed", 0, 0); }

Human::Human(const std::string& typeName, int heroFlag, int noKit) { InitFromTypeName(typeName, heroFlag, noKit); }

// The name is a row name, optionally followed by a dot, a sex letter and a number. "Hero_Mage.f3"
// looks up row "Man_Mage", gives a female hero number 3, and names her Celandine. Without a dot
// the sex defaults to female and the number to -1.
void Human::InitFromTypeName(const std::string& typeName, int heroFlag, int noKit) {
    subtype = 0;
    bool kit = noKit == 0;
    bool hero = heroFlag != 0;
    int number = -1;
    bool female = true;
    std::string rowName = typeName;

    const size_t dot = rowName.find('.');
    if (dot != std::string::npos) {
        number = LeadingNumber(rowName, dot + 2);
        female = dot + 1 < rowName.size() && rowName[dot + 1] == 'f';
        rowName.erase(dot);
    }
    if (StartsWith(rowName, "Hero")) {
        hero = true;
        kit = false;
        // Drops "Hero" and the one character after it.
        rowName.erase(0, 5);
        if (!StartsWith(rowName, "Man")) rowName = "Man_" + rowName;
        name = "Unknown";
        if (female && number >= 0 && number < kFemaleHeroNames)
            name = g_femaleHeroNames[number];
        else if (!female && number >= 0 && number < kMaleHeroNames)
            name = g_maleHeroNames[number];
    }

    const std::vector<HumanLine>& rows = g_staticData.humans;
    const HumanLine* row = nullptr;
    // Row 0 is skipped and the first match wins; its index becomes the unit's type.
    for (size_t r = 1; r < rows.size() && !row; ++r)
        if (rows[r].name == rowName) {
            row = &rows[r];
            type = static_cast<uint16_t>(r);
        }

    if (row) {
        staticRow = row;
        ReadHumanStats(row->values);
        if (pathState) pathState->SetPassMask(this);
        // A sex in the row overrides the letter in the type name, but a hero's personal name has
        // already been chosen by the letter.
        if (row->values.size() > kColSex && row->Column(kColSex) != -1) female = row->Column(kColSex) != 0;
        if (row->values.size() > kColLore && row->Column(kColLore) != -1) {
            // Above 10000 the last digit is dropped and the three before it are kept: 12345 gives
            // 234.
            const int32_t lore = row->Column(kColLore);
            loreId = static_cast<uint16_t>(lore > 10000 ? lore / 10 % 1000 : lore);
        }
        // Set before the kit is handed out, because MayUse judges each piece by whether the unit
        // is a mage.
        if (maxMana > 0) flags |= kHasSpellbook | kMage;
        if (kit) {
            // Position decides the kind: the first name is a weapon, the second a shield and the
            // rest armour, so an empty name still holds its place.
            for (size_t i = 0; i < row->names.size(); ++i) {
                const std::string& pieceName = row->names[i];
                if (pieceName.empty()) continue;
                Item* piece = i == 0 ? static_cast<Item*>(new Weapon(pieceName))
                              : i == 1 ? static_cast<Item*>(new Shield(pieceName))
                                       : static_cast<Item*>(new Armor(pieceName));
                // A name the tables refused has been logged; an empty piece
                // would only be dead weight in the pack.
                if (!piece->row) {
                    delete piece;
                    continue;
                }
                TakeItem(piece);
            }
        }
        if (maxMana > 0) {
            flags |= kHasSpellbook | kMage;
            delete spellbook;
            spellbook = new Spellbook;
            // Bit number equals spell id, with bit 0 ignored: a mask of 6 gives spells 1 and 2. An
            // id without a row in the spell table is logged and skipped.
            const uint32_t mask = static_cast<uint32_t>(row->Column(kColSpellMask));
            for (int id = 1; id <= kLastMaskSpell; ++id) {
                if (!((mask >> id) & 1u)) continue;
                if (!g_staticData.GetRow(T::Spells, id)) {
                    ServerLogString("Human " + rowName + ": no spell #" + std::to_string(id));
                    continue;
                }
                spellbook->SetSpell(id, new Spell(id));
            }
        }
    }

    // The high bit of variant is the sex of a non-hero.
    if (number > 0) variant = static_cast<uint8_t>(std::min(number, 127));
    if (!hero)
        variant = static_cast<uint8_t>(variant | (female ? 0x80 : 0));
    else
        subtype = static_cast<uint16_t>((IsMage() ? kMaleMage : kMaleFighter) + (female ? 1 : 0));

    // Experience comes first because the maxima depend on it; only then can hit points and mana be
    // filled to them.
    SetExperienceFromLevels();
    RecalcStats();
    hitPoints = maxHitPoints;
    mana = maxMana;
    UpdateValue();
    // With its weapon and book known: whether it withdraws or flees when hurt.
    if (g_serverAI) g_serverAI->InitUnitHpThresholds(this);

    // A hero name gets its kind even without a row; a row of kind 0 makes
    // nothing the world can use either.
    if (subtype == 0) ServerLogString("Invalid human " + rowName + " created");
}

void Human::GenerateLoot() {
    // Up to a value of 1000 there is no lower price bound; above that it is a tenth, so 5000 gives
    // 500.
    const int32_t minPrice = value > 1000 ? value / 10 : 0;
    IntoPack(*this, CreateRandomItemAnyKind(minPrice, value));
}
