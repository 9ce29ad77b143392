/*
 * Runs the client's copy of a unit. Tick plays the current command one segment at a time: it moves
 * or turns the unit, picks the frame, fires sounds and missiles when `phase` reaches the kind's
 * delays, and falls back to idling once segmentsLeft is 0. Missiles are built from the unit's
 * state and handed to EnterEffect, which puts them in the view's effects. BuildEffectPaths turns
 * timedEffects into the points kept in `attachments`. Changes set `dirty`, which AddToDrawLayer
 * reads afterwards, and CopyFromWorldUnit fills the same fields from a world unit.
 */
#include "client/objects/unit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/effects/effect_path.h"
#include "client/objects/client_item.h"
#include "client/objects/projectile.h"
#include "client/objects/view_access.h"
#include "client/view/game_view.h"
#include "media/picture.h"
#include "media/unit_registry.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/random.h"
#include "ui/toolkit/ui_host.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "worldmap/cplayer.h"

IMPLEMENT_RUNTIME_CLASS(CUnit, CGameObject, 1)
IMPLEMENT_RUNTIME_CLASS(CAirUnit, CUnit, 1)

CUnit::CUnit() {
    drawX = drawY = 0;
}

// Written out by hand because items and sprites need deep copies. A member added to the class must
// be added here as well, or copies will get its default value.
CUnit::CUnit(const CUnit& other)
    : CGameObject(other),
      stats(other.stats),
      mana(other.mana),
      maxMana(other.maxMana),
      statA(other.statA),
      statB(other.statB),
      armour(other.armour),
      damageMin(other.damageMin),
      damageRange(other.damageRange),
      extraFlag(other.extraFlag),
      skills(other.skills),
      resistances(other.resistances),
      experience(other.experience),
      deathStage(other.deathStage),
      pictureFlags(other.pictureFlags),
      lastVoiceTime(other.lastVoiceTime),
      spriteSetName(other.spriteSetName),
      armourMaterial(other.armourMaterial),
      unitType(other.unitType),
      tag(other.tag) {
    spellBits = other.spellBits;
    itemSpellEntries = other.itemSpellEntries;
    sightX = other.sightX;
    sightY = other.sightY;
    experienceSum = other.experienceSum;
    // Each unit owns its worn items and its destructor deletes them, so sharing the pointers would
    // free them twice.
    for (size_t i = 0; i < equipment.size(); ++i)
        equipment[i] = other.equipment[i] ? new CClientItem(*other.equipment[i]) : nullptr;
    if (other.sprites) sprites = std::make_unique<CSprite256>(*other.sprites);
    if (other.spritesB) spritesB = std::make_unique<CSprite256>(*other.spritesB);
}

CUnit::~CUnit() {
    for (CClientItem*& item : equipment) {
        delete item;
        item = nullptr;
    }
}

CAirUnit::CAirUnit() { elevation = 16; }

CUnitKind* CUnit::Kind() const { return GetUnitKind(picture); }

int32_t CUnit::ExperienceTotal() const {
    // Summed in 64 bits and then clamped, since five 32-bit values can exceed the range of the
    // result.
    int64_t sum = 0;
    for (int32_t e : experience) sum += e;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int CUnit::GetWidth() const {
    const CUnitKind* kind = Kind();
    return kind ? kind->TileSize : 1;
}

void CUnit::Set(uint16_t objectId, int pictureValue, int px, int py, int elevationValue, CPlayer* ownerValue,
                int directionValue, int frameValue, int16_t stat, int16_t hp) {
    id = objectId;
    // Both take the raw number for now; SetPictureFlags then splits it into picture, colour and
    // flags.
    picture = colourVariant = pictureValue;
    x = drawX = px;
    y = drawY = py;
    elevation = elevationValue;
    owner = ownerValue;
    direction = directionValue;
    frame = frameValue;
    statValue = stat;
    hitPoints = hp;
    pictureFlags = 0;
}

void CUnit::SetSelected(int on) {
    // An item dragged out of this unit's inventory cannot stay on the pointer
    // once the inventory bar no longer shows the unit.
    if (!on && view && view->firstSelected == this && UiMainWindow().CarriedObject())
        UiMainWindow().DropCarriedItemInBar();
    CGameObject::SetSelected(on);
}

// Needs the raw number in `picture`. The hero branch replaces it with 1, which lies in the
// mercenary range, so a second call without restoring `picture` would treat a hero as a mercenary.
// kPicHidden survives in every branch.
void CUnit::SetPictureFlags(uint8_t reported) {
    if (picture >= 32 && picture <= 63) {
        colourVariant = reported;
        pictureFlags = (pictureFlags & kPicHidden) | kPicHero | kPicPortraitStale;
        // The two low bits of the offset carry sex and class: picture 36 gives p = 3, a female
        // caster, and 35 gives p = 2, a male caster.
        const int p = picture - 33;
        if (p & 1) pictureFlags |= kPicFemale;
        if (p & 2) pictureFlags |= kPicCaster;
        picture = 1;
    } else if (picture >= 0 && picture <= 25) {
        // The top bit of the reported byte is the sex and the rest the colour: 0x83 is a female
        // with colour 3.
        colourVariant = reported & 0x7F;
        pictureFlags = (pictureFlags & kPicHidden) | kPicMercenary | kPicPortraitStale;
        if (reported & 0x80) pictureFlags |= kPicFemale;
        if (picture == 23 || picture == 24) pictureFlags |= kPicCaster;
    } else {
        colourVariant = reported;
    }
}

// Flag 2 admits units that are not casters and flag 4 admits casters; an item with both suits
// everyone and one with neither suits nobody.
int CUnit::CanUseItem(const CClientItem& item) const {
    if ((item.flags & 2) && !IsCaster()) return 1;
    if ((item.flags & 4) && IsCaster()) return 1;
    return 0;
}

int CUnit::Tick() {
    if (deathStage >= 5) return 1;
    // Runs before the command is looked at, so timed effects count down on idle units too.
    BuildEffectPaths();
    const CUnitKind* kind = Kind();
    if (segmentsLeft == 0) {
        const int idlePhases = kind ? kind->IdlePhases : 0;
        // animCommand still holds the last command on the first idle tick, which forces one more
        // redraw to replace that command's final frame.
        if (animCommand != 0 || !timedEffects.empty() || idlePhases > 0) dirty = 1;
        animCommand = 0;
        if (idlePhases > 0 && kind->idleLength > 0) {
            ++phase;
            frame = phase % kind->idleLength;
        } else {
            frame = 0;
            phase = 0;
        }
        OnSharedSight();
        drawX = x;
        drawY = y;
        return 1;
    }
    dirty = 1;
    const int n = segmentsLeft;
    // Without a kind the delays are -1, which a phase counting up from 0 never equals, so nothing
    // is triggered.
    const int attackDelay = kind ? kind->AttackDelay : -1;
    const int shootDelay = kind ? kind->ShootDelay : -1;
    switch (command) {
    case kCmdMove: {
        // Dividing what is left by the segments left spreads the rounding, and the last segment
        // takes the whole rest. A distance of 10 in 3 segments goes 3, 3, 4 and lands exactly.
        const int dx = remainingX / n, dy = remainingY / n;
        remainingX -= dx;
        remainingY -= dy;
        x += dx;
        y += dy;
        direction = targetDirection;
        // While moving, phase adds up the distance covered rather than ticks, and the frame
        // advances once per 16 units, so the steps keep pace with the speed.
        phase = static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy) + phase);
        frame = phase / 16;
        break;
    }
    case kCmdAttack:
        if (phase == attackDelay) PlayAttackSound();
        direction = targetDirection;
        frame = phase;
        ++phase;
        break;
    case kCmdTurn: {
        // Angles run 0 to 255 with 16 to a direction, and the wrap picks the shorter way round.
        // From angle 16 to direction 15, d = 240 - 16 = 224 becomes -32; with two segments left
        // the angle goes to 0, then to 240. An exact half turn always goes upwards.
        int d = 16 * targetDirection - turnAngle;
        if (d <= -128) d += 256;
        if (d > 128) d -= 256;
        turnAngle += d / n;
        if (turnAngle < 0) turnAngle += 256;
        if (turnAngle >= 256) turnAngle -= 256;
        direction = turnAngle >> 4;
        ++phase;
        break;
    }
    case kCmdDie:
        // For this command remainingX and remainingY hold the final position itself, not a
        // distance to go.
        x = remainingX;
        y = remainingY;
        ++phase;
        frame = phase - 1;
        break;
    case kCmdShoot:
        if (phase == shootDelay && kind && kind->Projectile) LaunchProjectile();
        if (phase == attackDelay) PlayAttackSound();
        direction = targetDirection;
        frame = phase;
        ++phase;
        break;
    case kCmdCast:
        if (phase == attackDelay) PlaySpellSound();
        // Spell 54 starts with the first phase of the cast; the others wait for the kind's shoot
        // delay.
        if ((castKind == 54 && phase == 0) || (castKind != 54 && phase == shootDelay)) LaunchSpellProjectile();
        frame = phase;
        ++phase;
        break;
    default:
        break;
    }
    drawX = x;
    drawY = y;
    animCommand = command;
    --segmentsLeft;
    OnSharedSight();
    // The open panels show the selected unit, so they are told after its state has changed for
    // this tick.
    if (selected && view) {
        for (CVisualObject* panel : {view->panels.infoWindow, view->panels.extraInfo})
            if (panel) panel->OnMessage(platform::UM_SCROLLED, 0, 0);
    }
    return 1;
}

// Stops at deathStage 3, while Tick goes on until stage 5, so a unit in stages 3 and 4 still
// advances without this step.
void CUnit::OnSharedSight() {
    if (deathStage >= 3) return;
    CGameObject::OnSharedSight();
}

void CUnit::MarkSight() {
    if (deathStage >= 3) return;
    CGameObject::MarkSight();
}

int CUnit::UpdateFog() {
    // Tested before shared vision, so a hidden unit is fogged and loses its selection even when
    // its owner shares sight with the player.
    if (pictureFlags & kPicHidden) {
        fogState = 1;
    } else if (OwnerSharesVision()) {
        fogState = 0;
        return 0;
    } else {
        return CGameObject::UpdateFog();
    }
    if (selected) {
        selected = 0;
        dirty = 1;
        return 1;
    }
    return 0;
}

void CUnit::AddDirtyBox() {
    const CUnitKind* kind = Kind();
    if (!kind || !view) return;
    // Widened to whole 32-pixel columns: centre 100, CenterX 40 and Width 80 give 60 to 140, which
    // becomes 32 to 160. The vertical range is left as it is.
    const int left = (centrePixelX - kind->CenterX) & ~31;
    const int top = centrePixelY - kind->CenterY - altitude - elevation;
    const int right = ((centrePixelX + kind->Width - kind->CenterX) & ~31) + 32;
    view->WidenDirty(left, top, right, top + kind->Height);
}

// Units past deathStage 1 and hidden ones go to the ground layer, below the living. This call uses
// up `dirty`, so Tick and UpdateFog must set it beforehand for the box to be added.
void CUnit::AddToDrawLayer() {
    PlaceInLayer(deathStage > 1 || (pictureFlags & kPicHidden) ? kLayerGround : kLayerUnits, this);
    if (!g_viewSettings.animation && !fogState && dirty) AddDirtyBox();
    dirty = 0;
}

// Unlike a ground unit, an air unit adds its box whether or not it is dirty.
void CAirUnit::AddToDrawLayer() {
    PlaceInLayer(kLayerAir, this);
    if (!g_viewSettings.animation && !fogState) AddDirtyBox();
}

// Each entry keeps the effect number in its high 16 bits and the ticks left in the low 16.
// 0x00140003 is effect 20 with 3 ticks left: it draws marker phase 3 and becomes 0x00140002. An
// entry must arrive with a count of at least 1, as 0 would wrap to 65535.
void CUnit::BuildEffectPaths() {
    std::vector<CPathPoint> next;
    const int w = 32 * GetWidth();
    for (uint32_t& entry : timedEffects) {
        const int effectId = static_cast<int>(entry >> 16);
        const int count = static_cast<int>(entry & 0xFFFF);
        CEffectPath path;
        switch (effectId) {
        case 16:
        case 24:
        case 34:
        case 46: path.MakeMarker(static_cast<int16_t>(w), effectId, static_cast<uint8_t>(count % 6)); break;
        case 20: path.MakeTopMarker(static_cast<int16_t>(w), static_cast<uint8_t>(count % 6)); break;
        case 48: path.MakeRing48(static_cast<int16_t>(w), 20.0f, static_cast<uint8_t>(count % 5)); break;
        case 64: path.MakeRing64(static_cast<int16_t>(w), 20.0f, static_cast<uint8_t>(count % 5)); break;
        case 56:
            // The spark effects are passed last tick's points, so `attachments` must stay
            // untouched until the loop is over; the new points gather in `next`.
            path.MakeRisingSparks(attachments, static_cast<int16_t>(w / 2), static_cast<int16_t>(w / 4),
                                  static_cast<int16_t>(w), entry);
            break;
        case 60:
            path.MakeFallingSparks(attachments, static_cast<int16_t>(w / 2), static_cast<int16_t>(w / 4),
                                   static_cast<int16_t>(w), entry);
            break;
        case 62: {
            const int W = GetWidth();
            path.MakeSphere(static_cast<int16_t>(11 * W), 28.0f * W, 16.0f * W, static_cast<uint8_t>(count % 90));
            break;
        }
        default: break;
        }
        next.insert(next.end(), path.points.begin(), path.points.end());
        entry = (entry & 0xFFFF0000u) | static_cast<uint32_t>((count - 1) & 0xFFFF);
    }
    // Runs after the paths are built, so an entry on its last tick is still drawn once.
    std::erase_if(timedEffects, [](uint32_t e) { return (e & 0xFFFF) == 0; });
    SortPathPoints(next);
    attachments = std::move(next);
}

// Takes ownership: the projectile ends up in view->effects or is deleted, so a caller must not use
// the pointer afterwards.
void CUnit::EnterEffect(CProjectile* projectile) {
    projectile->UpdateScreenPos();
    if (!view) {
        delete projectile;
        return;
    }
    // An id still in flight is skipped: entering it again would lose the
    // projectile it names.
    for (int tries = 0; tries < 65536 && view->effects.count(view->nextEffectId); ++tries) ++view->nextEffectId;
    if (view->effects.count(view->nextEffectId)) {
        delete projectile;
        return;
    }
    projectile->id = view->nextEffectId++;
    view->effects[projectile->id] = projectile;
}

void CUnit::LaunchProjectile() {
    if (!view) return;
    auto it = view->objects.find(targetId);
    if (it == view->objects.end()) return;
    const CGameObject* target = it->second;
    const CUnitKind* kind = Kind();
    if (!kind) return;
    auto* p = new CProjectile;
    p->picture = kind->Projectile;
    // ShootOffset holds x, y pairs, one for every two directions, starting at direction 8.
    // Directions 10 and 11 both give k = 2, so entries 2 and 3 are used; direction 0 gives k = 8.
    const size_t k = static_cast<size_t>((direction - 8) & 0xE);
    const int offX = k < kind->ShootOffset.size() ? kind->ShootOffset[k] : kind->CenterX;
    const int offY = k + 1 < kind->ShootOffset.size() ? kind->ShootOffset[k + 1] : kind->CenterY;
    // Offsets are in pixels and positions in map units: 256 units to a 32-pixel tile, hence the
    // factor 8. A missing offset falls back to the centre, which makes the shift 0.
    p->x = p->drawX = x - (kind->CenterX - offX) * 8;
    p->y = p->drawY = y - (kind->CenterY - offY) * 8;
    p->targetId = targetId;
    p->owner = owner;
    p->remainingX = target->centreX;
    p->remainingY = target->centreY;
    p->targetElevation = target->elevation;
    p->direction = p->targetDirection = static_cast<int8_t>(p->DirectionTo(target->centreX, target->centreY));
    const double dx = double(p->x) - target->x, dy = double(p->y) - target->y;
    // One segment per 200 units of distance, rounded down: 1000 units take 5 ticks, and anything
    // under 200 gives 0.
    p->segmentsLeft = static_cast<int>(std::sqrt(dx * dx + dy * dy)) / 200;
    p->command = 1;
    p->phase = 0;
    EnterEffect(p);
}

void CUnit::LaunchSpellProjectile() {
    if (!view) return;
    const CGameObject* target = nullptr;
    // A target id of 0 means a cast at a point. An id that is no longer in the view cancels the
    // launch altogether.
    if (targetId != 0) {
        auto it = view->objects.find(targetId);
        if (it == view->objects.end()) return;
        target = it->second;
    }
    const CUnitKind* kind = Kind();
    auto* p = new CProjectile;
    p->picture = castKind;
    p->direction = p->targetDirection = static_cast<int8_t>(direction);
    auto placeByBox = [&](CProjectile* q, int cx, int cy) {
        const int cX = kind ? kind->CenterX : 0, cY = kind ? kind->CenterY : 0;
        const int bw = kind ? (kind->SelectionX2 - kind->SelectionX1) / 2 : 0;
        const int bh = kind ? (kind->SelectionY2 - kind->SelectionY1) / 2 : 0;
        q->x = q->drawX = cx - cX + bw;
        q->y = q->drawY = cy - cY + bh;
    };
    if (kind && !kind->ShootOffset.empty() && castKind != 54) {
        const size_t k = static_cast<size_t>((direction - 8) & 0xE);
        const int offX = k < kind->ShootOffset.size() ? kind->ShootOffset[k] : kind->CenterX;
        const int offY = k + 1 < kind->ShootOffset.size() ? kind->ShootOffset[k + 1] : kind->CenterY;
        p->x = p->drawX = centreX - (kind->CenterX - offX) * 8;
        p->y = p->drawY = centreY - (kind->CenterY - offY) * 8;
    } else {
        placeByBox(p, centreX, centreY);
    }
    p->targetId = targetId;
    p->owner = owner;
    if (target) {
        p->remainingX = target->centreX;
        p->remainingY = target->centreY;
        p->targetElevation = target->elevation;
        p->targetDirection = static_cast<int8_t>(DirectionTo(target->centreX, target->centreY));
    } else {
        // For a cast at a point the unit's own remainingX and remainingY hold that point, not a
        // distance to go.
        p->remainingX = remainingX;
        p->remainingY = remainingY;
        p->targetElevation = targetElevation;
    }
    p->castTargets = castTargets;
    // Measured from the caster's position, not from the muzzle offset worked out above.
    const double dx = double(p->remainingX) - x, dy = double(p->remainingY) - y;
    const int d = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    // Sets the flight time by spell: some depend on distance, others take a fixed number of ticks.
    // A distance of 1920 gives 9 ticks at 200 units each and 5 at 384.
    switch (castKind) {
    case 10:
    case 18:
    case 40: p->segmentsLeft = d / 200; break;
    case 12: p->segmentsLeft = d / 384; break;
    case 28:
    case 30: p->segmentsLeft = 13; break;
    case 54: p->segmentsLeft = 21; break;
    case 56:
    case 60: p->segmentsLeft = 1; break;
    default: p->segmentsLeft = 0; break;
    }
    p->command = 1;
    p->phase = 0;
    // Spell 54 shows at both ends. The copy is taken before EnterEffect, which may delete the
    // first projectile, and EnterEffect then gives it an id of its own.
    CProjectile* second = castKind == 54 ? new CProjectile(*p) : nullptr;
    EnterEffect(p);
    if (second) {
        placeByBox(second, second->remainingX, second->remainingY);
        second->elevation = second->targetElevation;
        EnterEffect(second);
    }
}

namespace {

// Worn slot k as the equipment reports number it: weapon, shield, then the
// armour parts 3-12.
const Item* WornItem(const Unit& unit, int slot) {
    if (slot == 0) return unit.weapon;
    if (slot == 1) return unit.shield;
    if (!unit.IsHumanoid()) return nullptr;
    // Shifted by one against the world's numbering: slot 2 reads part 3 and slot 11 reads part 12.
    return static_cast<const Humanoid&>(unit).equipment[size_t(slot + 1)];
}

// Through the record form the reports carry, so a worn item reads exactly as
// the server would report it.
CClientItem* CopyWornItem(const Item& item) {
    // The size is asked for with the same `false` that PackInto gets, so the buffer matches the
    // form being written.
    std::vector<uint8_t> record(item.PackedSize(false));
    uint16_t used = 0;
    // PackInto clears the item's changed mark, which a copy must not touch.
    Item& packed = const_cast<Item&>(item);
    const int32_t changedMark = packed.fileNumber;
    const bool fits = packed.PackInto(record.data(), record.size(), used, false);
    // Restored before the result is tested, so the mark also survives a failed packing.
    packed.fileNumber = changedMark;
    if (!fits) return nullptr;
    ItemRecordCursor cursor{record.data(), used};
    auto* copy = new CClientItem(cursor, false);
    // A record that cannot be read, or one with code 0, counts as an empty slot. Otherwise the
    // caller owns the copy.
    if (cursor.failed || copy->code == 0) {
        delete copy;
        return nullptr;
    }
    copy->containerKind = 1;
    return copy;
}

}  // namespace

void CUnit::SetFromServerUnit(const Unit& unit) { CopyFromWorldUnit(unit, unit.subtype, unit.flags); }

void CUnit::CopyFromWorldUnit(const Unit& unit, int pictureNumber, uint8_t flagByte) {
    // The raw number must be stored first, because SetPictureFlags chooses its branch by it and
    // may replace it.
    picture = pictureNumber;
    SetPictureFlags(flagByte);
    const int16_t primary[4] = {unit.body, unit.reaction, unit.mind, unit.spirit};
    // The client keeps these in the order body, mind, spirit, reaction, so the second value goes
    // to index 3. Each is cut to its low byte.
    stats[0] = static_cast<uint8_t>(primary[0]);
    stats[3] = static_cast<uint8_t>(primary[1]);
    stats[1] = static_cast<uint8_t>(primary[2]);
    stats[2] = static_cast<uint8_t>(primary[3]);
    hitPoints = unit.hitPoints;
    maxHitPoints = unit.maxHitPoints;
    mana = unit.mana;
    maxMana = unit.maxMana;
    // The quantities the change report carries in these fields.
    armour = unit.attack.toHit;
    statB = unit.defence.defence;
    statA = static_cast<uint8_t>(unit.defence.absorption);
    const ParamTotals& a = unit.attack;
    // Base, bonus and magic parts are added before narrowing to one byte, as the client keeps only
    // the total.
    damageMin = static_cast<uint8_t>(a.damageMin + a.bonusMin + a.magicMin);
    damageRange = static_cast<uint8_t>(a.damageRange + a.bonusRange + a.magicRange);
    visionRange = unit.scanRange;
    statValue = static_cast<uint8_t>(unit.speed);
    statValue2 = unit.load;
    unitType = unit.type;
    experienceSum = 0;
    for (int i = 0; i < 5; ++i) {
        // World entries 1 to 5 become client entries 0 to 4; world entry 0 is not copied.
        skills[size_t(i)] = static_cast<uint8_t>(unit.attack.skill[i + 1]);
        resistances[size_t(i)] = static_cast<uint8_t>(unit.defence.protection[i + 1]);
    }
    // Other units keep the experience entries and equipment they already had, and their
    // experienceSum stays 0.
    if (unit.IsHumanoid()) {
        const auto& h = static_cast<const Humanoid&>(unit);
        for (int i = 0; i < 5; ++i) experience[size_t(i)] = h.skillExperience[size_t(i + 1)];
        experienceSum = ExperienceTotal();
        for (int k = 0; k < kEquipmentSlots; ++k) {
            // The old item is owned here and is freed before its slot is overwritten; a slot with
            // nothing worn ends up null.
            delete equipment[size_t(k)];
            const Item* worn = WornItem(unit, k);
            equipment[size_t(k)] = worn ? CopyWornItem(*worn) : nullptr;
        }
    }
    // 73 lies outside both ranges that SetPictureFlags handles, so `picture` still holds the raw
    // number in this case.
    extraFlag = picture == 73 ? 2 : 0;
    SetSpriteSet();
}
