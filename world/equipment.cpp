/*
 * Builds armour, shields and weapons from a name or from shape, material and row numbers, prices
 * them, and moves their numbers onto and off a unit. A piece's stats are its table row's columns
 * multiplied by the factors of its shape and material, so the row has to be set before stats and
 * price are worked out. Wear takes off whatever holds the slot, adds the new piece's numbers to
 * the unit and hands the old piece back, while TakeOff subtracts the same numbers. The two must
 * stay mirror images, or a swap would leave a remainder in the unit's totals. A shield and a
 * two-handed weapon push each other into the pack.
 */
#include "world/equipment.h"

#include <cmath>
#include <string>

#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/item_list.h"
#include "world/spellbook.h"
#include "world/unit.h"

IMPLEMENT_RUNTIME_CLASS(Armor, Item, 1)
IMPLEMENT_RUNTIME_CLASS(Shield, Item, 1)
IMPLEMENT_RUNTIME_CLASS(Weapon, Item, 1)

namespace {

using T = CStaticData;

// Columns of the equipment rows.
enum : size_t {
    // One column layout serves the armour, shield and weapon tables. The part is read for armour,
    // while class, damage, to-hit, range, phase lengths and hands are read for weapons.
    kColPrice = 2,
    kColWeight = 3,
    kColPart = 4,
    kColClass = 5,
    kColDamageMin = 6,
    kColDamageMax = 7,
    kColToHit = 8,
    kColDefence = 9,
    kColAbsorption = 10,
    kColRange = 11,
    kColAttackPhase = 12,
    kColRecovery = 13,
    kColHands = 14,
};

// Factors of the Materials and Shapes rows.
enum : size_t {
    // The same index is used on a material row and a shape row, whose two factors are then
    // multiplied, so both tables must keep their columns in this order.
    kFactorPrice = 2,
    kFactorWeight = 3,
    kFactorDamage = 4,
    kFactorToHit = 5,
    kFactorDefence = 6,
    kFactorAbsorption = 7,
    kFactorCapacity = 8,
};

// Prices are summed as double and held to this limit before the cast, because converting a double
// too large for int32_t is undefined.
constexpr int32_t kPriceCap = 9999999;
// The two masks share bit 0x4000. They are ORed into changeMask, so changes already marked there
// stay marked.
constexpr uint32_t kMaskDefence = 0xC000;
constexpr uint32_t kMaskAttack = 0x34000;

// Gives null both when there is no row and when the row is not a MaterialLine, so callers need a
// single test.
const MaterialLine* MaterialRow(T::Table table, int index) {
    return dynamic_cast<const MaterialLine*>(g_staticData.GetRow(table, index));
}

// Shape and material come from names, codes and hero files; both must be
// rows of their tables before any factor is read.
bool HasFactors(const Item& item) {
    return MaterialRow(T::Shapes, item.shape) && MaterialRow(T::Materials, item.material);
}

std::string ShapeAndMaterial(const Item& item) {
    return "shape " + std::to_string(item.shape) + " material " + std::to_string(item.material);
}

// A missing row counts as a factor of 1.0. The InitStats paths have already refused such items
// through HasFactors, but PriceWithoutEffects makes no such check and relies on this.
double Factors(const Item& item, size_t factor) {
    const MaterialLine* m = MaterialRow(T::Materials, item.material);
    const MaterialLine* s = MaterialRow(T::Shapes, item.shape);
    return (m ? m->factors[factor] : 1.0) * (s ? s->factors[factor] : 1.0);
}

int32_t Rounded(double v) { return static_cast<int32_t>(v + 0.5); }
int32_t Cut(double v) { return static_cast<int32_t>(v); }
// Clamps instead of wrapping: 300 becomes 255 and -4 becomes 0.
uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// An item without a row reads 0 in any column, so a discarded or default-built item yields zeros
// instead of reading through null.
int32_t Column(const Item& item, size_t column) { return item.row ? item.row->Column(column) : 0; }

// Defence, absorption, capacity and weight, shared by armour and shields.
void InitDefenceStats(Item& item, ParamBlock& params) {
    // Absorption is cut but defence is rounded. With both columns at 5 and a combined factor of
    // 1.5, each product is 7.5, giving absorption 7 and defence 8.
    params.absorption = static_cast<int16_t>(Cut(Column(item, kColAbsorption) * Factors(item, kFactorAbsorption)));
    params.defence = static_cast<int16_t>(Rounded(Column(item, kColDefence) * Factors(item, kFactorDefence)));
    // Capacity has no column in the equipment row; it is purely the material factor times the
    // shape factor.
    item.magicCapacity = static_cast<int16_t>(Cut(Factors(item, kFactorCapacity)));
    item.weight = static_cast<int16_t>(Rounded(Column(item, kColWeight) * Factors(item, kFactorWeight)));
}

// Stores the price in item.value as well as returning it. castSpellHasPrice is true for weapons:
// their castspell effects add their own value directly, where armour and shields put them through
// the cost curve like other effects.
int32_t EquipmentPrice(Item& item, bool castSpellHasPrice) {
    double price = PriceWithoutEffects(item);
    int64_t costSum = 0;
    EffectSetIterator it;
    // A fixed price effect ends the loop at once, so it wins wherever it stands in the set and
    // whatever has been summed before it.
    for (Effect* e = it.First(&item.effects); e; e = it.Next()) {
        if (e->code == kEffectPrice) {
            // A fixed price is taken as it is, above the cap too.
            item.value = e->amount;
            return item.value;
        }
        if (castSpellHasPrice && e->code == kEffectCastSpell)
            price += e->ComputeValue();
        else
            costSum += e->Cost();
    }
    // Costs are summed first and priced together, and since the curve is steeper than linear, two
    // effects on one item cost more than the same two priced apart.
    const double s = static_cast<double>(costSum);
    // A sum of 70 gives 70 x (1.5 + 1) x 50 = 8750. A sum of -70 gives about -5833, which lowers
    // the price.
    price += std::trunc(s * (std::pow(1.5, s / 70.0) + 1.0) * 50.0);
    // Curses can drive the sum below zero; nobody is paid to take an item.
    item.value = price > kPriceCap - 1 ? kPriceCap : price < 0 ? 0 : static_cast<int32_t>(price);
    return item.value;
}

// Finds the name's shape and material and leaves the rest in base; the
// modifier text between the braces goes to modifiers.
void SplitEquipmentName(Item& item, const std::string& name, std::string& base, std::string& modifiers) {
    // The two strings swap roles: base loses its shape word into rest, then rest loses its
    // material word back into base. The material search therefore sees a name without the shape.
    SplitItemModifiers(name, base, modifiers);
    std::string rest;
    item.shape = static_cast<uint8_t>(g_staticData.FindShapeInName(base, rest));
    item.material = static_cast<uint8_t>(g_staticData.FindMaterialInName(rest, base));
}

// Creates the pack on first use. A null item is ignored, so the result of TakeOffItem can be
// passed straight in.
void IntoPack(Unit* unit, Item* item) {
    if (!item) return;
    if (!unit->pack) unit->pack = new ItemList;
    unit->pack->Add(item);
}

// Changes both the stored bonus and the current defence, since armour and shields do not call
// RecalcStats on the unit. SubtractBlock must undo both.
void AddBlock(Unit* unit, const ParamBlock& params) {
    unit->bonus.defenceBonus.Add(params);
    unit->defence.Add(params);
}

void SubtractBlock(Unit* unit, const ParamBlock& params) {
    unit->bonus.defenceBonus.Subtract(params);
    unit->defence.Subtract(params);
}

// Null for a null unit, for one that is not humanoid, and for one that is no ArmorWearer; Armor's
// Wear and TakeOff then do nothing to the unit.
ArmorWearer* AsWearer(Unit* unit) { return unit && unit->IsHumanoid() ? dynamic_cast<ArmorWearer*>(unit) : nullptr; }

}  // namespace

// ------------------------------------------------------------------ Armor

Armor::Armor() = default;

Armor::Armor(int shape_, int material_, int rowIndex) {
    shape = static_cast<uint8_t>(shape_);
    material = static_cast<uint8_t>(material_);
    type = static_cast<uint16_t>(rowIndex);
    InitStats();
}

Armor::Armor(const std::string& name) {
    std::string base, modifiers;
    SplitEquipmentName(*this, name, base, modifiers);
    MaterialAdjective(material, base);
    const int r = g_staticData.FindRowByName(T::Armors, base);
    // Row 0 counts as no match, so it cannot be reached by name. Returning here skips InitStats,
    // and the object exists without a row, stats or identity.
    if (r == 0 || material >= 16) {
        ServerLogString("Invalid armor '" + name + "' created - discarded.");
        return;
    }
    type = static_cast<uint16_t>(r);
    InitStats();
    // A row is the sign that InitStats accepted the piece; a discarded one gets no effects.
    if (row && !modifiers.empty()) AddEffectsFromText(modifiers);
}

Armor::Armor(const Armor& other) : Item(other), part(other.part), params(other.params) {}

Armor::~Armor() = default;

void Armor::InitStats() {
    // Cleared first so that each early return below leaves part 0, which Wear refuses.
    part = 0;
    // The row index may come from a hero file.
    if (type >= g_staticData.GetRowCount(T::Armors)) {
        ServerLogString("Invalid armor row " + std::to_string(type) + " created - discarded.");
        return;
    }
    if (!HasFactors(*this)) {
        ServerLogString("Invalid armor " + ShapeAndMaterial(*this) + " created - discarded.");
        return;
    }
    row = g_staticData.GetRow(T::Armors, type);
    // The part is the class nibble of the item code, where 1 and 2 are
    // weapons and shields: such armour would come back as something else.
    const int32_t bodyPart = row->Column(kColPart);
    if (bodyPart < ItemCode::kFirstArmor || bodyPart > kMaxPart) {
        ServerLogString("Invalid armor part " + std::to_string(bodyPart) + " created - discarded.");
        // The row had to be set to read the part. Clearing it again makes columns read 0 and stops
        // the name constructor from adding effects.
        row = nullptr;
        return;
    }
    part = static_cast<uint8_t>(bodyPart);
    kind = kArmor;
    InitDefenceStats(*this, params);
    ComputePrice();
    identity = MakePackedId(part, shape, material, type);
}

int32_t Armor::ComputePrice() { return EquipmentPrice(*this, false); }

// Returns what the caller is left holding: this piece when it is refused, otherwise the piece that
// was in the slot, or null when the slot was empty.
Item* Armor::Wear(Unit* unit) {
    if (part == 0) {
        ServerLogString("Illegal armor");
        return this;
    }
    ArmorWearer* wearer = AsWearer(unit);
    Armor** slot = wearer ? wearer->ArmorSlot(part) : nullptr;
    if (!slot) return this;
    Armor* previous = *slot;
    // Must run before the slot is overwritten, because TakeOff does nothing for a piece its slot
    // no longer points to.
    if (previous) previous->TakeOff(unit);
    *slot = this;
    AddBlock(unit, params);
    unit->AddWeight(weight);
    unit->changeMask |= kMaskDefence;
    WearEffects(unit);
    return previous;
}

Item* Armor::TakeOff(Unit* unit) {
    ArmorWearer* wearer = AsWearer(unit);
    Armor** slot = wearer ? wearer->ArmorSlot(part) : nullptr;
    // Undoing a piece that is not worn would take its numbers off twice.
    if (!slot || *slot != this) return this;
    unit->AddWeight(-weight);
    SubtractBlock(unit, params);
    *slot = nullptr;
    unit->changeMask |= kMaskDefence;
    TakeOffEffects(unit);
    return this;
}

// Splits one piece off a stack: a count of 5 becomes 4 here and 1 in the new object, which the
// caller receives. A count below 2 gives null and changes nothing.
Item* Armor::SplitOne() {
    if (count < 2) return nullptr;
    --count;
    auto* piece = new Armor(*this);
    piece->count = 1;
    return piece;
}

// ----------------------------------------------------------------- Shield

Shield::Shield() = default;

Shield::Shield(int shape_, int material_, int rowIndex) {
    shape = static_cast<uint8_t>(shape_);
    material = static_cast<uint8_t>(material_);
    type = static_cast<uint16_t>(rowIndex);
    InitStats();
}

Shield::Shield(const std::string& name) {
    std::string base, modifiers;
    SplitEquipmentName(*this, name, base, modifiers);
    MaterialAdjective(material, base);
    const size_t cut = base.find(" Shield");
    // Cuts from the word to the end, so "Tower Shield" is looked up as "Tower". A match at
    // position 0 is left alone, as cutting there would leave an empty name.
    if (cut != std::string::npos && cut > 0) base.erase(cut);
    const int r = g_staticData.FindRowByName(T::Shields, base);
    if (r == 0 || material >= 16) {
        ServerLogString("Invalid shield <" + name + "> created - discarded.");
        return;
    }
    type = static_cast<uint16_t>(r);
    InitStats();
    if (row && !modifiers.empty()) AddEffectsFromText(modifiers);
}

Shield::Shield(const Shield& other) : Item(other), params(other.params) {}

Shield::~Shield() = default;

void Shield::InitStats() {
    if (type >= g_staticData.GetRowCount(T::Shields)) {
        ServerLogString("Invalid shield row " + std::to_string(type) + " created - discarded.");
        return;
    }
    if (!HasFactors(*this)) {
        ServerLogString("Invalid shield " + ShapeAndMaterial(*this) + " created - discarded.");
        return;
    }
    row = g_staticData.GetRow(T::Shields, type);
    // Shields share the armour kind; the class code packed into the identity is what tells them
    // apart.
    kind = kArmor;
    InitDefenceStats(*this, params);
    ComputePrice();
    identity = MakePackedId(ItemCode::kShield, shape, material, type);
}

int32_t Shield::ComputePrice() { return EquipmentPrice(*this, false); }

Item* Shield::Wear(Unit* unit) {
    // InitStats accepts row 0, so the check that keeps such a shield off a unit is here.
    if (type == 0) {
        ServerLogString("Invalid shield");
        return this;
    }
    if (!unit) return this;
    Shield* previous = unit->shield;
    if (previous) previous->TakeOff(unit);
    // The return value can carry one item and is kept for the old shield, so a two-handed weapon
    // goes to the pack instead.
    if (unit->weapon && unit->weapon->IsTwoHanded()) IntoPack(unit, unit->TakeOffItem(unit->weapon));
    unit->shield = this;
    AddBlock(unit, params);
    unit->AddWeight(weight);
    WearEffects(unit);
    unit->changeMask |= kMaskDefence;
    return previous;
}

Item* Shield::TakeOff(Unit* unit) {
    // Guards against subtracting the numbers of a shield this unit is not wearing.
    if (!unit || unit->shield != this) return this;
    unit->AddWeight(-weight);
    SubtractBlock(unit, params);
    TakeOffEffects(unit);
    unit->changeMask |= kMaskDefence;
    unit->shield = nullptr;
    return this;
}

Item* Shield::SplitOne() {
    if (count < 2) return nullptr;
    --count;
    auto* piece = new Shield(*this);
    piece->count = 1;
    return piece;
}

// ----------------------------------------------------------------- Weapon

Weapon::Weapon() { identity = MakePackedId(ItemCode::kWeapon, shape, material, type); }

Weapon::Weapon(int shape_, int material_, int rowIndex) {
    shape = static_cast<uint8_t>(shape_);
    material = static_cast<uint8_t>(material_);
    type = static_cast<uint16_t>(rowIndex);
    InitFromRow();
}

Weapon::Weapon(const std::string& name) {
    std::string base, modifiers;
    SplitEquipmentName(*this, name, base, modifiers);
    const int r = g_staticData.FindRowByName(T::Weapons, base);
    if (r == 0) {
        ServerLogString("Invalid weapon " + name + " - no such ID");
        return;
    }
    type = static_cast<uint16_t>(r);
    InitFromRow();
    if (row && !modifiers.empty()) AddEffectsFromText(modifiers);
}

Weapon::Weapon(const Weapon& other)
    : Item(other),
      range(other.range),
      weaponAttack(other.weaponAttack),
      params(other.params),
      elementBefore(other.elementBefore) {
    // Each weapon deletes its own spell, so the copy needs a separate object; sharing the pointer
    // would free it twice. What carries over is the spell id.
    if (other.spell) spell = new Spell(other.spell->spellId);
}

Weapon::~Weapon() { delete spell; }

void Weapon::InitFromRow() {
    // Range and spell are reset before the checks, so a rejected weapon still has a range of 1 and
    // no stale spell.
    range = 1;
    delete spell;
    spell = nullptr;
    if (material > 15 || type >= g_staticData.GetRowCount(T::Weapons)) {
        ServerLogString("Invalid weapon " + std::to_string(material) + " " + std::to_string(type) + " - no such ID");
        return;
    }
    if (!HasFactors(*this)) {
        ServerLogString("Invalid weapon shape " + std::to_string(shape) + " - no such ID");
        return;
    }
    row = g_staticData.GetRow(T::Weapons, type);
    kind = kWeapon;
    // InitStats reads its columns through row, so it has to follow the assignment above.
    InitStats();
    ComputePrice();
    identity = MakePackedId(ItemCode::kWeapon, shape, material, type);
}

void Weapon::InitStats() {
    const double damage = Factors(*this, kFactorDamage);
    weaponAttack.damageMin = ToByte(Rounded(Column(*this, kColDamageMin) * damage));
    // Stored as the distance from the minimum, not as the maximum. Columns 3 and 10 with a factor
    // of 1.5 give a minimum of 5 (4.5 rounded) and a range of 15 - 5 = 10. Using the rounded
    // minimum keeps the top at 15.
    weaponAttack.damageRange = ToByte(Rounded(Column(*this, kColDamageMax) * damage - weaponAttack.damageMin));
    weaponAttack.toHit = static_cast<int16_t>(Rounded(Column(*this, kColToHit) * Factors(*this, kFactorToHit)));
    params.defence = static_cast<int16_t>(Rounded(Column(*this, kColDefence) * Factors(*this, kFactorDefence)));
    magicCapacity = static_cast<int16_t>(Cut(Factors(*this, kFactorCapacity)));
    weight = static_cast<int16_t>(Rounded(Column(*this, kColWeight) * Factors(*this, kFactorWeight)));
    // A range below one would leave the wearer unable to reach anything.
    const int32_t r = Column(*this, kColRange);
    range = r < 1 ? 1 : ToByte(r);
}

int Weapon::WeaponClass() const { return Column(*this, kColClass); }

// Without a row the column reads 0, so such a weapon counts as one-handed.
bool Weapon::IsTwoHanded() const { return Column(*this, kColHands) == 2; }

int32_t Weapon::ComputePrice() { return EquipmentPrice(*this, true); }

void Weapon::SetSpell(int spellId) {
    // The old spell goes before the id is checked, so an invalid id leaves the weapon with none.
    delete spell;
    spell = nullptr;
    // The id comes from an effect text or a saved amount.
    if (!IsValidSpellId(spellId)) {
        ServerLogString("Invalid weapon spell " + std::to_string(spellId) + " - no such ID");
        return;
    }
    spell = new Spell(spellId);
}

void Weapon::SetSpellByName(const std::string& name) {
    // The row number found in the Spells table is used directly as the spell id.
    const int id = g_staticData.FindRowByName(T::Spells, name);
    SetSpell(id);
}

void Weapon::RefreshSpell() {
    // Without a castspell effect the present spell is left as it is.
    if (const Effect* cast = FindCastSpellEffect()) SetSpell(cast->GetSpellId());
}

Item* Weapon::Wear(Unit* unit) {
    if (!unit) return this;
    // TakeOff deletes the spell, so a weapon put on again needs it rebuilt from its castspell
    // effect.
    RefreshSpell();
    Weapon* previous = unit->weapon;
    if (previous) previous->TakeOff(unit);
    // The counterpart of the check in Shield::Wear; the old weapon is returned to the caller, so
    // the shield goes to the pack.
    if (IsTwoHanded() && unit->shield) IntoPack(unit, unit->TakeOffItem(unit->shield));
    unit->weapon = this;

    // Everything is added here and subtracted in TakeOff, so a swap leaves
    // what other items and effects gave the wearer as it was.
    ParamTotals& bonus = unit->bonus.attackBonus;
    const int c = WeaponClass();
    // Read after the previous weapon is off, so it holds the element from beneath both. When a
    // fire weapon over element 0 is swapped for a water one, this saves 0, not 1.
    elementBefore = bonus.magicElement;
    if (c < kFirstMagicClass) {
        // Byte sums wrap on purpose of symmetry: 250 + 10 gives 4, and TakeOff's 4 - 10 gives 250
        // again. Clamping here would make that subtraction wrong.
        bonus.damageMin = static_cast<uint8_t>(bonus.damageMin + weaponAttack.damageMin);
        bonus.damageRange = static_cast<uint8_t>(bonus.damageRange + weaponAttack.damageRange);
        unit->bonus.defenceBonus.defence = static_cast<int16_t>(unit->bonus.defenceBonus.defence + params.defence);
        bonus.magicMin = static_cast<uint8_t>(bonus.magicMin + weaponAttack.magicMin);
        bonus.magicRange = static_cast<uint8_t>(bonus.magicRange + weaponAttack.magicRange);
        if (weaponAttack.magicElement) bonus.magicElement = weaponAttack.magicElement;
        // The combat tables hold damage types 0-5 only.
        unit->attack.damageType = static_cast<uint8_t>(c >= 1 && c <= 5 ? c : 0);
    } else {
        // Fire and water weapons deal their row damage as magic damage of element 1 or 2. Other
        // classes from kFirstMagicClass up add no damage here, though to-hit below still counts.
        if (c == kFireClass || c == kWaterClass) {
            bonus.magicMin = static_cast<uint8_t>(bonus.magicMin + weaponAttack.damageMin);
            bonus.magicRange = static_cast<uint8_t>(bonus.magicRange + weaponAttack.damageRange);
            bonus.magicElement = c == kFireClass ? 1 : 2;
        }
        unit->attack.damageType = 0;
    }
    bonus.toHit = static_cast<int16_t>(bonus.toHit + weaponAttack.toHit);
    unit->RecalcStats();
    if (unit->IsHumanoid()) {
        const int32_t attackPhase = Column(*this, kColAttackPhase);
        const int32_t recovery = Column(*this, kColRecovery);
        // A column of -1 means the weapon leaves that length alone.
        if (attackPhase != -1) unit->attackPhaseLength = static_cast<uint8_t>(attackPhase);
        if (recovery != -1) unit->recoveryLength = static_cast<uint8_t>(recovery);
    }
    // The weapon's range counts from 1, so a range of 6 adds 5: a unit at 1 reaches 6, and
    // TakeOff's 6 + 1 - 6 brings it back to 1.
    unit->attackRange = static_cast<uint8_t>(unit->attackRange + range - 1);
    unit->AddWeight(weight);
    unit->changeMask |= kMaskAttack;
    WearEffects(unit);
    return previous;
}

Item* Weapon::TakeOff(Unit* unit) {
    if (!unit || unit->weapon != this) return this;
    // Effects went on last in Wear, so they come off first, while the weapon's own numbers are
    // still in place.
    TakeOffEffects(unit);
    ParamTotals& bonus = unit->bonus.attackBonus;
    const int c = WeaponClass();
    bool setElement = false;
    if (c < kFirstMagicClass) {
        bonus.damageMin = static_cast<uint8_t>(bonus.damageMin - weaponAttack.damageMin);
        bonus.damageRange = static_cast<uint8_t>(bonus.damageRange - weaponAttack.damageRange);
        unit->bonus.defenceBonus.defence = static_cast<int16_t>(unit->bonus.defenceBonus.defence - params.defence);
        bonus.magicMin = static_cast<uint8_t>(bonus.magicMin - weaponAttack.magicMin);
        bonus.magicRange = static_cast<uint8_t>(bonus.magicRange - weaponAttack.magicRange);
        // The element is put back when this weapon had set it; otherwise the current one came from
        // elsewhere and must stay.
        setElement = weaponAttack.magicElement != 0;
    } else if (c == kFireClass || c == kWaterClass) {
        bonus.magicMin = static_cast<uint8_t>(bonus.magicMin - weaponAttack.damageMin);
        bonus.magicRange = static_cast<uint8_t>(bonus.magicRange - weaponAttack.damageRange);
        setElement = true;
    }
    if (setElement) bonus.magicElement = elementBefore;
    bonus.toHit = static_cast<int16_t>(bonus.toHit - weaponAttack.toHit);
    unit->attack.damageType = 0;
    unit->RecalcStats();
    unit->attackRange = static_cast<uint8_t>(unit->attackRange + 1 - range);
    // Only a humanoid's lengths were changed by Wear; a monster keeps its own.
    if (unit->IsHumanoid()) {
        // Wear does not save the earlier lengths, so a humanoid goes back to these fixed values.
        unit->attackPhaseLength = 8;
        unit->recoveryLength = 4;
    }
    unit->AddWeight(-weight);
    unit->changeMask |= kMaskAttack;
    // A cast from the weapon goes with it.
    if (unit->castItem == this) unit->castItem = nullptr;
    // Has to come before the delete, since castSpell may point to this very object and would be
    // left dangling.
    if (spell && unit->castSpell == spell) unit->castSpell = nullptr;
    delete spell;
    spell = nullptr;
    unit->weapon = nullptr;
    return this;
}

Item* Weapon::SplitOne() {
    if (count < 2) return nullptr;
    --count;
    auto* piece = new Weapon(*this);
    piece->count = 1;
    return piece;
}

// Base price times the material and shape factors, rounded: 120 x 1.5 x 0.5 gives 90. An item
// without a row gives 0.
int32_t PriceWithoutEffects(const Item& item) { return Rounded(Column(item, kColPrice) * Factors(item, kFactorPrice)); }
