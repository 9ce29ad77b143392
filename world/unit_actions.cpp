// A unit's segment step (its action: moving, picking up, attacking, casting,
// using a building), its dying and decay, and its regeneration once a turn.
#include <algorithm>
#include <memory>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_stock.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr int32_t kActionNone = 0;
constexpr int32_t kActionMove = 1;
constexpr int32_t kActionPickUp = 2;
constexpr int32_t kActionAttack = 3;
constexpr int32_t kActionCastOnTarget = 13;
constexpr int32_t kActionCastAtTile = 14;
constexpr int32_t kActionUseBuilding = 15;

// An attack or cast runs through these values in the order 0, 5, 7 and back to 0. RunActionPhases
// does nothing in any other phase.
constexpr uint32_t kPhaseStart = 0;
constexpr uint32_t kPhaseWindUp = 5;
constexpr uint32_t kPhaseRecovery = 7;

constexpr uint32_t kReportHitPoints = 0x1;
constexpr uint32_t kReportMana = 0x2;
constexpr uint32_t kReportDown = 0x4001;
constexpr uint32_t kReportRevived = 0x4011;
constexpr uint32_t kReportHeroDied = 0x2400000;

constexpr int kMoveKindTurn = 109;
// Update compares TicksPastBusy with this: at 80 segments or fewer a unit regenerates at the
// normal rate, from 81 on at three times that rate.
constexpr int kRestingAfter = 80;  // segments past the last step

// Units table columns of a monster's loot.
constexpr int kMoneyChanceColumn = 38, kMoneyBaseColumn = 39, kMoneyRangeColumn = 40;
constexpr int kItemChanceColumn = 41, kItemMinPriceColumn = 42, kItemMaxPriceColumn = 43, kItemMaskColumn = 44;
constexpr int kWeaponKeptColumn = 15;  // nonzero: the weapon goes to the pack on death
constexpr int kSpellRecoveryColumn = 0;

constexpr uint16_t kFirstMonsterKind = 64;
constexpr int kBuildingShopCommand = 131, kBuildingInnCommand = 132, kMissionStateCommand = 180;

bool IsScroll(const Item* item) { return item && item->GetCodeClass() == Item::kPlainClass; }
bool IsHeroKind(int kind) { return kind >= 33 && kind <= 36; }
bool IsGate(int subtype) { return subtype == 28 || subtype == 29 || subtype == 76 || subtype == 77; }

// An attacking mage whose weapon carries a spell casts it instead.
void SwitchToWeaponSpell(Unit& u) {
    // Changing the action here steers the caller, which tests u.action again straight after the
    // call and takes the cast path instead of the blow. The recovery step puts the attack action
    // back.
    if (!u.weapon || !u.weapon->spell || !u.IsMage()) return;
    u.castSpell = u.weapon->spell;
    u.castItem = u.weapon;
    u.action = kActionCastOnTarget;
}

int BeginCast(Unit& u) {
    // A 0 keeps RunActionPhases in the start phase, so a cast order without a spell waits there.
    if (!u.castSpell) return 0;
    if (u.action == kActionCastOnTarget) return u.castSpell->BeginCast(&u, u.actionTarget, 0, 0);
    return u.castSpell->BeginCast(&u, nullptr, u.actionTargetX, u.actionTargetY);
}

// A piece held out of the pack for its spell goes back, and the spell made
// from it ends; the AI's order to cast it ends with it.
void PutCastPieceBack(Unit& u) {
    // The pack takes the piece over, while the spell is deleted, so this must not be called for a
    // spell the weapon or a spellbook still uses. The AI's pointer has to be compared before the
    // delete, or it would be left naming a freed spell.
    if (!u.pack) u.pack = new ItemList;
    u.pack->Add(u.castItem);
    if (u.aiState && u.aiState->castSpell == u.castSpell) u.aiState->castSpell = nullptr;
    delete u.castSpell;
    u.castItem = nullptr;
    u.castSpell = nullptr;
}

// The cast item ends in one of three ways: a scroll is used up together with its spell, an item
// the unit holds stays where it is, and any other piece returns to the pack. The spell is cast
// first because two of these delete it.
void LandCast(Unit& u) {
    if (u.castSpell) {
        if (u.action == kActionCastOnTarget)
            u.castSpell->CastOnTarget(&u, u.actionTarget);
        else
            u.castSpell->Cast(&u, nullptr, u.actionTargetX, u.actionTargetY);
    }
    if (IsScroll(u.castItem)) {
        delete u.castItem;
        delete u.castSpell;
        u.castItem = nullptr;
        u.castSpell = nullptr;
    } else if (u.castItem && !u.HoldsItem(u.castItem)) {
        // Held out, it would be missing from the pack and the hero's file.
        PutCastPieceBack(u);
    }
}

// Heavy weapons and low reaction slow a humanoid. With weight 40 and reaction 20 the extra is (40
// + 50) / 12 = 7, added to recoveryLength and a small random part; with reaction 50 the sum is
// negative and clamps to 0. The final clamp keeps the result within the uint8_t phaseCounter.
uint8_t RecoveryLength(Unit& u) {
    int extra = 0;
    if (u.weapon && u.IsHumanoid()) extra = std::clamp((u.weapon->weight + (30 - u.reaction) * 5) / 12, 0, 12);
    int length = u.recoveryLength + RandomInt(3) + extra;
    if ((u.action == kActionCastOnTarget || u.action == kActionCastAtTile) && u.castSpell && u.castSpell->row)
        length += u.castSpell->row->Column(kSpellRecoveryColumn);
    return static_cast<uint8_t>(std::clamp(length, 0, 255));
}

// Attack and cast in phases: start, wind-up, recovery.
void RunActionPhases(Unit& u) {
    switch (u.actionPhase) {
    case kPhaseStart: {
        int delay = 0;
        bool blow = false;
        if (u.action == kActionAttack) {
            SwitchToWeaponSpell(u);
            if (u.action == kActionAttack) {
                StartAttack(&u, u.actionTarget, delay);
                blow = true;
            }
        }
        // A cast that cannot begin (mana, target) is tried again next segment.
        if ((u.action == kActionCastOnTarget || u.action == kActionCastAtTile) && !BeginCast(u)) return;
        // Clearing ready marks the action as under way: CancelItemSpell then leaves a running cast
        // alone, and ResetAction uses up its scroll. The delay lengthens the wind-up of a blow but
        // not of a cast.
        u.ready = 0;
        u.actionPhase = kPhaseWindUp;
        u.phaseCounter = static_cast<uint8_t>(std::clamp(u.attackPhaseLength + (blow ? delay : 0), 0, 255));
        return;
    }
    case kPhaseWindUp:
        // The counter drops and is tested in the same segment, so a wind-up of 8 lands on the
        // eighth segment after the start, and one of 0 lands on the next segment.
        if (u.phaseCounter > 0) --u.phaseCounter;
        if (u.phaseCounter != 0) return;
        if (u.action == kActionAttack) {
            // Tested again at the landing, since the weapon in hand now decides between blow and
            // spell, not the one held when the wind-up began.
            SwitchToWeaponSpell(u);
            if (u.action == kActionAttack) HitTarget(&u, u.actionTarget);
        }
        if (u.action == kActionCastOnTarget || u.action == kActionCastAtTile) LandCast(u);
        u.actionPhase = kPhaseRecovery;
        // Taken before the block below clears castSpell and restores the attack action, because
        // both decide whether the weapon spell's own recovery is added.
        u.phaseCounter = RecoveryLength(u);
        // The weapon is the cast item for this blow only: left there, the
        // mage would drop a staff he still casts from, and his saves with it.
        if (u.weapon && u.castItem == u.weapon) {
            u.castItem = nullptr;
            u.castSpell = nullptr;
            u.action = kActionAttack;
        }
        return;
    case kPhaseRecovery:
        if (u.phaseCounter > 0) --u.phaseCounter;
        if (u.phaseCounter != 0) return;
        // The action stays, so an attack repeats until it is changed.
        u.actionPhase = kPhaseStart;
        u.ready = 1;
        return;
    default:
        return;
    }
}

// The building under the unit is tried first. Shops, inns and pointers end the use there; anything
// else, a toggled gate included, goes on to the search for a fountain nearby.
void UseBuilding(Unit& u) {
    if (!u.position) return;
    Token* at = g_buildingList ? g_buildingList->FindAt(*u.position) : nullptr;
    if (Building* b = AsBuilding(at)) {
        switch (b->GetUse()) {
        case Building::kUseShop:
            if (u.owner) ReportParams(kBuildingShopCommand, b->GetKind(), 0, u.owner);
            return;
        case Building::kUseInn:
            if (u.owner) ReportParams(kBuildingInnCommand, b->GetKind(), 0, u.owner);
            return;
        case Building::kUsePointer:
            if (b->GetInstant() >= 1 && g_serverAI) g_serverAI->ExecuteInstant(b->GetInstant());
            return;
        case Building::kUsePlain:
            if (IsGate(at->subtype)) {
                // A gate keeps its open state in its hit points: 0 becomes 1, and any other value
                // becomes 0.
                int16_t& open = b->HitPointsRef();
                open = open != 0 ? 0 : 1;
                ReportAttack(at, nullptr, 0, 0);
            }
            break;
        }
    }
    Token* near = g_buildingList ? g_buildingList->FindNear(*u.position) : nullptr;
    Building* fountain = AsBuilding(near);
    if (!fountain || (fountain->GetKind() != 15 && fountain->GetKind() != 16)) return;
    // A fountain's hit points count its remaining drinks. At 1 the unit still gets a potion and
    // the count falls to 0; from then on the fountain gives nothing.
    int16_t& charges = fountain->HitPointsRef();
    if (charges < 1) return;
    --charges;
    ReportAttack(near, nullptr, 0, 0);
    u.TakeItem(CreateItemFromName(fountain->GetKind() == 15 ? "Potion Big Healing" : "Potion Big Mana"));
}

void PickUpSackHere(Unit& u) {
    if (!g_serverMap || !u.position) return;
    auto* sack = dynamic_cast<Sack*>(g_serverMap->GetSackAt(*u.position));
    if (!sack) return;
    // The sack leaves the map and the sack list before the unit takes it, so neither still names
    // it while its contents change hands.
    g_serverMap->RemoveSack(sack);
    if (g_sackList) g_sackList->Remove(sack);
    u.PickUpSack(sack);
}

// A monster's money and, maybe, one item from a pool of its price range.
int32_t RollLoot(Unit& u) {
    // The money is returned but the item goes straight into the pack, so the caller must make sure
    // the pack exists. Kinds below 64 roll nothing.
    const TableLine* row = u.staticRow;
    if (!row || u.subtype < kFirstMonsterKind) return 0;
    int32_t money = 0;
    if (RandomInt(100) < row->Column(kMoneyChanceColumn))
        money = RandomInt(row->Column(kMoneyRangeColumn)) + row->Column(kMoneyBaseColumn);
    if (RandomInt(100) < row->Column(kItemChanceColumn)) {
        ShopAssortmentRow assortment{row->Column(kItemMinPriceColumn), row->Column(kItemMaxPriceColumn), 100, 1,
                                     row->Column(kItemMaskColumn)};
        ItemStock stock;
        stock.Fill(assortment);
        std::unique_ptr<ItemList> list(
            stock.Draw(100, 1, row->Column(kItemMinPriceColumn), row->Column(kItemMaxPriceColumn), nullptr));
        // Stands in for a null result, so the code below handles a failed draw like an empty one.
        ItemList empty;
        ItemList& drawn = list ? *list : empty;
        if (drawn.GetCount() > 0) {
            std::vector<Item*> items;
            while (Item* item = drawn.TakeFirst()) items.push_back(item);
            // The clamp keeps the index inside the vector; with a single item both bounds are 0
            // and that item is picked.
            const int pick = std::clamp(RandomInt(static_cast<int>(items.size()) - 1), 0, static_cast<int>(items.size()) - 1);
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                if (i != pick) delete items[static_cast<size_t>(i)];
            }
            Item* chosen = items[static_cast<size_t>(pick)];
            chosen->count = 1;
            u.pack->Add(chosen);
        }
    }
    return money;
}

}  // namespace

void Unit::Process() { ExecuteAction(); }

// Positive once the current segment is past busyUntil: segment 500 with busyUntil 400 gives 100,
// which Update counts as resting.
int32_t Unit::TicksPastBusy() const { return static_cast<int32_t>(ServerFields().segment) - busyUntil; }

void Unit::ExecuteAction() {
    if (action == kActionDead) return;
    EffectSetIterator it;
    // Effects tick before the hit points are tested, so one that takes the last of them starts the
    // dying step in the same segment.
    for (Effect* e = it.First(effects); e; e = it.Next()) {
        e->Tick(this);
        if (e->IsExpired()) effects.RemoveAndDelete(e);
    }
    if (hitPoints <= 0) {
        // The dying step.
        order = 0;
        // Must come before CancelItemSpell, which refuses a cast that is under way. With the
        // action cleared, a piece still held out for its spell can go back to the pack and drop
        // with the body.
        action = kActionNone;
        if (decayStage == 0) {
            decayStage = 1;
            CancelItemSpell();
            defence.defence = static_cast<int16_t>(defence.defence / 2);
            // A dying length of 10 sets 9 here, and nine more segments count it down to 0. The
            // decayStage test makes the halving of defence and the report happen once per fall.
            phaseCounter = static_cast<uint8_t>(std::clamp(GetDyingLength() - 1, 0, 255));
            ReportUnitChange(this, nullptr, kReportDown);
        } else if (phaseCounter > 0) {
            --phaseCounter;
        }
        if (phaseCounter > 0) return;
        // Flyers and the second ground class leave no one lying unconscious.
        if (moveClass >= 2) hitPoints = -1000;
        // From 0 down to -9 the unit lies unconscious and can still be healed. Update drains it
        // towards -10, where this step turns it into a body.
        if (hitPoints <= -10) {
            action = kActionDead;
            Die();
        }
        return;
    }

    // Read before ThinkUnit, which may move or turn the unit; MoveStep compares these old values
    // with the new ones to see what changed.
    const int fineX = position ? position->GetFineX() : 0;
    const int fineY = position ? position->GetFineY() : 0;
    const int facing = pathState ? pathState->angle : 0;
    const int desiredFacing = pathState ? pathState->desiredAngle : 0;
    if (staticRow && g_serverAI) g_serverAI->ThinkUnit(this);

    switch (action) {
    case kActionMove:
        MoveStep(fineX, fineY, facing, desiredFacing);
        actionPhase = kPhaseStart;
        break;
    case kActionPickUp:
        PickUpSackHere(*this);
        break;
    case kActionAttack:
    case kActionCastOnTarget:
    case kActionCastAtTile:
        RunActionPhases(*this);
        break;
    case kActionUseBuilding:
        UseBuilding(*this);
        break;
    default:
        break;
    }
}

// Moves nothing itself: it reports what the AI has just done. Leaving fine position 128, 128 sends
// one report for the whole step, and later segments between centres send none. Without movement, a
// changed desired angle is sent as one of 16 directions, so angle 40 gives (40 + 8) / 16 = 3.
void Unit::MoveStep(int fineX, int fineY, int /*facing*/, int desiredFacing) {
    if (!position || !pathState) return;
    const UnitPathState& ps = *pathState;
    if (position->GetFineX() == fineX && position->GetFineY() == fineY) {
        if (ps.desiredAngle != desiredFacing)
            ReportUnitMove(this, ((ps.desiredAngle + 8) / 16) % 16, ps.turnSteps, kMoveKindTurn);
        return;
    }
    // Moved from a tile centre: a new step began.
    if ((fineX & 0xFF) == 128 && (fineY & 0xFF) == 128)
        ReportUnitMove(this, (ps.stepDirection & 7) * 2, ps.subSteps & 0xFF, 0);
}

void Unit::ResetAction() {
    CancelItemSpell();
    // CancelItemSpell leaves a cast under way alone, so a scroll still set here with ready at 0 is
    // spent, and its spell goes with it. The pointer to that spell is cleared further down.
    if (!ready && IsScroll(castItem)) {
        delete castItem;
        delete castSpell;
        castItem = nullptr;
    } else if (castItem && !HoldsItem(castItem)) {
        // A cast still on its way from a pack piece: kept out, the piece
        // would be lost with the hero's file.
        PutCastPieceBack(*this);
    }
    if (castItem && castItem == weapon) castItem = nullptr;
    // Only forgotten, not deleted: a spell that belonged to a scroll or a loose piece has already
    // been freed above.
    castSpell = nullptr;
    actionPhase = kPhaseStart;
    ready = 1;
    action = kActionNone;
    order = 0;
}

void Unit::CancelItemSpell() {
    // The wielded weapon's spell stays with it; a weapon cast from the pack
    // goes back as any other piece.
    if (!castItem || castItem == weapon) return;
    const Effect* e = castItem->effects.GetFirst<Effect>();
    if (!e || e->code != kEffectCastSpell) return;
    if (((action == kActionCastOnTarget || action == kActionCastAtTile) && !ready) || !castSpell) return;
    // The spell must match the one the piece's first effect names; on a mismatch nothing is freed
    // or moved, only logged.
    if (castSpell->spellId != e->GetSpellId()) {
        ServerLogString("Unit: Canceling wrong spell from item(scroll?)");
        return;
    }
    PutCastPieceBack(*this);
}

void Unit::Heal(int amount) {
    // A body is past healing; only the raise spells bring it back.
    if (action == kActionDead) return;
    changeMask |= kReportHitPoints;
    const bool wasDown = hitPoints <= 0;
    // A unit at -5 healed by 3 stays down at -2; healed by 10 it reaches 5 and revives.
    hitPoints = static_cast<int16_t>(std::min<int>(hitPoints + amount, maxHitPoints));
    if (wasDown && hitPoints > 0) Revive();
}

void Unit::Revive() {
    changeMask |= kReportRevived;
    if (position) position->Centre();
    // The dying step halved the defence; a unit healed before its step came
    // never had it halved.
    if (decayStage != 0) defence.defence = static_cast<int16_t>(defence.defence * 2);
    decayStage = 0;
    actionPhase = kPhaseStart;
    ready = 1;
    RecalcStats();
    // Comes after RecalcStats so that the unit stands up with at least 1 hit point whatever was
    // left before; at 0 the next segment would start the dying step again.
    if (hitPoints < 1) hitPoints = 1;
    if (g_serverAI) g_serverAI->OrderHold(this);
}

void Unit::Die() {
    if (summoner != 0) {
        // DecayBody, called at the end, still accepts -10000 but finds it below -600, so it goes
        // straight to the last stage and frees the id.
        hitPoints = -10000;  // no body stays
        summoner = 0;
    }
    action = kActionDead;
    order = kOrderDead;
    if (g_serverMap) g_serverMap->RemoveUnit(this);
    if (position) position->Centre();

    // Needed before the gear comes off and before RollLoot, which both add to the pack without a
    // test.
    if (!pack) pack = new ItemList;
    // The weapon's spell stops with the weapon.
    if (castItem && castItem == weapon) {
        castItem = nullptr;
        castSpell = nullptr;
    }
    if (shield)
        if (Item* off = TakeOffItem(shield)) pack->Add(off);
    if (weapon && weapon->row && weapon->row->Column(kWeaponKeptColumn) != 0)
        if (Item* off = TakeOffItem(weapon)) pack->Add(off);
    TakeOffAll();

    // Empties the pack before the loot roll, so carried gear is withheld while money or an item
    // rolled below can still drop.
    if ((staticRow && staticRow->name.find("NPC") != std::string::npos) || noReward) {
        delete pack;
        pack = new ItemList;
    }

    const int32_t money = RollLoot(*this);
    const bool isHero = owner && owner->hero == this;
    if (pack->GetCount() > 0 || money > 0) {
        ItemList* dropped = pack;
        // The unit gets a fresh pack before the old one is handed to DropItems, so the two never
        // share a list.
        pack = new ItemList;
        DropItems(dropped, money, isHero ? 1 : 0);
    }

    EndEffectsWithBearer(this);

    if (isHero) {
        ++owner->deaths;
        ReportUnitChange(this, owner, kReportHeroDied);
        // Replaces whatever value led to the death, so a hero's body starts at the fourth decay
        // stage, short of the last one that frees the id.
        hitPoints = -50;
    }
    if (!ServerFields().multiplayer && owner && owner->isComputer == 0 && subtype >= 33 && subtype <= 63) {
        // Single-player only, for a human player's unit of kinds 33 to 63: loreId 21 gives state
        // 2.
        owner->missionState = static_cast<uint8_t>(loreId - 19);
        ReportParams(kMissionStateCommand, owner->missionState, 0, owner);
    }
    DecayBody();
}

// Hit points go on falling after death, one every second turn, and pick the stage: -11 gives 2,
// -21 gives 3, -41 gives 4 and -601 gives 5. Hero kinds stop at -61 and so keep stage 4.
void Unit::DecayBody() {
    if (hitPoints < -10000) return;
    const uint8_t before = decayStage;
    if (ServerFields().turn % 2 == 0) {
        // Heroes' bodies stay where their players can find them.
        if (!IsHeroKind(subtype) || hitPoints >= -60) hitPoints = static_cast<int16_t>(hitPoints - 1);
    }
    if (hitPoints < -600) {
        decayStage = 5;
        // Below the limit tested on entry, so later calls return at once and the id is freed a
        // single time.
        hitPoints = -10001;
        if (id != 0) {
            ObjectIdFree(static_cast<uint32_t>(id));
            id = 0;
        }
    } else if (hitPoints < -40) {
        decayStage = 4;
    } else if (hitPoints < -20) {
        decayStage = 3;
    } else if (hitPoints < -10) {
        decayStage = 2;
    }
    if (decayStage != before) ReportUnitChange(this, nullptr, kReportHitPoints);
}

void Unit::Update() {
    if (action == kActionDead) return;
    const uint32_t turn = ServerFields().turn;
    // At one point every fourth turn, a unit at -1 takes about 36 turns to reach -10, where
    // ExecuteAction lets it die. At exactly 0 it neither sinks nor recovers.
    if (hitPoints < 0) {
        // Unconscious: slowly towards death.
        if (turn % 4 == 0) {
            hitPoints = static_cast<int16_t>(hitPoints - 1);
            ReportUnitChange(this, owner, kReportHitPoints);
        }
        return;
    }
    if (hitPoints == 0) return;
    const int64_t factor = TicksPastBusy() <= kRestingAfter ? 1 : 3;
    // Comparing with the id spreads the work: each unit regenerates hit points on one turn in
    // four, and different ids fall on different turns.
    if (hitPoints < maxHitPoints && hitPointPeriod != 0 && turn % 4 == static_cast<uint32_t>(id) % 4) {
        // Counted in hundredths, so slow gains are not lost to rounding. With 20 hit points,
        // fraction 50, maximum 30, period 100, no bonus and factor 1, t is 2000 + 50 + 60 = 2110,
        // giving 21 and fraction 10.
        const int64_t t = int64_t{hitPoints} * 100 + hitPointFraction +
                          int64_t{maxHitPoints} * 2 * (bonus.hitPointRegenBonus + 100) * factor / hitPointPeriod;
        hitPointFraction = static_cast<uint8_t>(t % 100);
        hitPoints = static_cast<int16_t>(std::min<int64_t>(t / 100, maxHitPoints));
        ReportUnitChange(this, nullptr, kReportHitPoints);
    }
    // A kind whose table gives no mana period does not regenerate mana.
    if (mana < maxMana && manaPeriod != 0) {
        // Same scheme as hit points, but run every turn and without the doubling. Mana 10 of 40
        // with period 50, no fraction or bonus and factor 3 gives 1000 + 240 = 1240, so 12 and
        // fraction 40.
        const int64_t t =
            int64_t{mana} * 100 + manaFraction + int64_t{maxMana} * (bonus.manaRegenBonus + 100) * factor / manaPeriod;
        manaFraction = static_cast<uint8_t>(t % 100);
        mana = static_cast<int16_t>(std::min<int64_t>(t / 100, maxMana));
        ReportUnitChange(this, nullptr, kReportMana);
    }
}
