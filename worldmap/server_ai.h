#pragma once
// The game server's AI controller: one per running map, in g_serverAI. It
// drives the computer players' units and groups, runs the mission script,
// holds the diplomacy table and keeps the turn statistics.
#include <array>
#include <cstdint>
#include <vector>

#include "world/token_list.h"
#include "worldmap/ai_records.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/perf_timer.h"
#include "scenario/scenario_api.h"
#include "worldmap/script_model.h"
#include "worldmap/server_map.h"

class CArchive;
class Player;
class Spell;
class Token;
class PlayerList;
class Unit;
class UnitGroup;

// The AI's own random source, apart from the world's rolls so that the AI
// does not shift them.
class AIRandom {
public:
    static constexpr int32_t kDivisor = 32768;

    AIRandom();  // seeded from the clock
    explicit AIRandom(uint32_t seed) { Seed(seed); }
    void Seed(uint32_t seed) { state_ = seed; }
    // For saved worlds: Seed(State()) resumes the sequence.
    uint32_t State() const { return state_; }

    int32_t Raw();                       // 0 .. 32767
    int32_t Scaled(int32_t a);           // a * raw / 32768
    int32_t Range(int32_t a, int32_t b); // a + raw * (b - a + 1) / 32768

    int32_t divisor = kDivisor;

private:
    uint32_t state_ = 1;
};

class ServerAI {
public:
    static constexpr int kScriptValues = 1000;
    static constexpr int kSpecialThresholds = 8;
    enum Timer { kTurnTimer = 0, kActivationTimer, kScriptTimer, kAITimer, kTimers };
    // Script values with a meaning of their own.
    static constexpr int kValueAlwaysOne = 901;
    static constexpr int kValueAITurns = 999;
    static constexpr uint32_t kCannotAttack = 0xFFFFFF;

    // Reads "World\Data\ai.reg"; registers with the map when one is given.
    ServerAI(ServerMap* map, PlayerList* players);
    ServerAI() : ServerAI(nullptr, nullptr) {}
    ~ServerAI();
    ServerAI(const ServerAI&) = delete;
    ServerAI& operator=(const ServerAI&) = delete;

    // ---------------------------------------------------------------- turn
    // One AI turn: each group runs its group order.
    void RunTurn();
    // One AI step of a unit, at the start of its segment step.
    void ThinkUnit(Unit* unit);
    // The special behaviours of orders 24 and 25.
    void RunOrder24(Unit* unit);
    void RunOrder25(Unit* unit);

    // ------------------------------------------------------------- orders
    // Cancels movement and action, then holds the unit's tile (order 12)
    // and marks the order done.
    void FinishOrder(Unit* unit);
    // Clears the current order and holds the unit's tile (order 12).
    void OrderHold(Unit* unit);
    // Finishes the group's order and gives it the hold order.
    void CommandGroupHold(UnitGroup* group);
    // Move and fight to the tile, in formation when the owner's mode wants.
    void CommandGroupMove(UnitGroup* group, int x, int y);
    // Every member guards its tile; range 0 takes minimalGuardRange.
    void GroupGuard(UnitGroup* group, int range);
    // As GroupGuard with the start-guard order; range 0 lifts a short
    // guard range to 20.
    void GroupStartGuard(UnitGroup* group, int range);

    // ------------------------------------------------------------- combat
    // Distance x 256 plus the turn needed, weighted by the attack preference
    // table, dearer for a target held by a spell; kCannotAttack when the
    // attacker cannot attack the target.
    uint32_t ScoreEnemy(const Unit* attacker, const Unit* target) const;
    // Average fine y << 16 | average fine x of the list's tokens; 0 when empty.
    uint32_t CentreOf(const TokenList& units) const;
    // Attacked mark, alarm tile, the relations, last attacker and the
    // retreat tile. A provoking hit (an area effect on the victim's tile)
    // is tolerated a while by the victim's side.
    void OnUnitAttacked(Unit* attacker, Unit* victim, int provoke = 0);
    // 0: go on; 1 or 2: wait for the unit on (or leaving) the tile.
    int ShouldWaitForBlocker(const Unit* unit, uint16_t tile) const;
    // The hit-point limits of a newly initialised unit.
    void InitUnitHpThresholds(Unit* unit);

    // ------------------------------------------------------------ casting
    // Non-zero when the mage cast at the target.
    int ComputerCasterChoice(Unit* mage, Unit* target);
    // 1 when the mage cast on itself or an ally of the list.
    int ComputerIdleCasterChoice(Unit* mage, TokenList* allies);

    // ------------------------------------------------------------- script
    void ExecuteInstant(int number);

    // ------------------------------------------ group orders and tactics (group_ai.cpp)
    // Every group order starts by clearing the members' orders. Members with
    // a current spell cast it at the target (or tile), the others hold.
    void GroupAttack(UnitGroup* group, Unit* target, Spell* spell);
    void GroupCastAt(UnitGroup* group, int x, int y, Spell* spell);
    // A move in formation when the owner's mode wants one (group order 4;
    // the second, 5, also fights what it meets on the way).
    void GroupMove(UnitGroup* group, int x, int y);
    void GroupMoveFormation(UnitGroup* group, int x, int y);
    void GroupStandAt(UnitGroup* group, int x, int y);
    void GroupRoam(UnitGroup* group);
    // Members able to attack the target do; the others hold.
    void GroupAttackUnit(UnitGroup* group, Unit* target);
    void GroupHold(UnitGroup* group);
    void GroupStandGround(UnitGroup* group);
    void GroupFlee(UnitGroup* group);
    void GroupAssist(UnitGroup* group, Unit* unit, int distance);
    void GroupFollow(UnitGroup* group, Unit* unit, int distance);
    void GroupPatrol(UnitGroup* group, int x, int y);
    // ScoreEnemy for holding units: only what is next to them or within a
    // ranged unit's reach counts.
    uint32_t ScoreEnemyHold(const Unit* unit, const Unit* enemy) const;
    // GatherUnitsNear, keeping the enemies the group may see: the visible
    // targets, or the fallen when no one living is left.
    void GatherEnemies(UnitGroup* group);
    // Each member's tacticsTarget: the candidate of the smallest score.
    void AssignEnemies(UnitGroup* group);
    void AssignEnemiesHold(UnitGroup* group);
    // One group's AI turn by its group order, then the retreat check.
    void GroupThink(UnitGroup* group);
    // The targets of a multi-target spell: the target first, then up to
    // n - 1 more of the caster's enemies within range, cheapest first.
    void SelectSpellTargets(Unit* caster, Unit* target, TokenList* list, int n, int range);
    // A computer hero's attack spell at the enemy: 1 when a cast was set up.
    int ChooseAttackSpell(Unit* unit, Unit* enemy);
    // A computer hero's heal or blessing for itself or a unit of the list.
    int ChooseSupportSpell(Unit* hero, TokenList* units);

    // ------------------------------------------------ the turn (ai_turn.cpp)
    // Alt with a letter (0 for a .. 25 for z) from a player with cheats.
    void HandleDebugKey(Player* player, int letter);
    void PrintTurnStatistics();
    void PrintMissionXP(Player* player);
    // The withdraw (upper) and flee (lower) limits, in percent of the
    // maximum by hit-point class, of the player's units or, with none, of
    // every human player's.
    void SetUpperHpPercent(int a, int b, int c, Player* player);
    void SetLowerHpPercent(int a, int b, int c, Player* player);
    // The map's invisible casters each cast at a unit in their range.
    void CastersTurn();
    // Measuring hooks, called around RunTurn (turn true) and every
    // ThinkUnit (turn false) when set.
    struct Meter {
        virtual ~Meter() = default;
        virtual void Enter(bool turn) = 0;
        virtual void Leave() = 0;
    };
    Meter* meter = nullptr;
    struct MeterScope {
        MeterScope(Meter* m, bool turn) : meter(m) {
            if (meter) meter->Enter(turn);
        }
        ~MeterScope() {
            if (meter) meter->Leave();
        }
        MeterScope(const MeterScope&) = delete;
        MeterScope& operator=(const MeterScope&) = delete;
        Meter* meter;
    };
    // The statistics: last values and totals, in milliseconds.
    int32_t turnsRun = 0;
    int32_t lastActivationMs = 0, activationMsTotal = 0;
    int32_t lastScriptMs = 0, scriptMsTotal = 0;
    int32_t lastAIMs = 0, aiMsTotal = 0;
    int32_t segmentCounter = 0, segmentCounter2 = 0;  // nothing advances them

    // ------------------------------------------------- unit orders (unit_orders.cpp)
    // The only way a unit's order is set: each clears the order first.
    void OrderMove(Unit* unit, int x, int y);
    void OrderPickUpAt(Unit* unit, int x, int y);
    void OrderAttack(Unit* unit, Unit* target);
    void OrderAssist(Unit* unit, Unit* other, int distance);
    void OrderPatrol(Unit* unit, int x, int y);
    void OrderGuard(Unit* unit);
    void OrderHoldHere(Unit* unit);
    void OrderCastOnUnit(Unit* unit, Unit* target, Spell* spell);
    void OrderCastAtTile(Unit* unit, int x, int y, Spell* spell);
    void OrderGoToObject(Unit* unit, Token* object);
    void OrderFollow(Unit* unit, Unit* other, int distance);
    void OrderFlee(Unit* unit);
    void OrderStandGround(Unit* unit);
    void OrderCollectLoot(Unit* unit);
    // Ends movement and action; the order stays.
    void ResetOrder(Unit* unit);
    void ClearOrder(Unit* unit);
    // A move whose path ended: hold here, the order not done.
    void StopAndHold(Unit* unit);

    // 0 .. 32767; n * raw / 32768; a + raw * (b - a + 1) / 32768.
    int32_t RandomRaw() { return random.Raw(); }
    int32_t RandomBelow(int32_t n) { return random.Scaled(n); }
    int32_t RandomBetween(int32_t a, int32_t b) { return random.Range(a, b); }

    // ---------------------------------------------------- unit AI (unit_ai.cpp)
    // The decision of one unit by its order, written into its AI record.
    void UnitStep(Unit* unit);
    void ChooseTarget(Unit* unit);
    void Idle(Unit* unit, int scanOnly);
    void IdleWithoutTarget(Unit* unit);
    void Engage(Unit* unit, Unit* target);
    void Attack(Unit* unit, Unit* target);
    void AttackNearest(Unit* unit, Unit* escorted);
    void MoveTo(Unit* unit, uint16_t tile);
    void GoTo(Unit* unit, uint16_t tile);
    void Approach(Unit* unit, Unit* other, int range);
    void GuardHome(Unit* unit);
    void Patrol(Unit* unit);
    void Escort(Unit* unit, Unit* escorted);
    void Follow(Unit* unit, Unit* escorted);
    void CollectSacks(Unit* unit);
    void UseBuilding(Unit* unit);
    int ShouldFlee(Unit* unit);
    int ShouldAvoid(Unit* unit);
    void Flee(Unit* unit);
    void FleeWithSpells(Unit* unit);
    void Avoid(Unit* unit);
    void AvoidWithSpells(Unit* unit);
    // Line of sight and alarm tile into the visible targets: the enemies,
    // the fallen split off (and taken when no one else is left).
    void ScanVisibleTargets(Unit* unit);
    // Every unit of the map on a tile some member sees (alarm tiles of
    // computer members included), the fallen split off; not by hostility.
    void GatherUnitsNear(UnitGroup* group);

    // List helpers; the results are the controller's scratch lists.
    TokenList& EnemiesInSightOf(Unit* unit, uint16_t tile);
    TokenList& FriendsInSightOf(Unit* unit, uint16_t tile);
    TokenList& AttackableEnemiesInSight(Unit* unit);
    TokenList& UnitsAroundFiltered(Unit* unit, uint16_t tile, int radius, int keepFriends);
    // The first of UnitsAroundFiltered's list (null when empty), its scan
    // stopped there.
    Unit* FirstAroundFiltered(Unit* unit, uint16_t tile, int radius, int keepFriends) const;
    Unit* EnemyInSightOf(Unit* unit, uint16_t tile) const;
    Unit* FriendInSightOf(Unit* unit, uint16_t tile) const;
    void FilterByHostility(const Unit* unit, TokenList& list, int keepFriends) const;
    void FilterAllies(const Unit* unit, TokenList& list) const;
    void SplitFriendsAndEnemies(const Unit* unit, const TokenList& list);
    void SplitOffFallen();
    void RemoveFartherThan(uint16_t tile, int distance);
    void RemoveFlyersForMelee(const Unit* unit, TokenList& list) const;
    // An invisible unit counts only near a member of the looker's group.
    bool IsSeenByGroup(const Unit* looker, const Unit* other) const;

    // ------------------------------------------------ spell use (unit_spells.cpp)
    // The casting range of a spell in tiles.
    static int SpellRange(const Spell* spell);
    Spell* GetAffordableSpell(const Unit* unit, int spellId) const;
    int MayCastOn(const Unit* caster, const Unit* target) const;
    int InSpellRange(const Unit* caster, const Unit* target, const Spell* spell) const;
    void CastAtUnit(Unit* unit, Unit* target, Spell* spell);
    void CastAtTile(Unit* unit, uint16_t tile, Spell* spell);
    void CastSpellAt(Unit* unit, Unit* target, int spellId);
    int PlayerCasterChoice(Unit* unit, Unit* target);
    void EscortHeal(Unit* unit, Unit* escorted);
    void SupportCasting(Unit* unit);
    void ComputerIdleCasting(Unit* unit);

    // Every group and unit thinks every turn, and the activation pass is
    // skipped.
    int32_t safeMode = 0;

    // --------------------------------------------------------- diplomacy
    // The listing entry of the player's id goes; its relations stay.
    void ClearDiplomacyEntry(const Player* player);
    // After a load the table names its owner again.
    void LinkDiplomacyTable() { diplomacyTable.owner = this; }

    // The AI's own part of a saved game.
    void Serialize(CArchive& ar);

    // --------------------------------------------------------- members
    AIRandom random;
    std::array<PerfTimer, kTimers> timers;
    int32_t lastTurnMs = 0;
    int32_t turnMsTotal = 0;
    std::array<uint8_t, 400> turnBlock{};
    uint8_t turnFlags[2] = {};
    int32_t turnCounter = 0;
    ServerMap* serverMap = nullptr;
    // Row: the attacker's move class, row 0 for ranged attackers; column:
    // the target's move class, column 0 for a ranged walker. 0: no attack.
    uint8_t attackPreference[4][4] = {{2, 1, 2, 4}, {4, 2, 1, 0}, {2, 1, 4, 0}, {2, 1, 2, 4}};
    // Scratch lists of the unit AI, reused by every step.
    TokenList visibleTargets;
    TokenList fallenTargets;
    TokenList friends;
    TokenList enemies;
    int32_t defaultFormation = 2;
    std::array<uint8_t, 400> scanBlock{};
    int32_t minimalGuardRange = 10;
    DiplomacyTable diplomacyTable;
    int32_t paused = 0;  // the turn loop skips the AI while set
    TokenList groupScratch;
    std::array<uint8_t, 400> groupBlock{};
    std::array<int32_t, 4> groupRecord{};
    std::array<uint8_t, kSpecialThresholds> specialThresholds{};
    uint8_t specialFlag = 0;
    std::array<int32_t, 5> specialState{};  // engagements of order 24
    MapScanner scanRecord;
    std::array<uint8_t, 40> castBlock{};
    std::array<std::array<uint8_t, 44>, 10> castRecords{};
    int32_t castValue = 0;
    TokenList castListA;
    TokenList castListB;
    TokenList castListC;
    std::array<int32_t, 4> castRecord{};
    PlayerList* playerList = nullptr;
    int32_t scriptTurn = 0;
    std::array<int32_t, kScriptValues> scriptValues{};
    std::array<int32_t, kScriptValues> secondValues{};
    std::array<uint8_t, kScriptValues> patternFlags{};
    ScriptCheckList checks;
    ScriptInstantTable instants;
    ScriptPatternList patterns;
    uint8_t scriptDebug = 0;

    // ------------------------------------------------------ mission script
    static constexpr int kValueInstantOne = 902;
    static constexpr size_t kSavedSize = 10374;  // Serialize's block
    // One script run: the turn count, the checks, the patterns.
    void RunScript();
    void EvaluateChecks();
    void EvaluateCheck(const ScriptCheck& check);
    void RunPatterns();
    // The loader's add operations. A record naming a value slot outside the
    // table is refused (false) and not stored.
    bool AddCheck(const ScriptCheck& check);
    bool StoreInstant(int number, const ScriptInstant& instant);
    void AddPattern(const ScriptPattern& pattern) { patterns.Append(pattern); }
    static bool IsValueSlot(int32_t slot) { return slot >= 0 && slot < kScriptValues; }
    // The formation mode of the player's groups.
    void SetGroupFormation(Player* player, int mode);
    // The campaign variables of the bound scenario library; without one,
    // reads give 0 and writes are dropped.
    void SetScenarioVariables(ScenarioGetVarFn get, ScenarioSetVarFn set) {
        scenarioGetVar = get;
        scenarioSetVar = set;
    }
    int32_t GetCampaignVar(int32_t index) const { return scenarioGetVar ? scenarioGetVar(index) : 0; }
    void SetCampaignVar(int32_t index, int32_t value) const {
        if (scenarioSetVar) scenarioSetVar(index, value);
    }
    // Subjects by the ids the script keeps; null when gone.
    Unit* FindScriptUnit(int32_t id) const;
    Player* FindScriptPlayer(int32_t id) const;
    UnitGroup* FindScriptGroup(const ScriptGroupRef& ref) const;
    Token* FindScriptBuilding(int32_t id) const;

    std::array<ScriptReference, kScriptValues> references{};
    int32_t missionComplete = 0;  // reported complete at exactly 1
    int32_t missionFailed = 0;    // above 0: reported failed
    ScenarioGetVarFn scenarioGetVar = nullptr;
    ScenarioSetVarFn scenarioSetVar = nullptr;

private:
    void ReadSettings();
    void ResetScriptState();
    // Every member's order cleared, group order 0.
    void ClearGroupOrder(UnitGroup* group);
    // Centre (by tiles, or by fine positions), spread, largest sight and
    // radius into the order.
    void MeasureGroup(UnitGroup* group, bool fine = false);
    void StartGuard(UnitGroup* group, int range, uint8_t code, int shortRangeTo);

    // ThinkUnit's parts (unit_orders.cpp).
    void RunTask(Unit* unit);
    void WalkToward(Unit* unit, uint16_t tile, int tolerance);
    void ApproachUnit(Unit* unit, Unit* other);
    void Strike(Unit* unit);
    void StartCast(Unit* unit, bool onUnit);
    void LookAround(Unit* unit);
    void EngageTask(Unit* unit);
    // The living enemy struck the unit within the last two turns and stands
    // within its reach.
    bool StruckBy(const Unit* unit, const Unit* attacker) const;
    static constexpr int kAnswerSegments = 32;
    void FindTarget(Unit* unit);
    void HandleStoppedPath(Unit* unit);
    // Shared by the flee and avoid routines.
    void RetreatWithSpells(Unit* unit, TokenList& enemies, int distance);
    int PickHealTarget(Unit* unit, const TokenList& list, bool rangeCheck, Unit** chosen);
    TokenList sightList;  // what the list helpers return
    // The units standing on seen tiles within sight of the box of lookers'
    // tiles into the visible targets.
    // With hostileTo, only what FilterByHostility would keep for it, so a
    // crowd of friends costs no list nodes.
    void CollectSeenUnits(const Unit* except, int x0, int y0, int x1, int y1, const Unit* hostileTo = nullptr);
    void AddUnitsOn(uint16_t tile, const Unit* except, const Unit* hostileTo = nullptr);
    // What FilterByHostility keeps of the list for the looker.
    bool KeepsByHostility(const Unit* looker, const Unit* other, int keepFriends) const {
        return other && diplomacyTable.IsHostile(looker, other) == (keepFriends == 0) && IsSeenByGroup(looker, other);
    }

    // Group tactics (group_ai.cpp).
    void StartFormationMove(UnitGroup* group, int x, int y, uint8_t code);
    void GroupThinkBody(UnitGroup* group);
    void GuardTurn(UnitGroup* group, bool startGuard);
    void FormationMoveTurn(UnitGroup* group, bool toGroupTarget);
    void MoveAndFightTurn(UnitGroup* group, bool toGroupTarget);
    void RetreatCheck(UnitGroup* group);
    // Steps 1 and 2 of the group gathering: what the members see (or the
    // lone unit, for a unit in no group).
    void CollectGroupView(UnitGroup* group, Unit* lone = nullptr);
    void GatherEnemiesOf(UnitGroup* group, Unit* lone);
    void TakeFallenWhenNoneLiving();
    void AssignWith(UnitGroup* group, uint32_t (ServerAI::*score)(const Unit*, const Unit*) const);
    void SetHpPercent(int a, int b, int c, Player* player, bool upper);
    // The alarm tiles a group gathering has taken, and the candidates'
    // costs of a multi-target spell: both keep their capacity.
    std::vector<uint16_t> alarmScratch_;
    std::vector<uint32_t> candidateCosts_;
    std::vector<Unit*> candidateUnits_;
    // FindTarget's nearest enemies, living and fallen.
    std::vector<Unit*> nearLiving_, nearFallen_;
    // Makes every scratch list and table above as large as the map's units
    // can fill it, so neither the turn nor the units' steps grow one.
    void ReserveScratch();
};

extern ServerAI* g_serverAI;
