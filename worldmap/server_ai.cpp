#include "worldmap/server_ai.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/clock.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/unit_path_state.h"

ServerAI* g_serverAI = nullptr;

namespace {

constexpr const char* kSettingsFile = "World\\Data\\ai.reg";
constexpr int kDefaultGuardRange = 10;
constexpr int kStartGuardShortRange = 20;
constexpr int kMaxDefenders = 10;
constexpr int kRetreatDistance = 10;
constexpr uint8_t kSpecialThresholdsAtStart[ServerAI::kSpecialThresholds] = {0, 0, 75, 65, 85, 65, 95, 65};

// Group members within this many tiles of their centre keep formation
// under formation mode 2.
constexpr int kFormationCohesion = 2;

Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }

std::vector<Unit*> MembersOf(const UnitGroup* group) {
    std::vector<Unit*> members;
    if (!group) return members;
    TokenIterator it;
    for (Token* t = it.First(group->units); t; t = it.Next())
        if (Unit* u = AsUnit(t); u && u->position) members.push_back(u);
    return members;
}

uint16_t TileOf(const Unit* unit) { return unit && unit->position ? unit->position->GetIndex() : 0; }


}  // namespace

// ---------------------------------------------------------------- helpers

AIRandom::AIRandom() : state_(platform::TimeMs()) {}

int32_t AIRandom::Raw() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
}

int32_t AIRandom::Scaled(int32_t a) { return static_cast<int32_t>(int64_t{a} * Raw() / kDivisor); }

int32_t AIRandom::Range(int32_t a, int32_t b) {
    return a + static_cast<int32_t>(int64_t{Raw()} * (int64_t{b} - a + 1) / kDivisor);
}

// ---------------------------------------------------------------- lifetime

ServerAI::ServerAI(ServerMap* map, PlayerList* players) {
    ReadSettings();
    ResetScriptState();
    diplomacyTable.owner = this;
    serverMap = map;
    if (serverMap) serverMap->SetOwnerAI(this);
    playerList = players;
    paused = 0;
}

ServerAI::~ServerAI() {
    checks.RemoveAll();
    instants.RemoveAll();
    patterns.RemoveAll();
    // Neither the map nor the players may reach a controller that is gone.
    if (serverMap && serverMap->ownerAI == this) serverMap->SetOwnerAI(nullptr);
    if (g_serverAI == this) g_serverAI = nullptr;
}

void ServerAI::ReadSettings() {
    CRegistry registry;
    try {
        CResFile file(kSettingsFile, CFile::modeRead | CFile::shareDenyNone);
        registry.Read(file);
    } catch (const std::exception&) {
        // Without the file, or with a damaged one, the default stands.
    }
    // Guard ranges are bytes of the group order.
    minimalGuardRange = std::clamp(registry.GetInt("Scanning", "MinimalGuardRange", kDefaultGuardRange), 0, 255);
}

void ServerAI::ResetScriptState() {
    std::copy(std::begin(kSpecialThresholdsAtStart), std::end(kSpecialThresholdsAtStart), specialThresholds.begin());
    specialFlag = 0;
    specialState.fill(0);
    scanRecord = MapScanner{};
    castBlock.fill(0);
    for (auto& r : castRecords) r.fill(0);
    castValue = 0;
    castRecord.fill(0);
    scriptTurn = 0;
    scriptValues.fill(0);
    scriptValues[kValueAlwaysOne] = 1;
    secondValues.fill(0);
    patternFlags.fill(0);
    checks.RemoveAll();
    instants.RemoveAll();
    patterns.RemoveAll();
    scriptDebug = 0;
}

// ---------------------------------------------------------------- later behaviours

// Computer mages' spell tactics belong to the group AI; a 0 leaves the
// plain attack (or no cast) to the caller.
int ServerAI::ComputerCasterChoice(Unit*, Unit*) { return 0; }
int ServerAI::ComputerIdleCasterChoice(Unit*, TokenList*) { return 0; }

// ---------------------------------------------------------------- group orders

void ServerAI::ClearGroupOrder(UnitGroup* group) {
    for (Unit* u : MembersOf(group)) {
        ResetOrder(u);
        if (u->aiState) {
            u->aiState->orderDone = 0;
            u->aiState->orderMark = 0;
        }
    }
    group->order->orderCode() = GroupOrder::kOwnOrders;
}

void ServerAI::CommandGroupHold(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    for (Unit* u : MembersOf(group)) OrderHoldHere(u);
    group->order->orderCode() = GroupOrder::kHold;
}

void ServerAI::CommandGroupMove(UnitGroup* group, int x, int y) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    const std::vector<Unit*> members = MembersOf(group);
    GroupOrder& order = *group->order;

    int mode = defaultFormation;
    if (group->owner && group->owner->groupSettings) mode = group->owner->groupSettings->FormationMode();
    int cx = 0, cy = 0;
    if (!members.empty()) {
        uint64_t fx = 0, fy = 0;
        for (const Unit* u : members) {
            fx += u->position->GetFineX();
            fy += u->position->GetFineY();
        }
        cx = static_cast<int>(fx / members.size()) >> 8;
        cy = static_cast<int>(fy / members.size()) >> 8;
    }
    bool formation = mode == 1;
    if (mode == 2) {
        formation = std::all_of(members.begin(), members.end(), [&](const Unit* u) {
            return ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), cx, cy) <= kFormationCohesion;
        });
    }
    if (formation && !members.empty()) {
        int pace = 250;
        for (Unit* u : members) {
            const int dx = u->position->GetX() - cx, dy = u->position->GetY() - cy;
            if (u->aiState) {
                u->aiState->formationOffsetX = static_cast<int16_t>(dx);
                u->aiState->formationOffsetY = static_cast<int16_t>(dy);
            }
            OrderMove(u, x + dx, y + dy);
            pace = std::min(pace, std::max<int>(u->speed, 0));
        }
        order.groupSpeed() = static_cast<uint8_t>(pace);
    } else {
        for (Unit* u : members) OrderMove(u, x, y);
    }
    order.orderCode() = GroupOrder::kMoveAndFight;
    order.SetWord(GroupOrder::kTargetTile, PackTile(x, y));
}

void ServerAI::MeasureGroup(UnitGroup* group) {
    GroupOrder& order = *group->order;
    const std::vector<Unit*> members = MembersOf(group);
    int cx = 0, cy = 0;
    if (!members.empty()) {
        int sx = 0, sy = 0;
        for (const Unit* u : members) {
            sx += u->position->GetX();
            sy += u->position->GetY();
        }
        cx = sx / static_cast<int>(members.size());
        cy = sy / static_cast<int>(members.size());
    }
    int spread = 0, sight = 0, radius = 0;
    for (const Unit* u : members) {
        const int d = ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), cx, cy);
        const int s = u->pathState ? u->pathState->sightRadius : 0;
        spread = std::max(spread, d);
        sight = std::max(sight, s);
        radius = std::max(radius, d + s);
    }
    order.SetLong(GroupOrder::kCentre, cx | cy << 16);
    order.SetWord(GroupOrder::kCentreTile, PackTile(cx, cy));
    order.bytes[GroupOrder::kSpread] = static_cast<uint8_t>(spread);
    order.bytes[GroupOrder::kLargestSight] = static_cast<uint8_t>(sight);
    order.bytes[GroupOrder::kRadius] = static_cast<uint8_t>(std::min(radius, 255));
}

void ServerAI::StartGuard(UnitGroup* group, int range, uint8_t code, int shortRangeTo) {
    if (!group || !group->order) return;
    range = std::clamp(range, 0, 255);
    ClearGroupOrder(group);
    for (Unit* u : MembersOf(group)) OrderGuard(u);
    GroupOrder& order = *group->order;
    order.orderCode() = code;
    MeasureGroup(group);
    order.SetWord(GroupOrder::kHomeTile, order.Word(GroupOrder::kCentreTile));
    int guard = order.bytes[GroupOrder::kRadius];
    if (range != 0 && guard < range)
        guard = range;
    else if (range == 0 && guard < minimalGuardRange)
        guard = shortRangeTo;
    order.guardRange() = static_cast<uint8_t>(guard);
    order.bytes[GroupOrder::kBaseGuardRange] = static_cast<uint8_t>(guard);
    order.bytes[GroupOrder::kGuardReset] = 0;
}

void ServerAI::GroupGuard(UnitGroup* group, int range) {
    StartGuard(group, range, GroupOrder::kGuard, minimalGuardRange);
}

void ServerAI::GroupStartGuard(UnitGroup* group, int range) {
    StartGuard(group, range, GroupOrder::kStartGuard, kStartGuardShortRange);
}

// ---------------------------------------------------------------- combat

uint32_t ServerAI::TargetValue(const Unit* attacker, const Unit* target) const {
    if (!attacker || !target) return kCannotAttack;
    const int row = attacker->attackRange >= 2 ? 0 : attacker->GetMoveClass();
    int column = target->GetMoveClass();
    if (column == 1 && target->attackRange >= 2) column = 0;
    if (row < 0 || row > 3 || column < 0 || column > 3) return kCannotAttack;
    const int preference = attackPreference[row][column];
    if (preference == 0) return kCannotAttack;

    int d = attacker->position && target->position
                ? ServerMap::GetTileDistance(attacker->position->GetIndex(), target->position->GetIndex())
                : 0;
    if (attacker->attackRange >= 2) d = attacker->attackRange < d ? d + 1 - attacker->attackRange : 1;
    int turn = 0;
    if (serverMap && attacker->pathState && attacker->position && target->position)
        turn = ServerMap::AngleDifference(attacker->pathState->angle, serverMap->AngleToUnit(attacker, target));
    int64_t s = int64_t{d} * 256 + turn;
    // A clever one-tile attacker shuns poor matches and seeks good ones.
    if (attacker->GetSize() == 1 && attacker->mind >= 15) {
        if (preference == 1) s += s / 2;
        if (preference == 4) s -= s / 4;
    }
    return static_cast<uint32_t>(std::min<int64_t>(s, kCannotAttack - 1));
}

uint32_t ServerAI::CentreOf(const TokenList& units) const {
    uint64_t sx = 0, sy = 0, n = 0;
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) {
        if (!t->position) continue;
        sx += t->position->GetFineX();
        sy += t->position->GetFineY();
        ++n;
    }
    if (n == 0) return 0;
    return static_cast<uint32_t>(sy / n) << 16 | static_cast<uint32_t>(sx / n);
}

void ServerAI::OnUnitAttacked(Unit* attacker, Unit* victim, int /*flag*/) {
    if (!attacker || !victim || !victim->aiState || !attacker->position || !victim->position) return;
    UnitAIState& ai = *victim->aiState;
    ai.attacked = 1;
    ai.alarmTile = TileOf(attacker);
    ai.alarmCount = 0;
    // Telling the group tactics and the relations comes with them.
    ai.lastAttacker = attacker;
    ai.attackSegment = static_cast<int32_t>(ServerFields().segment);

    const int dx = victim->position->GetFineX() - attacker->position->GetFineX();
    const int dy = victim->position->GetFineY() - attacker->position->GetFineY();
    const int m = std::max(std::abs(dx), std::abs(dy));
    if (m == 0) {
        // No line to retreat along: the victim stays where it is.
        ai.retreatTile = TileOf(victim);
        return;
    }
    // Near an edge the line leaves the map; the retreat stops at the edge.
    MapPos retreat;
    retreat.map = victim->position->map ? victim->position->map : serverMap;
    retreat.ClampToPlayArea(victim->position->GetX() + dx * kRetreatDistance / m,
                            victim->position->GetY() + dy * kRetreatDistance / m);
    ai.retreatTile = retreat.GetIndex();
}

void ServerAI::SelectDefenders(Unit* attacker, Unit* victim, TokenList* list, int count, int range) {
    if (!list) return;
    list->RemoveAll();
    OnUnitAttacked(attacker, victim);
    if (victim) list->Add(victim);
    count = std::clamp(count, 0, kMaxDefenders);
    if (!attacker || !attacker->position || count == 0) return;
    const TokenList* source = serverMap && serverMap->unitList ? serverMap->unitList : g_unitList;
    if (!source) return;

    struct Candidate {
        Unit* unit;
        bool fallen;
        int distance;
    };
    std::vector<Candidate> candidates;
    TokenIterator it;
    for (Token* t = it.First(*source); t; t = it.Next()) {
        Unit* u = AsUnit(t);
        if (!u || u == attacker || u == victim || !u->position || u->action == Unit::kActionDead) continue;
        const int d = ServerMap::GetTileDistance(attacker->position->GetIndex(), u->position->GetIndex());
        if (d > range || !diplomacyTable.IsHostile(attacker, u)) continue;
        candidates.push_back({u, u->hitPoints < 1, d});
    }
    // The living come before the fallen; among equals the list order holds.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.fallen != b.fallen ? !a.fallen : a.distance < b.distance;
    });
    for (size_t i = 0; i < candidates.size() && static_cast<int>(i) < count; ++i) list->Add(candidates[i].unit);
}

void ServerAI::InitUnitHpThresholds(Unit* unit) {
    if (!unit || !unit->aiState || !unit->IsHumanoid()) return;
    UnitAIState& ai = *unit->aiState;
    const int32_t full = unit->maxHitPoints;
    if (unit->spellbook || (unit->flags & Unit::kHasSpellbook)) {
        ai.hitPointClass = 2;
        ai.avoidHitPoints = full;
        ai.fleeHitPoints = full / 4;
    } else if (unit->attackRange > 1 && unit->GetMoveClass() != 3) {
        ai.hitPointClass = 1;
        ai.avoidHitPoints = full / 2;
        ai.fleeHitPoints = 0;
    } else {
        ai.hitPointClass = 0;
        ai.avoidHitPoints = 0;
        ai.fleeHitPoints = 0;
    }
}

// ---------------------------------------------------------------- diplomacy

void ServerAI::ClearDiplomacyEntry(const Player* player) {
    if (player) diplomacyTable.ClearListing(player->id);
}
