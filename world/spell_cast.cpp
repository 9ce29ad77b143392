// Casting: Spell::BeginCast pays and announces, Spell::Cast makes the
// spell's result, usually an Effect in a carrier for the effect list, and
// for a few spells an immediate change (heal, drain, teleport, raising a
// corpse, summoning a creature).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Values of the row's carrier-kind column that Deliver treats apart; other values make an area
// that is instant or lasting according to its lifetime.
constexpr int kPointCarrier = 1;
constexpr int kMovingCarrier = 5;
constexpr int kMissileDelivery = 2;
constexpr int kRayDelay = 5;
constexpr int kRayCountdown = 10;
constexpr int kMaxRays = 7;
constexpr uint32_t kReportHitPoints = 0x1;
constexpr uint32_t kReportPosition = 0x10;
constexpr uint32_t kReportNewUnit = 0xA31FFFFF;
// A timed count of kEndless or more never runs out, so a spell's stays below.
constexpr int kLongestTimed = Effect::kEndless - 1;

// Kinds of corpse that stay down (their subtype range).
constexpr int kFirstUnraisableKind = 82, kLastUnraisableKind = 98;

Unit* AsUnit(Token* t) { return t && t->IsUnit() ? static_cast<Unit*>(t) : nullptr; }

// The castspell power of the item the unit casts from; 0 without one.
int ItemPower(const Unit& caster) {
    if (!caster.castItem) return 0;
    const Effect* cast = caster.castItem->FindCastSpellEffect();
    return cast ? cast->GetRemaining() : 0;
}

// Where the spell lands: the target's position (a large unit's centre, one
// fine unit short), else the tile.
MapPos TargetPoint(const Token* target, int x, int y) {
    MapPos point;
    if (target && target->position) {
        point = *target->position;
        if (target->GetSize() > 1) point.SetFine(target->GetCenterX() - 1, target->GetCenterY() - 1);
    } else {
        point.Set(x, y, g_serverMap);
    }
    return point;
}

// A caster without a static row is not recorded as source, so MarkAttacked returns at once for
// what it casts.
Unit* SourceOf(Unit* caster) { return caster && caster->staticRow ? caster : nullptr; }

// An effect built from the row's text may or may not carry a remaining count; with one, the value
// goes through SetAmount16, otherwise into the plain amount.
void SetValue(Effect& e, int v) {
    if (e.HasRemaining())
        e.SetAmount16(v);
    else
        e.amount = v;
}

// The value is replaced as well as the duration, so an amount read from the row's text doesn't
// survive this call. Durations are held between 0 and kLongestTimed, as a longer one would never
// run out.
void MakeTimed(Effect& e, int value, int duration) {
    e.durationKind |= Effect::kTimed;
    e.SetAmount16(value);
    e.SetRemaining(std::clamp(duration, 0, kLongestTimed));
}

// Each point of power adds 2.5 percent, compounded: factor 10 gives 160 at power 0 and 335 at
// power 30. The limit is tested on the double, because converting a value too large for int is
// undefined.
int TimedDuration(int p, int factor) {
    const double d = std::pow(1.025, p) * factor * 16;
    return d >= kLongestTimed ? kLongestTimed : static_cast<int>(d);
}

// A dead transient unit may be reused once its death has been handled: a
// creature that dies off its turn is gone at once but stays in its group and
// the unit list until the list comes to it, and a group must never hold a
// unit that another group or a discarded cast now owns.
bool IsSpare(const Unit& unit) {
    return unit.decayStage >= 5 && !unit.group && !(g_unitList && g_unitList->FindNode(&unit));
}

// The unit a raise or summon takes over: a transient unit long dead, or a
// new one. Either way with no parts and in no list yet.
Unit* TakeSpareUnit() {
    Unit* spare = nullptr;
    if (g_transientUnitList) {
        TokenIterator it;
        for (Token* t = it.First(*g_transientUnitList); t && !spare; t = it.Next())
            if (IsSpare(*static_cast<Unit*>(t))) spare = static_cast<Unit*>(t);
    }
    // Unlinking waits until the search is over, since it can take the unit out of the list being
    // walked.
    if (spare) {
        UnlinkUnitFromWorld(spare);
        spare->effects.DeleteAll();
        // A body made to decay at once still holds its id; the new unit gets another.
        if (spare->id != 0) ObjectIdFree(static_cast<uint32_t>(spare->id));
        spare->id = 0;
    } else {
        spare = new Unit;
    }
    spare->ReleaseParts();
    return spare;
}

// A raised or summoned unit joins its caster's side in a group of its own.
bool EnlistSpellUnit(Unit* unit, Unit* caster, int32_t summoner, bool guard) {
    if (!g_unitList || !g_transientUnitList) CreateWorldLists();
    // A refusal here leaves the other lists, the owner and the groups untouched, and the caller
    // then discards the unit.
    if (!g_unitList->AddUnit(unit)) return false;
    g_transientUnitList->Add(unit);
    unit->owner = caster->owner;
    unit->summoner = summoner;
    UnitGroup* group = nullptr;
    if (Player* p = unit->owner) {
        p->units->Add(unit);
        group = p->groups->NewGroup();
        group->AddUnit(unit);
        p->groups->Add(group);
    }
    if (g_serverAI) {
        g_serverAI->OrderHold(unit);
        if (group) {
            if (guard)
                g_serverAI->GroupGuard(group, 0);
            else
                g_serverAI->CommandGroupHold(group);
        }
    }
    if (g_serverMap) g_serverMap->scanner.Update();
    ReportUnitChange(unit, nullptr, kReportNewUnit);
    return true;
}

void Discard(Unit* unit) {
    UnlinkUnitFromWorld(unit);
    delete unit;
}

}  // namespace

// ---------------------------------------------------------------- BeginCast

int Spell::BeginCast(Unit* caster, Token* target, int x, int y) {
    // Returns 0 only for a missing caster or too little mana, and 1 otherwise, even where nothing
    // is announced. Prismatic spray is the one spell that is also cast from here, once per chosen
    // victim.
    if (!caster) return 0;
    // Only a mage casting without an item pays. The test precedes the subtraction: with 10 mana a
    // cost of 10 leaves 0 and a cost of 11 is refused with nothing taken.
    if (caster->IsMage() && !caster->castItem) {
        if (manaCost > caster->mana) return 0;
        caster->mana = static_cast<int16_t>(caster->mana - manaCost);
    }
    const MapPos point = TargetPoint(target, x, y);

    // Casting at anything but oneself, an empty tile included, ends invisibility. The effect is
    // left one count to run rather than deleted, so the set doesn't change while it is walked.
    if (target != caster && caster->HasSpellEffect(spell_id::kInvisibility)) {
        EffectSetIterator it;
        for (Effect* e = it.First(caster->effects); e; e = it.Next())
            if (e->type == spell_id::kInvisibility) e->SetRemaining(1);
    }
    if (!caster->IsMage() && caster->castItem && caster->castItem == caster->weapon) return 1;

    int delay = 0;
    if (Column(spell_column::kDelivery) == kMissileDelivery && caster->position) {
        const int speed = Column(spell_column::kMissileSpeed);
        // The same division as the SpellTransport constructor makes, so the announced delay fits
        // the flight: a distance of 1000 at speed 300 gives 3. A speed of 0 means no delay.
        delay = speed > 0 ? FineDistance(*caster->position, point) / speed : 0;
    }
    const bool ray = spellId == spell_id::kLightning || spellId == spell_id::kPrismaticSpray;
    if (ray) delay = kRayDelay;
    if (!ray && Column(spell_column::kDelivery) != kMissileDelivery && !caster->staticRow) return 1;

    if (spellId == spell_id::kPrismaticSpray) {
        SetPowerFromCaster(caster);
        const int power = caster->castItem ? ItemPower(*caster) : caster->GetSpellPower(GetSphere());
        // Power 50 gives 50 / 20 + 2 = 4 rays, and power 100 gives the full 7.
        const int rays = std::min((power & 0xFF) / 20 + 2, kMaxRays);
        Unit* victim = AsUnit(target);
        TokenList chosen;
        if (g_serverAI) {
            // The victim is one of the rays.
            g_serverAI->SelectSpellTargets(caster, victim, &chosen, rays, level);
        } else if (victim) {
            chosen.Add(victim);
        }
        std::vector<Unit*> units;
        TokenIterator it;
        for (Token* t = it.First(chosen); t; t = it.Next())
            if (static_cast<int>(units.size()) < rays) units.push_back(static_cast<Unit*>(t));
        ReportEffectMulti(caster, this, units, 0);
        for (Unit* u : units) Cast(caster, u, 0, 0);
        return 1;
    }
    if (IsUnitTargeted())
        ReportEffect(caster, this, target, delay);
    else
        ReportEffectAt(caster, this, point.GetX(), point.GetY(), delay);
    return 1;
}

// ---------------------------------------------------------------- Cast

void Spell::Cast(Unit* caster, Token* target, int x, int y) {
    if (!caster) return;
    if (spellId == 0 || !row) {
        ServerLogString("Invalid spell #0 - can't cast.");
        return;
    }
    const int id = spellId;
    const int p = caster->castItem ? std::clamp(ItemPower(*caster), 0, 255) : caster->GetSpellPower(GetSphere());
    SetPower(p);
    // A factor of 1 at power 0, 2 at power 30 and 3 at power 60; only the poison cloud uses it.
    const double f = p / 30.0 + 1.0;

    if ((caster->flags & Unit::kHasSpellbook) && !caster->castItem) caster->OnSpellCast(target, id);
    const MapPos point = TargetPoint(target, x, y);
    Unit* victim = AsUnit(target);
    const SpellLine* line = dynamic_cast<const SpellLine*>(row);
    const std::string text = line ? line->text : std::string();

    Effect* effect = nullptr;
    // Damage numbers decide before the id does: a spell that has them becomes direct damage and
    // never reaches the switch. Heal and drain are left out because they roll the same numbers
    // themselves.
    if (damageMin + damageRange > 0 && id != spell_id::kHeal && id != spell_id::kDrainLife) {
        auto* damage = new Effect_DirectDamage;
        damage->source = SourceOf(caster);
        damage->damage.magicMin = damageMin;
        damage->damage.magicRange = damageRange;
        damage->damage.magicElement = static_cast<uint8_t>(GetSphere());
        effect = damage;
    } else {
        const int factor = Column(spell_column::kDurationFactor);
        switch (id) {
        case spell_id::kProtectionFromFire:
        case spell_id::kProtectionFromWater:
        case spell_id::kProtectionFromAir:
        case spell_id::kProtectionFromEarth:
            effect = new Effect(text);
            MakeTimed(*effect, p / 2, TimedDuration(p, factor));
            break;
        case spell_id::kPoisonCloud:
            effect = new Effect(text);
            // The strength from the row's text is scaled with its sign kept: -10 at power 45
            // becomes -25.
            SetValue(*effect, static_cast<int>(effect->GetSignedAmount() * f));
            break;
        case spell_id::kInvisibility:
            if (p * 16 == 0) return;
            effect = new Effect;
            MakeTimed(*effect, 0, p * 16);
            break;
        case spell_id::kDarkness:
            effect = new Effect(text);
            SetValue(*effect, -(p / 30 + 1));
            break;
        case spell_id::kLight:
            effect = new Effect(text);
            SetValue(*effect, p / 30 + 1);
            break;
        case spell_id::kStoneCurse: {
            // Power 50 gives 240 for a caster's own spell and 120 from an item. Against a victim
            // with protection 25 the 240 becomes 180, which then bounds a random draw; a draw of 0
            // means the curse fails.
            int length = p * 240 * (caster->castItem ? 1 : 2) / 100;
            if (victim) length = RandomInt(length * (100 - victim->defence.protection[4]) / 100);
            if (length <= 0) return;
            effect = new Effect(text);
            // Set by hand and not through MakeTimed, which would overwrite the amount the row's
            // text gave.
            effect->durationKind |= Effect::kTimed;
            effect->SetRemaining(std::min(length, kLongestTimed));
            break;
        }
        case spell_id::kBless:
        case spell_id::kCurse:
            effect = new Effect;
            MakeTimed(*effect, p * 4 / 5 + 20, TimedDuration(p, factor));
            // A curse passes 3 percent of the victim's maximum, 7 for 250, to the caster's
            // OnDamaged as damage done; no hit points are subtracted here.
            if (id == spell_id::kCurse && victim)
                caster->OnDamaged(victim, static_cast<int>(victim->maxHitPoints * 0.03), SpellSphere(id));
            break;
        case spell_id::kHaste:
        case spell_id::kSlow: {
            const int v = p / 15 + 1;
            effect = new Effect(text);
            MakeTimed(*effect, id == spell_id::kSlow ? -v : v, TimedDuration(p, factor));
            break;
        }
        case spell_id::kShield:
            effect = new Effect(text);
            MakeTimed(*effect, p / 10 + 3, TimedDuration(p, factor));
            break;
        // This case, teleport, heal, summon and drain change the world at once and return, leaving
        // no effect to deliver.
        case spell_id::kControlSpirit: Raise(caster, point); return;
        case spell_id::kTeleport:
            if (g_serverMap) g_serverMap->MoveUnitTo(caster, point.GetX(), point.GetY());
            ReportUnitChange(caster, nullptr, kReportPosition);
            return;
        case spell_id::kHeal: Heal(caster, victim); return;
        case spell_id::kSummon: Summon(caster); return;
        case spell_id::kDrainLife: Drain(caster, victim); return;
        default: effect = new Effect; break;
        }
        effect->subtype = static_cast<uint16_t>(2 * id + 8);
    }
    effect->type = static_cast<uint16_t>(id);
    // Effects from the switch carry 2 * id + 8; direct damage, which skipped that line, takes 2 *
    // id + 9 if it has no subtype yet, the same number its carrier gets.
    if (effect->subtype == 0) effect->subtype = static_cast<uint16_t>(2 * id + 9);
    Deliver(caster, victim, point, effect, p);
}

// Owns the effect from here on: it goes into a carrier, the carrier into the effect list or into a
// missile, and whichever holds it deletes it.
void Spell::Deliver(Unit* caster, Unit* victim, const MapPos& point, Effect* effect, int p) {
    const int id = spellId;
    const uint16_t picture = static_cast<uint16_t>(2 * id + 9);
    Unit* source = SourceOf(caster);
    SpellEffect* carrier = nullptr;
    const int kind = Column(spell_column::kCarrierKind);
    if (kind == kPointCarrier) {
        // A building or bare tile is no victim for a point spell; the effect has no carrier yet,
        // so it is deleted here.
        if (!victim) {
            ServerLogString("Spell, oops - can't cast point effect of " + std::to_string(point.GetX()) + "," +
                            std::to_string(point.GetY()));
            delete effect;
            return;
        }
        auto* pointEffect = new PointEffect(effect, victim);
        pointEffect->isAttack = isFriendly ? 0 : 1;
        carrier = pointEffect;
    } else {
        auto* area = new AreaEffect(effect, point, Column(spell_column::kRadius));
        // Counted in sixteenths of the column's unit: a column of 10 gives 160, and power 50 adds
        // 80 to make 240. Clamping precedes the narrowing to 16 bits. A lifetime of 0 or less
        // leaves the area instant.
        area->lifetime = static_cast<int16_t>(std::clamp(Column(spell_column::kLifetime) * 16, -32768, 32767));
        if (area->lifetime > 0) {
            area->lifetime = static_cast<int16_t>(std::min(area->lifetime + p * 16 / 10, 32767));
            area->SetMode(AreaEffect::kLasting);
        }
        // A moving area uses lifetime as its pause counter, so it is zeroed to make the first step
        // come at once.
        if (kind == kMovingCarrier) {
            area->SetMode(AreaEffect::kMoving);
            area->lifetime = 0;
        }
        if (g_serverMap && caster->position)
            area->direction = static_cast<uint8_t>((g_serverMap->AngleTo(caster, point.GetIndex()) / 32) & 7);
        carrier = area;
    }
    carrier->source = source;
    carrier->type = static_cast<uint16_t>(id);
    carrier->subtype = picture;
    effect->source = source;
    if (g_serverMap && carrier->AsAreaEffect()) g_serverMap->scanner.UpdateObjectVisibility(carrier);
    if (!g_effectList) CreateWorldLists();

    // A missile holds the carrier back until it arrives; a caster off the map has no starting
    // point, so its carrier goes straight to the list.
    if (Column(spell_column::kDelivery) == kMissileDelivery && caster->position) {
        auto* missile = new SpellTransport(carrier, *caster->position, Column(spell_column::kMissileSpeed));
        if (id == spell_id::kLightning || id == spell_id::kPrismaticSpray) missile->countdown = kRayCountdown;
        missile->source = source;
        missile->type = static_cast<uint16_t>(id);
        missile->subtype = picture;
        g_effectList->Add(missile);
    } else {
        g_effectList->Add(carrier);
    }
}

// ---------------------------------------------------------------- the direct spells

void Spell::Heal(Unit* caster, Unit* target) {
    if (!target) return;
    if (g_serverAI && caster->owner && target->owner &&
        (g_serverAI->diplomacyTable.Entry(caster->owner->id, target->owner->id) & DiplomacyTable::kWar))
        return;
    if (target->hitPoints <= -10 || target->hitPointPeriod == 0) return;
    // Never more than is missing: a roll of 25 on a unit at 90 of 100 heals 10.
    const int amount = std::min(damageMin + RandomOneTo(damageRange), target->maxHitPoints - target->hitPoints);
    // Cleared so that the report covers only what this heal changes.
    target->changeMask = 0;
    target->Heal(amount);
    ReportUnitChange(target, nullptr, target->changeMask);
}

void Spell::Drain(Unit* caster, Unit* target) {
    if (!target) return;
    // Protection is a percentage: a roll of 40 against 25 takes 30. The next line stops the loss
    // at -10, so a unit with 15 hit points loses at most 25.
    int amount = (damageMin + RandomOneTo(damageRange)) * (100 - target->defence.protection[5]) / 100;
    amount = std::min(amount, target->hitPoints + 10);
    if (amount <= 0) return;
    // Both callbacks run while the target still has its hit points; they come after the zero test,
    // so a fully resisted drain has no consequences.
    caster->OnDamaged(target, amount, SpellSphere(spellId));
    if (g_serverAI && caster->owner && target->owner) g_serverAI->OnUnitAttacked(caster, target);
    target->hitPoints = static_cast<int16_t>(target->hitPoints - amount);
    ReportUnitChange(target, nullptr, kReportHitPoints);
    caster->Heal(amount);
    ReportUnitChange(caster, nullptr, kReportHitPoints);
}

void Spell::Raise(Unit* caster, const MapPos& point) {
    if (!g_deadBodyList) return;
    Unit* corpse = nullptr;
    // Stages are the outer loop, so the least decayed body on the tile wins whatever its place in
    // the list.
    for (int stage = 2; stage <= 4 && !corpse; ++stage) {
        TokenIterator it;
        for (Token* t = it.First(*g_deadBodyList); t && !corpse; t = it.Next()) {
            Unit* body = static_cast<Unit*>(t);
            if (!body->position || body->position->GetIndex() != point.GetIndex()) continue;
            if (body->subtype >= kFirstUnraisableKind && body->subtype <= kLastUnraisableKind) continue;
            if (body->decayStage == stage) corpse = body;
        }
    }
    if (!corpse) return;
    // What the risen keeps of the body, read before the body may be reused.
    const int stage = corpse->decayStage;
    const int16_t body = corpse->body, mind = corpse->mind, spirit = corpse->spirit;
    const int16_t reaction = corpse->reaction, maxHitPoints = corpse->maxHitPoints;
    const int16_t toHit = corpse->attack.toHit, defenceValue = corpse->defence.defence;
    // Uses the corpse up: stage 5 is outside the range searched above. The corpse must not be
    // touched after its report, because TakeSpareUnit may return this same object.
    corpse->hitPoints = -10001;
    corpse->decayStage = 5;
    ReportUnitChange(corpse, nullptr, kReportHitPoints);

    Unit* risen = TakeSpareUnit();
    const char* kind = stage == 2 ? "F_Zombie.1" : stage == 3 ? "F_Skeleton.1" : "Ghost";
    risen->InitMembers(kind);
    const auto half = [](int v) { return static_cast<int16_t>(v / 2 + 1); };
    risen->reaction = half(reaction);
    risen->mind = mind;
    risen->spirit = spirit;
    // A zombie keeps the body and maximum hit points whole; a skeleton gets about half of both; a
    // ghost keeps the body InitMembers gave it and gets half the hit points.
    if (stage == 2) {
        risen->body = body;
        risen->maxHitPoints = maxHitPoints;
    } else {
        if (stage == 3) risen->body = half(body);
        risen->maxHitPoints = static_cast<int16_t>(maxHitPoints / 2);
    }
    risen->hitPoints = risen->maxHitPoints;
    risen->attack.toHit = toHit;
    risen->defence.defence = defenceValue;
    // The corpse stays used up even when the risen finds no room.
    if (!risen->PlaceOnMapNear(point.GetX(), point.GetY(), 0)) {
        Discard(risen);
        return;
    }
    if (!EnlistSpellUnit(risen, caster, 0, false)) Discard(risen);
}

void Spell::Summon(Unit* caster) {
    if (!caster->position) return;
    Unit* creature = TakeSpareUnit();
    static const char* const kCreatures[] = {"Squirrel", "Turtle", "Foot_Animated"};
    std::string name = kCreatures[RandomOneTo(3) - 1];
    // Skill 60 gives grade 3 and a name such as Turtle.3; below 25 there is no suffix, and from 75
    // on it is grade 4.
    const int grade = std::clamp(caster->attack.skill[5] / 25 + 1, 1, 4);
    if (grade > 1) name += "." + std::to_string(grade);
    creature->InitMembers(name);
    if (!creature->PlaceOnMapNear(caster->position->GetX(), caster->position->GetY(), 6)) {
        Discard(creature);
        return;
    }
    if (!EnlistSpellUnit(creature, caster, caster->id, true)) Discard(creature);
}
