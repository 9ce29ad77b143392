// The AI turn: the activation pass, the mission script, every awake
// group's tactics and the map's invisible casters, each part timed; and
// what a player with cheats may ask of it by the debug keys, the hit-point
// limits of retreating units.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/token.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Tested against a unit's activeSpells: while the bit is set, the virtual casters pass the unit
// over.
constexpr uint32_t kHidden = 0x1000;
constexpr int kKinds = 200;  // the per-kind tables of the experience listing
// Splits the average segment count of a turn once more, into a figure per segment.
constexpr int kSegmentsPerTurn = 16;

// Letters count from a = 0, so d is 3 and u is 20.
enum DebugKey : int { kKeyD = 3, kKeyH = 7, kKeyI = 8, kKeyQ = 16, kKeyT = 19, kKeyU = 20 };

constexpr const char* kHelpLines[] = {
    " <Alt-h>     This help\n",        " <Alt-q>     Safe mode on/off\n",   " <Alt-t>     Script tracing on/off\n",
    " <Alt-i>     Last turn full info\n", " <Alt-d>     Turn timings debug\n", " <Alt-u>     XP statistics\n",
};

// Every text of the AI goes to every player.
void Send(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into 128 bytes; vsnprintf cuts a longer text to 127 characters and still terminates it.
void Send(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ReportText(text, nullptr);
}

// Divides by the turns run, 0 before the first turn.
int32_t PerTurn(int64_t total, int64_t turns) { return turns > 0 ? static_cast<int32_t>(total / turns) : 0; }

// The map's own unit list comes first, the global one stands in without it. Both may be missing,
// so callers test the result for null.
const TokenList* MapUnits(const ServerMap* map) {
    return map && map->unitList ? map->unitList : static_cast<const TokenList*>(g_unitList);
}

}  // namespace

void ServerAI::ReserveScratch() {
    // Each unit at most once in a list, an alarm tile per unit; the slack
    // covers units that join during the turn.
    constexpr int kSlack = 64;
    // Runs at the start of every turn because the unit count changes between turns. With 100 units
    // on the map each container gets room for 164 entries.
    const TokenList* units = MapUnits(serverMap);
    const int n = (units ? units->GetCount() : 0) + kSlack;
    for (TokenList* list : {&visibleTargets, &fallenTargets, &friends, &enemies, &groupScratch, &sightList, &castListA,
                            &castListB, &castListC})
        list->ReserveNodes(n);
    if (serverMap) serverMap->scratchList.ReserveNodes(n);
    const size_t size = static_cast<size_t>(n);
    alarmScratch_.reserve(size);
    candidateCosts_.reserve(size);
    candidateUnits_.reserve(size);
    nearLiving_.reserve(size);
    nearFallen_.reserve(size);
}

void ServerAI::RunTurn() {
    const MeterScope measured(meter, true);
    ReserveScratch();
    // The turn timer encloses the three part timers, so its time also holds what runs between
    // them.
    timers[kTurnTimer].Start();
    // In safe mode the scanner does not run. lastActivationMs then keeps its earlier value and the
    // total does not grow, while turnsRun still counts the turn.
    if (!safeMode) {
        timers[kActivationTimer].Start();
        if (serverMap) serverMap->scanner.Update();
        lastActivationMs = timers[kActivationTimer].Stop();
        activationMsTotal += lastActivationMs;
    }

    timers[kScriptTimer].Start();
    RunScript();
    lastScriptMs = timers[kScriptTimer].Stop();
    scriptMsTotal += lastScriptMs;

    timers[kAITimer].Start();
    if (playerList) {
        const std::vector<Player*>& players = playerList->Players();
        // Both loops go by index and read the size again on each pass, so a list that changes
        // while a group thinks leaves no stale iterator behind.
        for (size_t i = 0; i < players.size(); ++i) {
            Player* p = players[i];
            if (!p->groups) continue;
            const std::vector<UnitGroup*>& groups = p->groups->Groups();
            for (size_t j = 0; j < groups.size(); ++j) {
                UnitGroup* g = groups[j];
                // Safe mode ignores the active flag, since no activation pass ran this turn; a
                // group without an order record is skipped in either mode.
                if (g->order && (safeMode || g->order->active() != 0)) GroupThink(g);
            }
        }
    }
    // The casters act after the groups and are timed as part of the AI.
    CastersTurn();
    lastAIMs = timers[kAITimer].Stop();
    aiMsTotal += lastAIMs;

    // Counted before the average below, so the divisor is at least 1 even on the first turn.
    ++turnsRun;
    lastTurnMs = timers[kTurnTimer].Stop();
    turnMsTotal += lastTurnMs;
    if (ServerFields().turnTracing) Send("Stats: last turn - %d, average: %d.\n", lastTurnMs, turnMsTotal / turnsRun);
}

// ---------------------------------------------------------------- casters

void ServerAI::CastersTurn() {
    const TokenList* units = MapUnits(serverMap);
    if (!units) return;
    TokenIterator casters;
    // Each caster with a known spell gets at most one target per turn, drawn at random from the
    // units that pass the test below.
    for (Token* c = casters.First(g_world.virtualCasters); c; c = casters.Next()) {
        auto* caster = dynamic_cast<VirtualCaster*>(c);
        if (!caster) continue;
        const int spellId = caster->castSpec[VirtualCaster::kSpellId];
        const int level = caster->castSpec[VirtualCaster::kSpellParam];
        const int x = caster->castSpec[VirtualCaster::kTargetX], y = caster->castSpec[VirtualCaster::kTargetY];
        // The casterFlags field serves as the reach in tiles, measured from the target tile of the
        // cast spec and not from the caster's own position.
        const int range = caster->casterFlags;
        const Spell* prototype = Services().GetSpellPrototype(spellId);
        if (!prototype) continue;
        const bool beneficial = prototype->isFriendly != 0;
        const uint16_t tile = PackTile(x, y);
        auto eligible = [&](const Token* t) {
            if (!t->IsUnit() || !t->position) return false;
            const auto* u = static_cast<const Unit*>(t);
            if ((u->activeSpells & kHidden) || ServerMap::GetTileDistance(tile, t->position->GetIndex()) > range)
                return false;
            // War is read from the caster's side toward the unit's. If either has no owner the
            // unit counts as not hostile, so an ownerless caster finds targets for friendly spells
            // only.
            const bool hostile = caster->owner && u->owner &&
                                 (diplomacyTable.Entry(caster->owner->id, u->owner->id) & DiplomacyTable::kWar) != 0;
            // A friendly spell takes units that are not hostile, a harmful one takes hostile
            // units; the two flags must differ.
            return hostile != beneficial;
        };
        // First pass of two: the number of candidates must be known before one can be drawn with
        // no list of them being built.
        int count = 0;
        TokenIterator it;
        for (Token* t = it.First(units); t; t = it.Next())
            if (eligible(t)) ++count;
        if (count == 0) continue;
        int k = RandomBetween(1, count);
        for (Token* t = it.First(units); t; t = it.Next()) {
            // Only eligible units lower k, because the test before it short-circuits. With three
            // candidates and k = 2, the first leaves k at 1 and is passed over, the second brings
            // it to 0 and is chosen. Both passes must walk the same list with the same test.
            if (!eligible(t) || --k > 0) continue;
            Services().AddMoveTask(x, y, t, spellId, level);
            break;
        }
    }
}

// ---------------------------------------------------------------- debug keys

void ServerAI::HandleDebugKey(Player* player, int letter) {
    // Keys from players without high rank are dropped without a reply.
    if (!player || !player->IsHighRank()) return;
    GameServerFields& fields = ServerFields();
    switch (letter) {
    case kKeyD:
        // RunTurn reads this flag at its end to send the line with the last and average turn
        // times.
        fields.turnTracing = !fields.turnTracing;
        Send(fields.turnTracing ? "Turn tracing turned on.\n" : "Turn tracing turned off.\n");
        break;
    case kKeyH:
        for (const char* line : kHelpLines) Send("%s", line);
        break;
    case kKeyI:
        PrintTurnStatistics();
        break;
    case kKeyQ:
        // Takes effect with the next RunTurn, which then skips activation and lets every group
        // that has an order think.
        safeMode = !safeMode;
        Send(safeMode ? "Safe mode turned on.\n" : "Safe mode turned off.\n");
        break;
    case kKeyT:
        fields.scriptTracing = !fields.scriptTracing;
        Send(fields.scriptTracing ? "Script tracing turned on.\n" : "Script tracing turned off.\n");
        break;
    case kKeyU:
        PrintMissionXP(player);
        break;
    default:
        break;
    }
}

void ServerAI::PrintTurnStatistics() {
    const int32_t active = serverMap ? serverMap->scanner.seen : 0;
    const int32_t scripted = serverMap ? serverMap->scanner.forced : 0;
    const TokenList* units = MapUnits(serverMap);
    const int32_t objects = units ? units->GetCount() : 0;
    // Held in 64 bits so that the product with kSegmentsPerTurn below cannot overflow. Before the
    // first turn it is 0 and PerTurn yields 0 for each average.
    const int64_t turns = turnsRun;
    Send("Last Turn Statistics:\n");
    Send("\n");
    Send("Turn: %d, Segment: %d, Active - %d/%d.\n", lastTurnMs, segmentCounter, active, objects);
    Send("AI:   %d, Script:  %d, Activating: %d.\n", lastAIMs, lastScriptMs, lastActivationMs);
    Send("\n");
    Send("Average Turn Statistics:\n");
    Send("\n");
    // The segment figure is shown per turn and, in brackets, per segment: a total of 3200 after 10
    // turns prints as 320(20).
    Send("Turn: %d, Segment: %d(%d), Scripted - %d.\n", PerTurn(turnMsTotal, turns), PerTurn(segmentCounter2, turns),
         PerTurn(segmentCounter2, turns * kSegmentsPerTurn), scripted);
    Send("AI:   %d, Script:  %d, Activating: %d.\n", PerTurn(aiMsTotal, turns), PerTurn(scriptMsTotal, turns),
         PerTurn(activationMsTotal, turns));
    Send("\n");
}

void ServerAI::PrintMissionXP(Player* player) {
    if (!player) return;
    std::array<int32_t, kKinds> counts{};
    std::array<int32_t, kKinds> experience{};
    // Holds the last unit met of each kind, needed only to find the name to print.
    std::array<const Unit*, kKinds> named{};
    int32_t humans = 0, humanXp = 0, monsters = 0, monsterXp = 0;
    if (const TokenList* units = MapUnits(serverMap)) {
        TokenIterator it;
        for (Token* t = it.First(units); t; t = it.Next()) {
            if (!t->IsUnit() || !t->owner) continue;
            // Only units whose owner the asking player is at war with are listed; the relation is
            // read from the player's side.
            if (!(diplomacyTable.Entry(player->id, t->owner->id) & DiplomacyTable::kWar)) continue;
            const auto* u = static_cast<const Unit*>(t);
            // Humanoids share one line whatever their type, so they stay out of the per-kind
            // tables.
            if (u->IsHumanoid()) {
                ++humans;
                humanXp += u->value;
                continue;
            }
            ++monsters;
            monsterXp += u->value;
            // Kinds beyond the tables count in the totals only.
            if (u->type >= kKinds) continue;
            ++counts[u->type];
            experience[u->type] += u->value;
            named[u->type] = u;
        }
    }
    Send("Mission units stats:\n");
    Send("\n");
    if (humans > 0) Send("%-3d Humans          ( %-6d xp )\n", humans, humanXp);
    // Kind 0 gets no line of its own, though its units are part of the totals.
    for (int kind = 1; kind < kKinds; ++kind) {
        if (counts[kind] == 0) continue;
        const Unit* u = named[kind];
        // The static row's name is preferred, as the line stands for the whole kind; a unit
        // without a row lends its own name.
        const std::string name = u->staticRow ? u->staticRow->name : u->name;
        Send("%-3d %-15s ( %-6d xp )\n", counts[kind], name.c_str(), experience[kind]);
    }
    Send("\n\nTotal monsters: %d, total monster xp: %d.\n", monsters, monsterXp);
    Send("\n\nTotal mission: %d, total mission xp: %d.\n", monsters + humans, monsterXp + humanXp);
}

// ---------------------------------------------------------------- hit-point limits

void ServerAI::SetHpPercent(int a, int b, int c, Player* player, bool upper) {
    const TokenList* units = MapUnits(serverMap);
    if (!units) return;
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) {
        if (!t->IsUnit() || !t->owner) continue;
        // With a player given, only that player's units are set; with null, the units of every
        // side that is not a computer's.
        if (player ? t->owner != player : t->owner->isComputer == 1) continue;
        auto* u = static_cast<Unit*>(t);
        UnitAIState* ai = u->aiState;
        if (!ai) continue;
        int percent = 0;
        // The unit's hit-point class picks which of the three percentages applies to it.
        switch (ai->hitPointClass) {
        case 0: percent = a; break;
        case 1: percent = b; break;
        case 2: percent = c; break;
        default:
            // An unknown class is put back to 0 and the unit keeps its present limit; a later call
            // then treats it as class 0.
            ai->hitPointClass = 0;
            continue;
        }
        // The product is formed in 64 bits and the division rounds toward zero: 30 percent of 85
        // hit points is 2550 / 100, so 25.
        const int32_t limit = static_cast<int32_t>(int64_t{percent} * u->maxHitPoints / 100);
        (upper ? ai->avoidHitPoints : ai->fleeHitPoints) = limit;
    }
}

// The upper limit is stored in avoidHitPoints.
void ServerAI::SetUpperHpPercent(int a, int b, int c, Player* player) { SetHpPercent(a, b, c, player, true); }

// The lower limit is stored in fleeHitPoints.
void ServerAI::SetLowerHpPercent(int a, int b, int c, Player* player) { SetHpPercent(a, b, c, player, false); }
