// The save forms of the world classes, field by field in save order. What a
// class keeps of its links until the relink pass is in its header's save
// block.
#include <algorithm>
#include <string>

#include "platform/archive.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

using save::Field;
using save::Fields;

// One fixed mask over money and kills, so they are not plain in the file.
constexpr uint32_t kMoneyMask = 0x5A3C96E1u;

// Reads a signed count and refuses a negative one or one above the limit. The check comes before a
// caller sizes a vector or starts a loop by it, and save::Damaged throws, so a caller goes on with
// a count in range.
int32_t ReadCount32(CArchive& ar, const char* form, uint32_t limit) {
    int32_t n = 0;
    ar >> n;
    if (n < 0 || static_cast<uint32_t>(n) > limit)
        save::Damaged(ar, form, std::to_string(n) + " entries");
    return n;
}

// An owning field: see save::ReadOwned.
template <class T>
void Owned(CArchive& ar, T*& p, const CRuntimeClass* cls, const char* form) {
    // Storing passes the object to the archive as a CObject. Loading goes through ReadOwned, which
    // refuses an object that already has an owner but lets a null through, so a caller that cannot
    // take a null must test for it.
    if (ar.IsStoring())
        ar << static_cast<const CObject*>(p);
    else
        p = static_cast<T*>(save::ReadOwned(ar, cls, form));
}

void Text(CArchive& ar, std::string& s) {
    if (ar.IsStoring())
        ar.WriteString(s);
    else
        s = ar.ReadString();
}

// The storing half of a link by address. The loading half reads a uint32_t and looks it up in the
// relink table, at once or in a later pass, and an address of 0 stands for no object.
void Address(CArchive& ar, const void* object) { ar << SavedAddressOf(object); }

}  // namespace

// ---------------------------------------------------------------- Unit

void Unit::Serialize(CArchive& ar) {
    // Both directions run through the same calls, so their order is the file format: a field
    // moved, added or resized here makes existing saves unreadable.
    Token::Serialize(ar);
    // Puts the unit on the save's list, from which WriteRunningState later picks those with quest
    // flags, a reward mark or a kill tally.
    if (ar.IsStoring()) save::NoteWritten(this);
    effects.Serialize(ar);
    SerializeWordList(ar, pathA);
    SerializeWordList(ar, pathB);
    attack.Serialize(ar);
    defence.Serialize(ar);
    baseAttack.Serialize(ar);
    bonus.Serialize(ar);
    // The two state blocks have no presence byte, unlike the pack and the spellbook below, so an
    // object must exist in both directions to keep the stream in step.
    if (!pathState) pathState = new UnitPathState;
    pathState->Serialize(ar);
    if (!aiState) aiState = new UnitAIState;
    aiState->Serialize(ar);
    Fields(ar, size, moveClass, variant, flags, order, action, actionPhase, actionTargetX, actionTargetY, phaseCounter);
    Owned(ar, weapon, RUNTIME_CLASS(Weapon), "Unit");
    Owned(ar, shield, RUNTIME_CLASS(Shield), "Unit");
    Text(ar, name);
    Fields(ar, body, reaction, mind, spirit, speed, wornWeight, load, capacity, hitPoints, maxHitPoints,
           hitPointPeriod, mana, maxMana, manaPeriod);
    Fields(ar, hitPointFraction, manaFraction, scaledMaxMana, scanRange, attackRange, experience, attackPhaseLength,
           recoveryLength, ready, busyUntil, decayStage);
    // The word above the lore id: bit 0 the owner change, the bits above it
    // the campaign's key, so a loaded hero or companion is still known by it
    // (a save without a key reads 0 there).
    if (ar.IsStoring()) {
        // The key has the 15 bits above the owner bit, so one of 0x8000 or more is stored as 0.
        // Lore id 7 with the owner changed and key 3 gives 7 + 65536 * (1 | 6) = 458759. On load
        // the low 16 bits give 7, bit 16 gives 1 and the shift by 17 gives 3.
        const uint32_t key = scenarioKey < 0x8000 ? scenarioKey : 0u;
        ar << static_cast<int32_t>(loreId + 65536u * ((ownerChanged ? 1u : 0u) | key << 1));
    } else {
        uint32_t lore = 0;
        ar >> lore;
        loreId = static_cast<uint16_t>(lore & 0xFFFF);
        ownerChanged = (lore >> 16) & 1u;
        scenarioKey = static_cast<uint16_t>(lore >> 17);
    }
    Field(ar, activeSpells);
    if (ar.IsStoring()) {
        // Written as an object, not as an address, and ahead of the pack: an item that the pack
        // also holds is first met here, and the pack's entry then names the same object.
        ar << static_cast<const CObject*>(castItem);
        ar << static_cast<uint8_t>(pack ? 1 : 0);
        if (pack) pack->Serialize(ar);
        ar << static_cast<uint8_t>(spellbook ? 1 : 0);
        if (spellbook) spellbook->Serialize(ar);
        Address(ar, actionTarget);
        Address(ar, castSpell);
        Address(ar, reservedLink);
        Address(ar, lastAttacker);
        ar << killSkill;
    } else {
        // Kept out of the unit until its pack is read and it is known to be
        // the unit's: a half-read unit is freed by the read, and its release
        // looks at the cast item (and frees one of the other class).
        auto* cast = static_cast<Item*>(save::ReadUnowned(ar, RUNTIME_CLASS(Item)));
        // ReadUnowned leaves a newly made cast item in the pending set. If the pack names it too,
        // ReadOwned in ItemList::Serialize claims it from there instead of taking it for a
        // duplicate.
        uint8_t has = 0;
        ar >> has;
        if (has) {
            if (!pack) pack = new ItemList;
            pack->Serialize(ar);
        }
        // Must follow the pack, weapon and shield: what the unit holds is settled only then.
        castItem = AdoptedCastItem(ar, cast);
        ar >> has;
        if (has) {
            if (!spellbook) spellbook = new Spellbook;
            spellbook->Serialize(ar);
        }
        // The order is that of the Address calls above: action target, cast spell, reserved link,
        // last attacker. RelinkSavedLinks uses the same indexes 0 to 3.
        for (uint32_t& a : savedLinks) ar >> a;
        // The objects may not have been read yet, so the links stay null until the relink pass.
        actionTarget = nullptr;
        castSpell = nullptr;
        reservedLink = nullptr;
        lastAttacker = nullptr;
        ar >> killSkill;
        // A humanoid's row comes from another table, so it stays null here and Human::Serialize
        // sets it once this form is done.
        if (!IsHumanoid()) {
            save::CheckRow(ar, "Unit", CStaticData::Units, type);
            staticRow = g_staticData.GetRow(CStaticData::Units, type);
        } else {
            staticRow = nullptr;
        }
    }
}

// A cast item the unit does not hold is its own while the cast runs: a
// scroll, or a pack piece the item-spell request took out. A scroll is
// never also held.
Item* Unit::AdoptedCastItem(CArchive& ar, Item* cast) const {
    if (!cast) return nullptr;
    // An item the unit does not hold must still be pending. TakeOwned claims it for the unit and
    // throws if another owner has taken it already.
    if (!HoldsItem(cast))
        save::TakeOwned(ar, cast, "Unit");
    else if (cast->GetCodeClass() == ItemCode::kOther)
        save::Damaged(ar, "Unit", "its own cast item is also one it holds");
    return cast;
}

// Turns the saved addresses into pointers once the world has been read. ReadWorld relinks a token
// once, and that matters here: a second run could make another copy of the cast spell.
void Unit::RelinkSavedLinks() {
    actionTarget = save::RelinkAs<Token>(savedLinks[0], RUNTIME_CLASS(Token), "actionTarget");
    castSpell = save::RelinkSpell(savedLinks[1], "castSpell");
    // With a cast item of this class the unit gets a spell of its own, a copy of the one found,
    // and does not share the object that the relink table names.
    if (castSpell && castItem && castItem->GetCodeClass() == ItemCode::kOther) castSpell = new Spell(*castSpell);
    // The spell made for a cast from an item is in no archive: made again
    // from the item, the cast goes on and the item's end puts it back.
    if (!castSpell && savedLinks[1] && castItem && !HoldsItem(castItem)) castSpell = NewSpellOfCastItem(*castItem);
    reservedLink = save::RelinkAs<Token>(savedLinks[2], RUNTIME_CLASS(Token), "reservedLink");
    lastAttacker = save::RelinkAs<Unit>(savedLinks[3], RUNTIME_CLASS(Unit), "lastAttacker");
}

// ---------------------------------------------------------------- Humanoid

void Humanoid::Serialize(CArchive& ar) {
    Unit::Serialize(ar);
    for (int32_t& x : skillExperience) Field(ar, x);
    // Slot 0 is not in the file, so the count of stored slots is one less than the size of the
    // array. An empty slot is stored as a null.
    for (size_t slot = 1; slot < equipment.size(); ++slot) Owned(ar, equipment[slot], RUNTIME_CLASS(Armor), "Humanoid");
}

void Human::Serialize(CArchive& ar) {
    Humanoid::Serialize(ar);
    if (ar.IsStoring()) return;
    // Hero kinds share the one hero row; other humans use their type's.
    const int rowIndex = subtype >= kMaleFighter ? 5 : type;
    // CheckRow refuses row 0 as well as one past the end, so it must run before the row is
    // fetched.
    save::CheckRow(ar, "Human", CStaticData::Humans, rowIndex);
    staticRow = g_staticData.GetRow(CStaticData::Humans, rowIndex);
}

// ---------------------------------------------------------------- items

void Item::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    effects.Serialize(ar);
    Fields(ar, identity, count, kind, shape, material, magicCapacity, weight, spare);
    // A type beyond the table gives a null row and no error. Weapon, Shield and Armor run this
    // form first with types that index their own tables, then check the type there and replace the
    // row.
    if (ar.IsLoading())
        row = type < g_staticData.GetRowCount(CStaticData::MagicItems)
                  ? g_staticData.GetRow(CStaticData::MagicItems, type)
                  : nullptr;
}

void Weapon::Serialize(CArchive& ar) {
    Item::Serialize(ar);
    weaponAttack.Serialize(ar);
    params.Serialize(ar);
    Field(ar, range);
    // The spell's own form enters its address in the relink table, which lets a unit's saved cast
    // spell find it later.
    Owned(ar, spell, RUNTIME_CLASS(Spell), "Weapon");
    if (ar.IsStoring()) return;
    save::CheckRow(ar, "Weapon", CStaticData::Weapons, type);
    row = g_staticData.GetRow(CStaticData::Weapons, type);
}

void Shield::Serialize(CArchive& ar) {
    Item::Serialize(ar);
    params.Serialize(ar);
    if (ar.IsStoring()) return;
    save::CheckRow(ar, "Shield", CStaticData::Shields, type);
    row = g_staticData.GetRow(CStaticData::Shields, type);
}

void Armor::Serialize(CArchive& ar) {
    Item::Serialize(ar);
    params.Serialize(ar);
    Field(ar, part);
    if (ar.IsStoring()) return;
    save::CheckRow(ar, "Armor", CStaticData::Armors, type);
    row = g_staticData.GetRow(CStaticData::Armors, type);
}

void ItemList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(items_.size());
        for (Item* item : items_) ar << static_cast<const CObject*>(item);
        ar << insertIndex << totalWeight;
        return;
    }
    const int32_t n = ReadCount32(ar, "ItemList", CArchive::kMaxCount);
    // The old items go only after the count has passed its check, so a bad count leaves the list
    // as it was.
    DeleteAll();
    for (int32_t i = 0; i < n; ++i) {
        auto* item = static_cast<Item*>(save::ReadOwned(ar, RUNTIME_CLASS(Item), "ItemList"));
        // A null entry is damage, as the list holds real items only. Items already read are in the
        // list by then and are freed with it.
        if (!item) save::Damaged(ar, "ItemList", "entry " + std::to_string(i) + " null");
        items_.push_back(item);
    }
    // The total weight is taken from the file and not summed again from the items.
    ar >> insertIndex >> totalWeight;
}

void Sack::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    Field(ar, money);
    if (!items) items = new ItemList;
    items->Serialize(ar);
}

// ---------------------------------------------------------------- spells

void Spell::Serialize(CArchive& ar) {
    // Marked before its fields are read, so that ReadOwned sees a number above the one it noted
    // and takes the spell as made by this read. A spell named a second time keeps its old, lower
    // number and is refused.
    if (ar.IsLoading()) save::MarkRead(this);
    Fields(ar, spellId, level, isFriendly, manaCost);
    if (ar.IsStoring()) {
        // The spell stores its own address, under which other forms name it. The load enters the
        // new object under that number.
        Address(ar, this);
        return;
    }
    uint32_t own = 0;
    ar >> own;
    if (own) save::RelinkEnter(own, this);
    save::CheckRow(ar, "Spell", CStaticData::Spells, spellId);
    row = g_staticData.GetRow(CStaticData::Spells, spellId);
}

void Spellbook::Serialize(CArchive& ar) {
    if (ar.IsLoading()) save::MarkRead(this);
    if (ar.IsStoring()) {
        // The count includes slot 0, which is not written: a book of size 4 stores the count 4 and
        // three spells, and the load reads slots 1 to 3.
        ar << selected << static_cast<int32_t>(spells.size());
        for (size_t i = 1; i < spells.size(); ++i) ar << static_cast<const CObject*>(spells[i]);
        return;
    }
    ar >> selected;
    const int32_t n = ReadCount32(ar, "Spellbook", kMaxSpellId + 1);
    for (Spell* s : spells) delete s;
    // Follows the deletes directly, so no freed pointer is left in the book if a later read
    // throws. A count of 0 still gives one null slot.
    spells.assign(static_cast<size_t>(std::max(n, 1)), nullptr);
    for (int32_t i = 1; i < n; ++i) {
        auto* s = static_cast<Spell*>(save::ReadOwned(ar, RUNTIME_CLASS(Spell), "Spellbook"));
        spells[static_cast<size_t>(i)] = s;
    }
}

// ---------------------------------------------------------------- carriers

void SpellEffect::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    Fields(ar, finished, isAttack);
    if (ar.IsStoring()) {
        // The caster is not part of this form. The pair of carrier and caster is noted here,
        // WriteRunningLinks stores it by address, and ReadRunningLinks sets it on load.
        save::NoteSource(this, source);
        save::NoteWritten(this);
    }
}

void PointEffect::Serialize(CArchive& ar) {
    SpellEffect::Serialize(ar);
    Owned(ar, effect, RUNTIME_CLASS(Effect), "PointEffect");
    if (ar.IsStoring()) {
        Address(ar, target);
        return;
    }
    uint32_t saved = 0;
    ar >> saved;
    // Looked up during the read and not in the relink pass, so it finds what has been entered by
    // then. SaveWorld writes players, dead bodies and buildings ahead of the effects.
    target = save::RelinkAs<Token>(saved, RUNTIME_CLASS(Token), "target");
}

void AreaEffect::Serialize(CArchive& ar) {
    SpellEffect::Serialize(ar);
    Fields(ar, placed, radius, direction, wave, lifetime);
    Owned(ar, effect, RUNTIME_CLASS(Effect), "AreaEffect");
}

void SpellTransport::Serialize(CArchive& ar) {
    SpellEffect::Serialize(ar);
    // The first payload may be any kind of carrier, the second must be an area effect. Both belong
    // to the transport, and their forms are read in full within this one.
    Owned(ar, payload, RUNTIME_CLASS(SpellEffect), "SpellTransport");
    Owned(ar, payload2, RUNTIME_CLASS(AreaEffect), "SpellTransport");
    Field(ar, countdown);
}

// ---------------------------------------------------------------- buildings

void Outpost::Serialize(CArchive& ar) {
    Building::Serialize(ar);
    // The garrison names world units by address; the templates are owned.
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(garrison.GetCount());
        TokenIterator it;
        for (Token* t = it.First(garrison); t; t = it.Next()) Address(ar, t);
    } else {
        const int32_t n = ReadCount32(ar, "Outpost", 0xFFFF);
        // Only the addresses are kept for now, since parked units are read with the running state,
        // well after the buildings. Relink turns them into units.
        savedGarrison.assign(static_cast<size_t>(n), 0);
        for (uint32_t& a : savedGarrison) ar >> a;
        garrison.RemoveAll();
    }
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(templates.GetCount());
        TokenIterator it;
        for (Token* t = it.First(templates); t; t = it.Next()) ar << static_cast<const CObject*>(t);
    } else {
        templates.DeleteAll();
        const int32_t n = ReadCount32(ar, "Outpost", CArchive::kMaxCount);
        for (int32_t i = 0; i < n; ++i) {
            auto* u = static_cast<Unit*>(save::ReadOwned(ar, RUNTIME_CLASS(Unit), "Outpost"));
            if (!u) save::Damaged(ar, "Outpost", "template " + std::to_string(i) + " null");
            templates.Add(u);
        }
    }
    // RestoreGroupMarks finds the owner's group by groupId and sets its two quest marks from the
    // last two switches.
    Fields(ar, groupId, period, countdown, instant, garrisonDown, groupFlag4, groupFlag8);
}

void Outpost::Relink() {
    Building::Relink();
    for (uint32_t a : savedGarrison)
        if (Unit* u = save::RelinkAs<Unit>(a, RUNTIME_CLASS(Unit), "garrison")) garrison.Add(u);
    // Emptied so that a second Relink does not add the garrison twice. An address that finds no
    // unit is passed over.
    savedGarrison.clear();
    // No list of the world reaches the parked units.
    TokenIterator it;
    for (Token* t = it.First(parked); t; t = it.Next()) t->Relink();
}

// ---------------------------------------------------------------- players

void Player::Serialize(CArchive& ar) {
    if (ar.IsLoading()) save::MarkRead(this);
    Text(ar, name);
    Fields(ar, id, mapNumber, heroId[0], heroId[1], side, isComputer, scanMask);
    if (ar.IsLoading()) visionMask = scanMask;
    // The colour is not stored: a map's player takes its side's, as when the
    // map was loaded; a network player gets his again when he joins.
    if (ar.IsLoading() && colour == 0) colour = side;
    if (ar.IsStoring()) {
        // The same XOR hides and restores the value. Money of 100 (0x64) is stored as 0x5A3C9685,
        // and the mask applied again gives 100. The unsigned cast carries a negative sum through
        // unchanged.
        ar << (static_cast<uint32_t>(money) ^ kMoneyMask);
    } else {
        uint32_t m = 0;
        ar >> m;
        money = static_cast<int32_t>(m ^ kMoneyMask);
    }
    Fields(ar, missionState, inMission);
    if (ar.IsStoring()) {
        ar << (static_cast<uint32_t>(kills) ^ kMoneyMask);
    } else {
        uint32_t k = 0;
        ar >> k;
        kills = static_cast<int32_t>(k ^ kMoneyMask);
    }
    Field(ar, removeAtTurn);
    if (ar.IsStoring()) {
        // Capped to fit 16 bits: 40000 deaths are stored as 32767, where a plain cast would come
        // back as -25536.
        ar << static_cast<int16_t>(std::min(deaths, 32767)) << static_cast<int16_t>(std::min(heroKills, 32767));
    } else {
        int16_t d = 0, h = 0;
        ar >> d >> h;
        deaths = d;
        heroKills = h;
    }
    Field(ar, manaPercent);
    if (ar.IsStoring()) {
        Address(ar, hero);
        Address(ar, this);
    } else {
        uint32_t own = 0;
        ar >> savedHero >> own;
        hero = nullptr;
        // Must come before the groups are read: each group looks up its owner by address during
        // its own read, and that may be this player.
        if (own) save::RelinkEnter(own, this);
    }
    save::Raw(ar, knowledge.data(), static_cast<uint32_t>(knowledge.size()));
    groups->Serialize(ar);
    groupSettings->Serialize(ar);
    if (ar.IsStoring()) return;
    // The hero may be a unit of the groups just read. If he is not found, the saved address stays
    // and ReadWorld tries again after the dead bodies.
    RelinkHero();
    // The player's unit list is not in the file. It is rebuilt from the groups, in their order,
    // and each unit gets this player as its owner.
    units->RemoveAll();
    for (UnitGroup* g : groups->Groups()) {
        TokenIterator it;
        for (Token* t = it.First(g->units); t; t = it.Next()) {
            units->Add(t);
            t->owner = this;
        }
    }
}

void Player::RelinkHero() {
    if (!hero && savedHero) hero = save::RelinkAs<Unit>(savedHero, RUNTIME_CLASS(Unit), "hero");
    // The address is dropped only once the hero is found, so the call can be repeated until then
    // and does nothing afterwards.
    if (hero) savedHero = 0;
}

void PlayerList::Serialize(CArchive& ar) {
    Field(ar, nextId);
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(players_.size());
        for (Player* p : players_) ar << static_cast<const CObject*>(p);
        return;
    }
    const int32_t n = ReadCount32(ar, "PlayerList", kMaxId);
    for (int32_t i = 0; i < n; ++i) {
        auto* p = static_cast<Player*>(save::ReadOwned(ar, RUNTIME_CLASS(Player), "PlayerList"));
        if (!p) save::Damaged(ar, "PlayerList", "player " + std::to_string(i) + " null");
        // Players are added to what the list already holds, so a load needs an empty list, such as
        // the new one ReadWorld makes.
        players_.push_back(p);
    }
}

// ---------------------------------------------------------------- groups

void UnitGroup::Serialize(CArchive& ar) {
    SerializeWordList(ar, auxList);
    order->Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(units.GetCount());
        TokenIterator it;
        // Players come first in the world save, so a grouped unit is usually written in full here,
        // and later lists such as the dead bodies or the units in play name the same object.
        for (Token* t = it.First(units); t; t = it.Next()) ar << static_cast<const CObject*>(t);
        ar << number;
        Address(ar, linkedObject);
        Address(ar, owner);
        return;
    }
    const int32_t n = ReadCount32(ar, "UnitGroup", CArchive::kMaxCount);
    units.RemoveAll();
    for (int32_t i = 0; i < n; ++i) {
        auto* u = static_cast<Unit*>(save::ReadOwned(ar, RUNTIME_CLASS(Unit), "UnitGroup"));
        if (!u) save::Damaged(ar, "UnitGroup", "unit " + std::to_string(i) + " null");
        AddUnit(u);
    }
    uint32_t linked = 0, ownerAddress = 0;
    // These three values follow the units in the file and must be read in the order written:
    // number, linked object, owner.
    ar >> number >> linked >> ownerAddress;
    linkedObject = save::RelinkAs<Token>(linked, RUNTIME_CLASS(Token), "linkedObject");
    owner = save::RelinkPlayer(ownerAddress, "owner");
}

void UnitGroupList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(groups_.size());
        // Groups are written in place and not as archive objects, so an entry cannot be null or
        // name a group read before. The load makes each one itself.
        for (UnitGroup* g : groups_) g->Serialize(ar);
        return;
    }
    const int32_t n = ReadCount32(ar, "UnitGroupList", CArchive::kMaxCount);
    DeleteAll();
    for (int32_t i = 0; i < n; ++i) {
        auto* g = new UnitGroup;
        groups_.push_back(g);  // listed first, so a throw frees it with the list
        g->Serialize(ar);
    }
}
