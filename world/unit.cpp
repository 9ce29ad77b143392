/*
 * Implements Unit, a Token with stats, equipment, a pack and optional spells. A new unit gets
 * defaults first, then the values, kit and spells of its table row if a type name was given.
 * Weapon, shield, pack, spellbook, path state and AI state are owned here and freed in
 * ReleaseParts, while target, group and attacker are plain links that get cleared when they could
 * go stale. Map entry finds a tile, places the unit, lists it and then reports it, and a failed
 * step takes back the placement. Code that changes what the pack weighs has to call AddWeight, if
 * only with 0, so that the load follows.
 */
#include "world/unit.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

IMPLEMENT_RUNTIME_CLASS(Unit, Token, 1)

namespace {

// Unit type rows that names are looked up in; 30-62 belong to other uses.
constexpr int kFirstNamedRows = 26, kLastNamedRows = 29, kFirstMonsterRow = 63;
constexpr int kLoreColumn = 55;
constexpr int kSpellColumn = 48;
constexpr int kSpellMaskColumn = 56;
constexpr int kMaskSkillColumn = 57;
constexpr int kValueColumn = 37;
constexpr int kDyingColumn = 33;
constexpr int kLastMaskSpell = 29;
constexpr int32_t kPackWeightLimit = 64000;
constexpr int16_t kLoadLimit = 32000;
constexpr uint32_t kReportPosition = 0x10;
constexpr uint32_t kReportSackPickUp = 0x282000;
constexpr int kMultiplayerTopRows = 12;

// A short read throws instead of returning, so loading stops at the cut and the caller does not
// carry on with a half-filled record.
void ReadRaw(CArchive& ar, void* p, uint32_t n) {
    if (ar.Read(p, n) != n) throw CArchiveException(CArchiveException::endOfFile);
}

// The object's bytes are the archive form, so the size, order and padding of the record's fields
// are part of the save format: adding or moving a field changes it. Record has to stay plain data
// without pointers or virtual methods.
template <class Record>
void SerializeRaw(CArchive& ar, Record& r) {
    if (ar.IsStoring())
        ar.Write(&r, sizeof r);
    else
        ReadRaw(ar, &r, sizeof r);
}

// Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t SaturateInt16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

// Both angles start equal, so a new unit has no turn pending. The caller owns the result.
UnitPathState* NewPathState() {
    auto* ps = new UnitPathState;
    ps->angle = static_cast<uint8_t>(RandomInt(128) + 64);
    ps->desiredAngle = ps->angle;
    return ps;
}

bool ValidSpellId(int id) { return IsValidSpellId(id); }

}  // namespace

// ---------------------------------------------------------------- records

void ParamTotals::CopyFrom(const ParamTotals& o) {
    // The assignment below overwrites the whole record, so the type has to be set aside first and
    // put back after it.
    const uint8_t keptType = damageType;
    *this = o;
    damageType = keptType;
}

// The sums are cut back to the width of their fields, so the byte fields wrap at 256. The element
// is taken over from the added record, not combined, which makes the last one added decide it.
// Skills and damageType are left as they are.
void ParamTotals::Add(const ParamTotals& o) {
    toHit = static_cast<int16_t>(toHit + o.toHit);
    damageMin = static_cast<uint8_t>(damageMin + o.damageMin);
    damageRange = static_cast<uint8_t>(damageRange + o.damageRange);
    bonusMin = static_cast<uint8_t>(bonusMin + o.bonusMin);
    bonusRange = static_cast<uint8_t>(bonusRange + o.bonusRange);
    magicMin = static_cast<uint8_t>(magicMin + o.magicMin);
    magicRange = static_cast<uint8_t>(magicRange + o.magicRange);
    magicElement = o.magicElement;
}

void ParamTotals::Serialize(CArchive& ar) { SerializeRaw(ar, *this); }

void ParamBlock::Add(const ParamBlock& o) {
    defence = static_cast<int16_t>(defence + o.defence);
    absorption = static_cast<int16_t>(absorption + o.absorption);
    for (int i = 0; i < 6; ++i) {
        protection[i] = static_cast<int16_t>(protection[i] + o.protection[i]);
        physicalProtection[i] = static_cast<uint8_t>(physicalProtection[i] + o.physicalProtection[i]);
    }
}

// Exact reverse of ParamBlock::Add, field by field. Even a wrapped byte comes back: 250 + 10 is
// stored as 4, and 4 - 10 is stored as 250 again.
void ParamBlock::Subtract(const ParamBlock& o) {
    defence = static_cast<int16_t>(defence - o.defence);
    absorption = static_cast<int16_t>(absorption - o.absorption);
    for (int i = 0; i < 6; ++i) {
        protection[i] = static_cast<int16_t>(protection[i] - o.protection[i]);
        physicalProtection[i] = static_cast<uint8_t>(physicalProtection[i] - o.physicalProtection[i]);
    }
}

void ParamBlock::Serialize(CArchive& ar) { SerializeRaw(ar, *this); }

void StatBonus::AddTo(Unit& unit) {
    // The applied part is capped; speedBonus keeps the exact sum so that
    // taking an item or effect off gives back what it added.
    unit.speed = static_cast<int16_t>(unit.speed + std::min<int16_t>(speedBonus, kMaxAppliedSpeedBonus));
    // The cap above limits only large positive bonuses; a negative one applies in full, and this
    // floor stops it at zero: speed 5 with a bonus of -8 gives 0.
    if (unit.speed < 0) unit.speed = 0;
    unit.capacity = static_cast<int16_t>(unit.capacity + capacityBonus);
    unit.maxHitPoints = static_cast<int16_t>(unit.maxHitPoints + maxHitPointBonus);
    unit.maxMana = static_cast<int16_t>(unit.maxMana + maxManaBonus);
    unit.scanRange = static_cast<int16_t>(unit.scanRange + scanRangeBonus);
    unit.defence.Add(defenceBonus);
    unit.attack.Add(attackBonus);
}

void StatBonus::Serialize(CArchive& ar) { SerializeRaw(ar, *this); }

// ---------------------------------------------------------------- construction

Unit::Unit() { InitMembers(std::string()); }

Unit::Unit(const std::string& typeName) { InitMembers(typeName); }

Unit::Unit(const std::string& typeName, const MapPos& pos) : Token(pos) { InitMembers(typeName); }

Unit::Unit(const MapPos& pos) : Token(pos) { InitMembers(std::string()); }

Unit::Unit(const MapPos& pos, Player* owner_) : Token(pos, owner_) { InitMembers(std::string()); }

Unit::~Unit() { ReleaseParts(); }

// Meant for constructors only: the owned pointers are overwritten without being freed, so a call
// on a unit already in use would leak its parts.
void Unit::InitMembers(const std::string& typeName) {
    staticRow = nullptr;
    lastAttacker = nullptr;
    reservedLink = nullptr;
    killSkill = 0;
    size = 1;
    moveClass = 1;
    variant = 1;
    flags = 0;
    action = 0;
    actionPhase = 0;
    actionTarget = nullptr;
    actionTargetX = actionTargetY = 0;
    castSpell = nullptr;
    castItem = nullptr;
    phaseCounter = 0;
    group = nullptr;
    weapon = nullptr;
    shield = nullptr;
    name.clear();
    bonus.Clear();
    attack.Clear();
    defence.Clear();
    baseAttack.Clear();
    hitPointFraction = manaFraction = 0;
    experience = 0;
    ready = 1;
    busyUntil = 0;
    decayStage = 0;
    spellbook = nullptr;
    activeSpells = 0;
    summoner = 0;
    loreId = 0;
    changeMask = 0;
    pendingReports.fill(0);
    questFlags.fill(0);
    noReward = 0;
    seenByPlayers = reportedSeenBy = 0;
    killTally.clear();
    suspectItems = 0;
    pathA.clear();
    pathB.clear();
    ownerChanged = 0;

    // These three parts have to exist before the calls below: the defaults and the table row write
    // the turn rate into pathState, the row's spells go into aiState, and its kit may end up in
    // the pack.
    pathState = NewPathState();
    aiState = new UnitAIState;
    pack = new ItemList;
    SetDefaultStats();
    if (!typeName.empty()) InitFromTypeName(typeName);
}

void Unit::SetDefaultStats() {
    order = 11;
    body = 30;
    reaction = 30;
    mind = 20;
    spirit = 20;
    speed = 10;
    if (pathState) pathState->turnRate = 8;
    // Distance in 1/256 of a tile, as ReadStats treats it: 1280 is 5 * 256, five tiles.
    scanRange = 1280;
    wornWeight = 0;
    load = 0;
    // Derived from body, so it has to follow it: 30 * 10 gives 300.
    capacity = static_cast<int16_t>(body * 10);
    maxHitPoints = 30;
    hitPoints = 30;
    hitPointPeriod = 100;
    maxMana = 0;
    mana = 0;
    scaledMaxMana = maxMana;
    manaPeriod = 50;
    attackPhaseLength = 8;
    recoveryLength = 4;
    attackRange = 1;
}

// Turns a default unit into one of the named kind. The order matters: the row's stats come first
// because they overwrite, then kit and spells, then the bonus on top. An unknown name is logged
// and leaves the defaults with no staticRow.
void Unit::InitFromTypeName(const std::string& typeName) {
    subtype = 0;
    const std::vector<UnitLine>& rows = g_staticData.units;
    const int count = static_cast<int>(rows.size());
    int found = -1;
    // The first match wins, and the lower block of rows is searched before the monster rows. The
    // bound by count covers a table shorter than the constants expect.
    for (int r = kFirstNamedRows; r <= kLastNamedRows && r < count && found < 0; ++r)
        if (rows[r].name == typeName) found = r;
    for (int r = kFirstMonsterRow; r < count && found < 0; ++r)
        if (rows[r].name == typeName) found = r;
    if (found < 0) {
        ServerLogString("Invalid unit " + typeName + " created");
        return;
    }
    const UnitLine& row = rows[found];
    type = static_cast<uint16_t>(found);
    // Points into the global table, so the table's rows must not move while units exist.
    staticRow = &row;
    ReadStats(row.values);
    if (row.values.size() > kLoreColumn) loreId = static_cast<uint16_t>(row.Column(kLoreColumn));

    // A unit's kit is a shield or a weapon, whatever else the name might
    // make; one the tables do not know is logged by its constructor and skipped.
    for (const std::string& itemName : row.names) {
        if (itemName.empty()) continue;
        // The casts give both branches the common type Item*, which the conditional operator
        // needs.
        Item* item = itemName.find("Shield") != std::string::npos ? static_cast<Item*>(new Shield(itemName))
                                                                 : static_cast<Item*>(new Weapon(itemName));
        // A null row marks a name the tables do not know; nothing else holds the item yet, so it
        // is deleted here.
        if (item->row) {
            TakeItem(item);
        } else {
            delete item;
        }
    }

    // The first spell column decides whether there is a book. Without one the loop below skips the
    // second and third spell as well.
    if (row.Column(kSpellColumn) > 0) {
        if (!spellbook) spellbook = new Spellbook;
        flags |= kHasSpellbook;
    }
    // Three pairs of spell and chance: columns 48 and 49, 50 and 51, 52 and 53.
    for (int i = 0; i < 3; ++i) {
        const int s = row.Column(kSpellColumn + 2 * i);
        const int p = row.Column(kSpellColumn + 1 + 2 * i);
        if (s <= 0 || !spellbook) continue;
        if (!ValidSpellId(s)) {
            ServerLogString("Unit " + typeName + ": no spell #" + std::to_string(s));
            continue;
        }
        spellbook->SetSpell(s, new Spell(s));
        aiState->spellChoices[i] = s;
        // Scales the table's chance: 100 becomes 32700, just below the largest signed 16-bit
        // value, 32767.
        aiState->spellChances[i] = p * 327;
    }

    // Set before the mask columns are read, so that a skill given there replaces the 30.
    if (variant == 4)
        for (int k = 1; k <= 5; ++k) attack.skill[k] = 30;

    if (row.values.size() > kSpellMaskColumn) {
        const uint32_t mask = static_cast<uint32_t>(row.Column(kSpellMaskColumn));
        // Both 0 and all bits set (-1 in the signed column) mean that the row has no mask, and the
        // book made from the columns stays.
        if (mask != 0 && mask != 0xFFFFFFFFu) {
            flags |= kHasSpellbook | kMage;
            delete spellbook;  // the mask's book replaces the columns' one
            spellbook = new Spellbook;
            // Bit n stands for spell n, so bit 0 is unused: a mask of 6 (binary 110) gives spells
            // 1 and 2.
            for (int id = 1; id <= kLastMaskSpell; ++id)
                if ((mask >> id) & 1u) spellbook->SetSpell(id, new Spell(id));
            for (int k = 1; k <= 5; ++k) {
                // -1 means not given and keeps the skill set so far.
                const int32_t v = row.Column(kMaskSkillColumn + k - 1);
                if (v != -1) attack.skill[k] = static_cast<int16_t>(v);
            }
        }
    }

    // Has to follow ReadStats, which assigns the stats outright and would wipe out a bonus added
    // earlier.
    bonus.AddTo(*this);
    UpdateValue();
    // A positive value in the table has the last word over UpdateValue.
    if (row.Column(kValueColumn) > 0) value = row.Column(kValueColumn);

    pathState->SetPassMask(this);
    if (g_serverAI) g_serverAI->InitUnitHpThresholds(this);
}

void Unit::ReadSizeColumn(ColumnCursor& c, const char* kind) {
    // The map's mark mask holds footprints up to kMaxSize; a larger or empty
    // one from the table is refused.
    int32_t newSize = size;
    c.Read(newSize);
    if (newSize >= 1 && newSize <= kMaxSize)
        size = static_cast<uint8_t>(newSize);
    else
        ServerLogString(std::string(kind) + " size " + std::to_string(newSize) + " out of range, kept " + std::to_string(size));
}

// Reads the row from its first column on, each Read taking the next one, so the order of the calls
// is the table's layout. Moving, adding or dropping one shifts everything after it. Checks:
// dyingLength is column 33 (kDyingColumn) and value, the last, is column 37 (kValueColumn).
void Unit::ReadStats(const std::vector<int32_t>& row) {
    ColumnCursor c(row);
    c.Read(body);
    c.Read(reaction);
    c.Read(mind);
    c.Read(spirit);
    c.Read(maxHitPoints);
    hitPoints = maxHitPoints;
    c.Read(hitPointPeriod);
    c.Read(maxMana);
    mana = scaledMaxMana = maxMana;
    c.Read(manaPeriod);
    c.Read(speed);
    uint8_t turnRate = pathState ? pathState->turnRate : 8;
    c.Read(turnRate);
    if (pathState) pathState->turnRate = turnRate;
    // The table gives whole tiles, the high byte of scanRange; the low byte, the fraction, is
    // kept. 5 tiles give 5 << 8 = 1280.
    uint8_t sightTiles = static_cast<uint8_t>(static_cast<uint16_t>(scanRange) >> 8);
    c.Read(sightTiles);
    scanRange = static_cast<int16_t>(sightTiles << 8 | (scanRange & 0xFF));

    // No real damage figure is this low, so finding it after the reads shows that the column gave
    // nothing. With only a minimum the range is 0, and with neither the attack is left alone.
    constexpr int32_t kUnset = std::numeric_limits<int32_t>::min();
    int32_t minimum = kUnset, maximum = kUnset, kind = 0;
    c.Read(minimum);
    c.Read(maximum);
    c.Read(kind);
    if (minimum != kUnset || maximum != kUnset) {
        if (minimum == kUnset) minimum = 0;
        if (maximum == kUnset) maximum = minimum;
        const int32_t range = maximum - minimum;
        if (kind <= 0) {
            const int32_t lo = std::max(minimum, 0), span = std::max(range, 0);
            if (lo >= 128 || span > lo + 255) {
                // Large damage does not fit the byte, so it is stored in units of 15 with the high
                // bit as the marker. 150 to 300 gives 150 / 15 = 10, stored as 0x8A, and a range
                // of 150 / 15 = 10. The division drops the remainder.
                attack.damageMin = static_cast<uint8_t>(std::min(lo / 15, 127) | 0x80);
                attack.damageRange = static_cast<uint8_t>(std::min(span / 15, 255));
            } else {
                attack.damageMin = static_cast<uint8_t>(lo);
                attack.damageRange = static_cast<uint8_t>(span);
            }
        } else if (kind == 1) {
            attack.bonusMin = static_cast<uint8_t>(minimum);
            attack.bonusRange = static_cast<uint8_t>(range);
        } else if (kind == 2) {
            // Magic damage is given as negative numbers.
            attack.magicMin = static_cast<uint8_t>(-minimum);
            // The range is negative too: -10 to -25 gives -15, stored as a minimum of 10 and a
            // range of 15.
            attack.magicRange = static_cast<uint8_t>(-range);
        } else if (kind == 3) {
            // Same fields as ordinary damage but without the scaling by 15; the flag is what sets
            // this kind apart.
            attack.damageMin = static_cast<uint8_t>(minimum);
            attack.damageRange = static_cast<uint8_t>(range);
            flags |= kSureHit;
        }
    }

    c.Read(attack.toHit);
    attack.skill[0] = attack.toHit;
    c.Read(defence.defence);
    c.Read(defence.absorption);
    c.Read(attackPhaseLength);
    c.Read(recoveryLength);
    // The table has no column for index 0 of either array, so both loops start at 1.
    for (int k = 1; k <= 5; ++k) c.Read(defence.protection[k]);
    for (int k = 1; k <= 5; ++k) c.Read(defence.physicalProtection[k]);
    c.Read(subtype);
    c.Read(variant);
    ReadSizeColumn(c, "Unit");
    c.Read(moveClass);
    // Read only to step over the column; GetDyingLength takes the figure from staticRow when it is
    // needed.
    int32_t dyingLength = 0;
    c.Read(dyingLength);
    if (aiState) {
        c.Read(aiState->avoidHitPoints);
        c.Read(aiState->fleeHitPoints);
        c.Read(aiState->detectionRange);
    } else {
        // Without an AI state the three columns still have to be consumed, or value would be read
        // from the wrong one.
        int32_t skipped = 0;
        uint8_t skippedByte = 0;
        c.Read(skipped);
        c.Read(skipped);
        c.Read(skippedByte);
    }
    c.Read(value);
}

// ---------------------------------------------------------------- virtual table

bool Unit::HoldsItem(const Item* item) const {
    // Compares pointers, not contents, so an equal copy does not count as held. Null is held by
    // nobody.
    return item && (item == weapon || item == shield ||
                    (pack && std::find(pack->Items().begin(), pack->Items().end(), item) != pack->Items().end()));
}

void Unit::ReleaseParts() {
    // A cast item that the unit does not hold belongs to the order, and so does the spell made
    // from it. The test has to come before the deletes below, since it looks through the weapon,
    // shield and pack.
    if (castItem && !HoldsItem(castItem)) {
        delete castItem;
        delete castSpell;
    }
    // Any other names a held item, freed below with its holder: a second
    // release (a humanoid's parts go twice) must not look at it again.
    castItem = nullptr;
    castSpell = nullptr;
    delete pathState;
    delete aiState;
    delete pack;
    delete shield;
    delete weapon;
    delete spellbook;
    pathState = nullptr;
    aiState = nullptr;
    pack = nullptr;
    shield = nullptr;
    weapon = nullptr;
    spellbook = nullptr;
    reservedLink = nullptr;
}

// Makes this unit a copy of s under the same id. Weapon, shield and pack are duplicated so that
// each unit owns its own; effects are dropped, and links to other objects and pending reports
// start empty. The self check is needed because parts are deleted before the source's are copied.
void Unit::Assign(const Unit& s) {
    if (&s == this) return;
    id = s.id;
    fileNumber = s.fileNumber;
    type = s.type;
    subtype = s.subtype;
    owner = s.owner;
    value = s.value;
    seenBy = 0;
    delete position;
    position = s.position ? new MapPos(*s.position) : new MapPos;
    effects.DeleteAll();

    staticRow = s.staticRow;
    size = s.size;
    moveClass = s.moveClass;
    variant = s.variant;
    flags = s.flags;
    order = s.order;
    action = s.action;
    actionPhase = s.actionPhase;
    phaseCounter = s.phaseCounter;
    name = s.name;
    body = s.body;
    reaction = s.reaction;
    mind = s.mind;
    spirit = s.spirit;
    speed = s.speed;
    wornWeight = s.wornWeight;
    load = s.load;
    capacity = s.capacity;
    hitPoints = s.hitPoints;
    maxHitPoints = s.maxHitPoints;
    hitPointPeriod = s.hitPointPeriod;
    mana = s.mana;
    maxMana = s.maxMana;
    manaPeriod = s.manaPeriod;
    scaledMaxMana = s.scaledMaxMana;
    hitPointFraction = s.hitPointFraction;
    manaFraction = s.manaFraction;
    scanRange = s.scanRange;
    attack = s.attack;
    defence = s.defence;
    bonus = s.bonus;
    baseAttack = s.baseAttack;
    attackRange = s.attackRange;
    experience = s.experience;
    attackPhaseLength = s.attackPhaseLength;
    recoveryLength = s.recoveryLength;
    ready = s.ready;
    busyUntil = s.busyUntil;
    decayStage = s.decayStage;
    summoner = s.summoner;
    loreId = s.loreId;
    questFlags = s.questFlags;
    ownerChanged = s.ownerChanged;

    delete weapon;
    delete shield;
    delete pack;
    weapon = s.weapon ? static_cast<Weapon*>(s.weapon->Clone()) : nullptr;
    shield = s.shield ? static_cast<Shield*>(s.shield->Clone()) : nullptr;
    pack = s.pack ? new ItemList(*s.pack) : new ItemList;

    // These belong to what the source was doing at the moment. Sharing castItem or castSpell would
    // also let both units delete the same object.
    lastAttacker = nullptr;
    reservedLink = nullptr;
    killSkill = 0;
    actionTarget = nullptr;
    actionTargetX = actionTargetY = 0;
    castSpell = nullptr;
    castItem = nullptr;
    group = nullptr;
    activeSpells = 0;
    changeMask = 0;
    pendingReports.fill(0);

    delete pathState;
    delete aiState;
    pathState = NewPathState();
    if (s.pathState) {
        // How the kind turns and where it may go belong to the kind, not the record.
        pathState->turnRate = s.pathState->turnRate;
        pathState->passMask = s.pathState->passMask;
    }
    aiState = new UnitAIState;
    pathA.clear();
    pathB.clear();
}

// Hands back whatever Use leaves over, which the caller has to place; TakeItem is the variant that
// puts it in the pack.
Item* Unit::UseItem(Item* item) {
    if (!item) return nullptr;
    Item* rest = item->Use(this);
    UpdateValue();
    return rest;
}

void Unit::TakeItem(Item* item) {
    if (!item) return;
    if (Item* rest = item->Use(this)) {
        if (!pack) pack = new ItemList;
        pack->Add(rest);
        UpdateValue();
    }
}

Item* Unit::TakeOffItem(Item* item) {
    if (!item) return nullptr;
    Item* result = item->TakeOff(this);
    UpdateValue();
    return result;
}

// TakeDamage and AddExperience are in combat.cpp.

void Unit::RecalcStats() {
    // Whole-number percentage, rounded toward zero: 33 mana at 50 percent gives 16. A unit without
    // an owner keeps its plain maximum.
    scaledMaxMana = owner ? static_cast<int16_t>(maxMana * owner->manaPercent / 100) : maxMana;
}

int Unit::GetDyingLength() const { return staticRow ? staticRow->Column(kDyingColumn) : 0; }

// The unit's save form is written with the world's save game.
void Unit::Relink() {
    Token::Relink();
    // Taken before anything is relinked, because the comparison below needs the value as it was
    // loaded.
    const uint32_t aiSpell = aiState ? aiState->SavedCastSpell() : 0;
    RelinkSavedLinks();
    if (aiState) {
        aiState->Relink();
        // An order to cast from an item names a spell that is in no archive:
        // the one made again from the item, or another such.
        if (!aiState->castSpell && aiSpell != 0 && castItem && !HoldsItem(castItem))
            aiState->castSpell = aiSpell == savedLinks[1] ? castSpell : NewSpellOfCastItem(*castItem);
    }
    if (pathState) pathState->Relink();
}

// ---------------------------------------------------------------- weight and stats

void Unit::AddWeight(int delta) {
    // A capacity driven to zero or below by bonuses counts as 1.
    auto level = [this] { return load / std::max<int>(capacity, 1); };
    // The lambda reads the current load, so the old level has to be taken before the weights
    // change. Level is how many times the load fills the capacity: at capacity 300, going from 290
    // to 310 moves it from 0 to 1 and triggers RecalcStats.
    const int oldLevel = level();
    wornWeight = SaturateInt16(wornWeight + delta);
    int32_t total = wornWeight;
    if (pack) {
        // The pack counts for half its weight. At 64000 that half reaches kLoadLimit, so anything
        // heavier is set to the limit directly.
        if (pack->totalWeight < kPackWeightLimit)
            total += pack->totalWeight / 2;
        else
            total = kLoadLimit;
    }
    load = SaturateInt16(std::min<int32_t>(total, kLoadLimit));
    if (level() != oldLevel) RecalcStats();
}

uint8_t Unit::GetSpellPower(int sphere) const {
    if (sphere < 0 || sphere > 5) return 0;
    // A mind of 30 leaves the skill as it is; each point above or below shifts the power by one.
    // Skill 30 with mind 20 gives 20, while skill 5 with mind 20 gives -5, clamped to 0.
    return static_cast<uint8_t>(std::clamp(attack.skill[sphere] + mind - 30, 0, 255));
}

void Unit::EnsureSpellbook() {
    // An existing book is kept, so repeated calls are harmless. A new one makes the unit a mage
    // only if it has mana.
    if (spellbook) return;
    spellbook = new Spellbook;
    flags |= kHasSpellbook;
    if (maxMana != 0) flags |= kMage;
}

void Unit::SetFullProtection() {
    // Replaces the bonus values instead of adding to them, so calling this twice still gives 100.
    for (int i = 0; i < 6; ++i) {
        bonus.defenceBonus.protection[i] = 100;
        bonus.defenceBonus.physicalProtection[i] = 100;
    }
    RecalcStats();
}

Token* Unit::FindSpellEffect(int spellId) const {
    EffectSetIterator it;
    // Returns the first match in list order. The effect still belongs to the set, so the caller
    // must not delete it.
    for (Token* e = it.First<Token>(effects); e; e = it.Next<Token>())
        if (e->type == spellId) return e;
    return nullptr;
}

// ---------------------------------------------------------------- map entry and exit

int Unit::PlaceOnMapNear(int x, int y, int spread) {
    ServerMap* map = g_serverMap;
    if (!map) return 0;
    if (!position) position = new MapPos;
    // The position moves to the requested tile before the search, and it stays there if no free
    // tile is found.
    position->Set(x, y, map);
    const bool multiplayer = ServerFields().multiplayer;
    MapPos candidate(x, y, map);
    // Tries one tile and leaves it in candidate. Clamping pulls a tile outside the play area back
    // to its border, so several tries may test the same tile.
    auto fits = [&](int cx, int cy) {
        candidate.ClampToPlayArea(cx, cy);
        if (multiplayer && candidate.GetY() < kMultiplayerTopRows) return false;
        return map->CanEnter(this, candidate.GetIndex()) != 0;
    };
    bool found = false;
    // The number of tries grows with the area: spread 3 gives 9 / 2 + 2 = 6, spread 5 gives 14.
    const int tries = spread * spread / 2 + 2;
    for (int i = 0; i < tries && !found; ++i) {
        const int dy = RandomInt(spread) - spread / 2;
        const int dx = RandomInt(spread) - spread / 2;
        found = fits(x + dx, y + dy);
    }
    // Random tries can miss a free tile, so the whole square is scanned before giving up: spread 3
    // covers x - 1 to x + 1 and the same in y.
    if (!found && spread > 0) {
        const int half = spread / 2;
        for (int cx = x - half; cx <= x + half && !found; ++cx)
            for (int cy = y - half; cy <= y + half && !found; ++cy) found = fits(cx, cy);
    }
    if (!found) return 0;
    // Both searches stop at the first tile that fits, so candidate still holds it here.
    position->SetTile(candidate.GetX(), candidate.GetY());
    return map->PlaceUnit(this);
}

namespace {

// Into the unit list once; a unit coming back keeps the id it has. False
// when it needs a new id and none is free.
bool ListUnit(Unit* unit) {
    // Without a unit list there is nothing to join, and that counts as success, as does being
    // listed already.
    if (!g_unitList || g_unitList->FindNode(unit)) return true;
    if (unit->id != 0) {
        g_unitList->Add(unit);
        return true;
    }
    return g_unitList->AddUnit(unit) != 0;
}

}  // namespace

int Unit::EnterMap(int x, int y, int spread) {
    if (!PlaceOnMapNear(x, y, spread)) {
        ServerLogString("Unit can't enter map - no free place");
        return 0;
    }
    // The unit is on the map by now. If it cannot be listed it is taken off again, so that no
    // unlisted unit occupies a tile.
    if (!ListUnit(this)) {
        if (g_serverMap) g_serverMap->RemoveUnit(this);
        return 0;
    }
    flags &= static_cast<uint8_t>(~kOffMap);
    ReportUnitChange(this, nullptr, kReportPosition);
    ReportUnitVisibility(this, 0, nullptr);
    return 1;
}

int Unit::ReturnToMap() {
    const int x = position ? position->GetX() : 0, y = position ? position->GetY() : 0;
    // Tries the exact tile it stood on first, and only then the square of three around it.
    if (!PlaceOnMapNear(x, y, 0) && !PlaceOnMapNear(x, y, 3)) {
        ServerLogString("Unit can't return to map - no free place");
        return 0;
    }
    if (!ListUnit(this)) {
        if (g_serverMap) g_serverMap->RemoveUnit(this);
        return 0;
    }
    flags &= static_cast<uint8_t>(~kOffMap);
    ReportUnitToAll(this);
    ReportUnitChange(this, nullptr, kReportPosition);
    ReportUnitVisibility(this, 0, nullptr);
    return 1;
}

void Unit::LeaveMap() {
    // A second call does nothing, so the exit is not reported twice.
    if (IsOffMap()) return;
    if (g_serverMap) g_serverMap->RemoveUnit(this);
    flags |= kOffMap;
    // Only unlinks the unit. It lives on with its id, which ListUnit uses again when the unit
    // returns.
    if (g_unitList) g_unitList->Remove(this);
    ReportUnitVisibility(this, 1, nullptr);
    if (owner) ReportUnitVisibility(this, 0, owner);
}

// Cuts the ties to a map without touching that map, the unit list or the players, unlike LeaveMap.
// Carried items, their effects and the unit itself remain.
void Unit::ForgetMap() {
    flags |= kOffMap;
    if (position) position->map = nullptr;
    // What the unit carries was made on the old map and names it too; a save
    // would write the address of a map that is gone.
    const auto forget = [](Item* item) {
        if (!item) return;
        if (item->position) item->position->map = nullptr;
        EffectSetIterator it;
        for (Effect* e = it.First(&item->effects); e; e = it.Next())
            if (e->position) e->position->map = nullptr;
    };
    forget(weapon);
    forget(shield);
    if (IsHumanoid())
        for (Armor* armor : static_cast<Humanoid*>(this)->equipment) forget(armor);
    if (pack)
        for (Item* item : pack->Items()) forget(item);
    // These may name tokens of the old map, and the paths are made of its tiles.
    reservedLink = nullptr;
    actionTarget = nullptr;
    lastAttacker = nullptr;
    pathA.clear();
    pathB.clear();
    if (pathState) {
        // How the unit turns and where it may walk are its own; the rest was
        // a walk on the old map.
        UnitPathState* fresh = NewPathState();
        fresh->angle = fresh->desiredAngle = pathState->angle;
        fresh->turnRate = pathState->turnRate;
        fresh->passMask = pathState->passMask;
        fresh->sightRadius = pathState->sightRadius;
        delete pathState;
        pathState = fresh;
    }
    if (aiState) {
        // The one AI setting carried over; it has to be read before the state is deleted.
        const uint8_t autoSpell = aiState->preferredSpell;
        DeleteUnitAiState(aiState);
        aiState = new UnitAIState;
        aiState->preferredSpell = autoSpell;
    }
}

// Takes over the sack and deletes it, so the caller must not use the pointer after a return of 1.
int Unit::PickUpSack(Sack* sack) {
    if (!sack) return 0;
    // A unit without an owner has no purse; the money stays in the sack.
    if (sack->money > 0 && owner) owner->AddMoney(sack->money, 0);
    if (sack->items && sack->items->GetCount() > 0) {
        for (Item* item : sack->items->Items()) item->MarkChanged();
        if (!pack) pack = new ItemList;
        pack->MoveAllFrom(sack->items);
        // The list has been handed to the pack, so the sack must no longer name it when it is
        // deleted below.
        sack->items = nullptr;
        // The pack's weight has changed but the worn weight has not; a delta of 0 just works out
        // the load again.
        AddWeight(0);
    }
    // Has to come before the delete, as the report still needs the sack.
    ReportUnitPlace(sack);
    delete sack;
    ReportUnitChange(this, nullptr, kReportSackPickUp);
    return 1;
}

// Takes ownership of items whatever happens: the list goes into a sack or is deleted here, so the
// caller must let go of it either way.
void Unit::DropItems(ItemList* items, int32_t money, int flag) {
    if (!g_sackList || !position) {
        delete items;
        return;
    }
    // A false result means that the sack list did not take the items, so they are still this
    // method's to free.
    if (!g_sackList->DropSackReported(*position, items, money, flag)) delete items;
}
