/*
 * Sets up and takes down the AI controller, and supplies its random numbers and the starting
 * hit-point limits of units. Construction reads the settings and clears the script state, then
 * ties the controller to the diplomacy table and the map; destruction undoes the ties that still
 * point at it. The random source is a single 32-bit state that each draw advances, so the order of
 * draws decides the results.
 */
#include "worldmap/server_ai.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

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
constexpr uint8_t kSpecialThresholdsAtStart[ServerAI::kSpecialThresholds] = {0, 0, 75, 65, 85, 65, 95, 65};

}  // namespace

// ---------------------------------------------------------------- helpers

AIRandom::AIRandom() : state_(platform::TimeMs()) {}

// A linear congruential step that wraps modulo 2^32. The result is bits 16 to 30 of the new state,
// because the low bits of such a generator repeat in short cycles.
int32_t AIRandom::Raw() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
}

int32_t AIRandom::Scaled(int32_t a) { return static_cast<int32_t>(int64_t{a} * Raw() / kDivisor); }

// Both ends can come up, and b is not passed as long as b >= a: Range(1, 6) with a raw value of
// 32767 gives 1 + 196602 / 32768 = 6. The product is taken in 64 bits because a wide range would
// overflow 32.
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
    // Lists refilled by every search keep their nodes, so a warm turn
    // allocates nothing.
    for (TokenList* list : {&visibleTargets, &fallenTargets, &friends, &enemies, &groupScratch, &sightList, &castListA,
                            &castListB, &castListC})
        list->KeepNodes();
    if (serverMap) serverMap->scratchList.KeepNodes();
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
    minimalGuardRange = std::clamp(GetIntSetting(registry, kSettingsFile, "Scanning", "MinimalGuardRange", kDefaultGuardRange), 0, 255);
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
    // Has to follow the fill, which would otherwise leave this slot at 0.
    scriptValues[kValueAlwaysOne] = 1;
    secondValues.fill(0);
    patternFlags.fill(0);
    checks.RemoveAll();
    instants.RemoveAll();
    patterns.RemoveAll();
    scriptDebug = 0;
}

// ---------------------------------------------------------------- hit points

void ServerAI::InitUnitHpThresholds(Unit* unit) {
    if (!unit || !unit->aiState || !unit->IsHumanoid()) return;
    UnitAIState& ai = *unit->aiState;
    const int32_t full = unit->maxHitPoints;
    // Spell users are tested first, so a caster with a ranged attack still lands in class 2. With
    // 50 hit points it gets an avoid limit of 50 and a flee limit of 12, the quarter being rounded
    // down.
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
