// The demo maps loaded whole by the map loader and played: their missions
// reach each end, their worlds replay from a seed, and the AI's part of a
// save taken midway carries the game on as if it had never been saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "tests/worldmap/loaded_world.h"
#include "world/building.h"
#include "world/combat.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/quest.h"
#include "world/spellbook.h"
#include "world/world_lists.h"
#include "world/world_run.h"
#include "worldmap/ai_records.h"
#include "worldmap/building_listener.h"
#include "worldmap/map_world_run.h"

namespace {

using loader_test::LoadedWorld;

struct Mission {
    const char* map;
    int heroNumber;
    int raiderGroup;
    int reinforcementGroup;
    int arrivalTurn;
    int areaX, areaY;   // a free tile inside the hero's goal
    int marchX, marchY; // where the script sends the reinforcement
    int newsBuilding;   // the raiders' building whose fall is told (message 4)
};

class DemoWorld : public LoadedWorld {
protected:
    void LoadDemo(const std::string& name) {
        file = ReadSource(name);
        ASSERT_TRUE(file->HasLoaded()) << file->GetError();
        ASSERT_EQ(Load(*file, name + ".alm"), 0) << loader->GetError();
    }
    // Whole turns of the running world: the AI at its phase, the world's
    // segments and turn passes.
    static void Turns(int n) {
        for (int i = 0; i < n * WorldRun::kSegmentsPerTurn; ++i) StepHeadlessSegment(g_serverAI);
    }
    std::vector<int64_t> Messages() const {
        std::vector<int64_t> out;
        for (const ServiceCall& c : services->CallsNamed("ReportParams"))
            if (c.ints[0] == 182) out.push_back(c.ints[1]);
        return out;
    }
    static void Kill(Unit* u) {
        u->hitPoints = 0;
        u->Die();
    }

    std::unique_ptr<MapFile> file;
};

class DemoMission : public DemoWorld, public ::testing::WithParamInterface<Mission> {
protected:
    void SetUp() override {
        DemoWorld::SetUp();
        LoadDemo(GetParam().map);
        hero = UnitNumber(GetParam().heroNumber);
        ASSERT_NE(hero, nullptr);
    }
    Unit* hero = nullptr;
};

TEST_P(DemoMission, LoadsWithoutAWarning) {
    EXPECT_TRUE(Texts().empty()) << Texts().front();
    for (const std::string& line : services->LogLines())
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    ASSERT_FALSE(loader->dropLocations.empty());
    // Heroes are dropped on open ground.
    for (uint16_t tile : loader->dropLocations) {
        EXPECT_TRUE(g_serverMap->InPlayBox(tile & 0xFF, tile >> 8)) << std::hex << tile;
        EXPECT_EQ(g_serverMap->FlagPlane[tile] & 0x41, 0) << std::hex << tile;
    }
    EXPECT_GT(g_serverAI->patterns.GetCount(), 4);
}

TEST_P(DemoMission, ObjectivesThenTheReinforcementOnItsTurn) {
    const Mission& m = GetParam();
    UnitGroup* reinforcement = Group(m.reinforcementGroup);
    ASSERT_NE(reinforcement, nullptr);
    Unit* first = static_cast<Unit*>(reinforcement->units.GetFirst());
    Turns(1);
    EXPECT_EQ(Messages(), std::vector<int64_t>{1});
    EXPECT_TRUE(first->IsOffMap());
    Turns(m.arrivalTurn - 2);
    EXPECT_TRUE(first->IsOffMap());
    Turns(1);
    EXPECT_FALSE(first->IsOffMap());
    EXPECT_EQ(reinforcement->order->orderCode(), GroupOrder::kFormationMove);
    EXPECT_EQ(Messages(), (std::vector<int64_t>{1, 2}));
    Turns(3);
    EXPECT_EQ(Messages(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(g_serverAI->missionComplete, 0);
    EXPECT_EQ(g_serverAI->missionFailed, 0);
}

TEST_P(DemoMission, AreaReachedAndRaidersBeatenWins) {
    const Mission& m = GetParam();
    Turns(2);
    ASSERT_EQ(g_serverMap->MoveUnitTo(hero, m.areaX, m.areaY), 1);
    Turns(2);
    EXPECT_EQ(g_serverAI->missionComplete, 0);  // the raiders still stand
    UnitGroup* raiders = Group(m.raiderGroup);
    ASSERT_NE(raiders, nullptr);
    std::vector<Unit*> living;
    TokenIterator it;
    for (Token* t = it.First(raiders->units); t; t = it.Next()) living.push_back(static_cast<Unit*>(t));
    for (Unit* u : living) Kill(u);
    Turns(3);
    EXPECT_EQ(g_serverAI->missionComplete, 1);
    EXPECT_EQ(g_serverAI->missionFailed, 0);
}

TEST_P(DemoMission, HeroKilledLoses) {
    Turns(3);
    Kill(hero);
    Turns(2);
    EXPECT_GT(g_serverAI->missionFailed, 0);
    EXPECT_EQ(g_serverAI->missionComplete, 0);
}

// A blow that fells the raiders' building takes its hit points below zero:
// the news of its fall is told all the same.
TEST_P(DemoMission, ABuildingFelledByABlowIsToldOf) {
    auto* building = dynamic_cast<Building*>(BuildingNumber(GetParam().newsBuilding));
    ASSERT_NE(building, nullptr);
    Turns(1);
    building->HitPointsRef() = 3;
    hero->attackRange = 255;
    hero->attack.magicMin = 40;
    hero->attack.magicRange = 10;
    HitBuilding(hero, building);
    ASSERT_LT(building->HitPointsRef(), 0);
    Turns(2);
    const std::vector<int64_t> told = Messages();
    EXPECT_NE(std::find(told.begin(), told.end(), 4), told.end());
}

// The hero walks to a bag by the goblins and stands there after picking it
// up, as a click on the bag has him do (a group of his own, the pick-up
// order): he answers their blows, held or idle, and strikes back.
TEST_F(DemoWorld, AHeroStandingByABagStrikesBackAtTheGoblins) {
    LoadDemo("demo_small");
    Unit* hero = UnitNumber(101);
    ASSERT_NE(hero, nullptr);
    ASSERT_FALSE(hero->owner->isComputer);
    hero->owner->hero = hero;  // as the server's admission makes him
    // Only the goblins stand against him, so that the blows are theirs.
    std::vector<Unit*> goblins, others;
    TokenIterator it;
    for (Token* t = it.First(*g_unitList); t; t = it.Next()) {
        auto* u = static_cast<Unit*>(t);
        if (u->owner == hero->owner) continue;
        (u->staticRow && u->staticRow->name == "Goblin" ? goblins : others).push_back(u);
    }
    ASSERT_GE(goblins.size(), 2u);
    for (Unit* u : others) Kill(u);
    Turns(1);
    ASSERT_EQ(g_serverMap->MoveUnitTo(hero, 46, 44), 1);
    auto* bag = new ItemList;
    bag->Add(CreateItemFromName("Iron Long Sword"));
    ASSERT_TRUE(g_world.sacks->DropSack(MapPos(47, 44, g_serverMap), bag, 0, 0));
    Player* side = hero->owner;
    UnitGroup* own = side->groups->NewGroup();
    own->owner = side;
    own->AddUnit(hero);
    side->groups->Add(own);
    g_serverAI->OrderPickUpAt(hero, 47, 44);

    bool struck = false, answered = false;
    int pickedUp = -1;
    for (int turn = 0; turn < 40 && !answered && hero->hitPoints > 0; ++turn) {
        Turns(1);
        if (pickedUp < 0 && hero->order == 12) pickedUp = turn;
        struck |= std::find(goblins.begin(), goblins.end(), hero->aiState->lastAttacker) != goblins.end();
        for (const Unit* g : goblins) answered |= g->lastAttacker == hero;  // his blow, hit or missed
    }
    ASSERT_GE(pickedUp, 0) << "the bag was picked up";
    ASSERT_TRUE(struck) << "the goblins came and struck at him";
    EXPECT_TRUE(answered);
}

// A bat hangs beside a hurt goblin: the goblin sees it and runs, as from
// any enemy beside it (its side fleeing at 10 hit points).
TEST_F(DemoWorld, AHurtGoblinFleesABatBesideIt) {
    LoadDemo("demo_small");
    Unit* hero = UnitNumber(101);
    ASSERT_NE(hero, nullptr);
    Unit* goblin = nullptr;
    TokenIterator it;
    for (Token* t = it.First(*g_unitList); t && !goblin; t = it.Next()) {
        auto* u = static_cast<Unit*>(t);
        if (u->staticRow && u->staticRow->name == "Goblin") goblin = u;
    }
    ASSERT_NE(goblin, nullptr);
    Turns(1);
    auto* bat = new Unit("Bat");
    ASSERT_EQ(bat->GetMoveClass(), 3);
    bat->owner = hero->owner;
    bat->flags |= Unit::kOffMap;
    ASSERT_TRUE(bat->EnterMap(goblin->position->GetX(), goblin->position->GetY() - 1, 0));
    hero->owner->units->Add(bat);
    UnitGroup* hanging = hero->owner->groups->NewGroup();
    hanging->owner = hero->owner;
    hanging->AddUnit(bat);
    hero->owner->groups->Add(hanging);
    g_serverAI->GroupStandGround(hanging);  // it only hangs there
    goblin->aiState->fleeHitPoints = 10;
    goblin->hitPoints = 5;
    const uint16_t batAt = bat->position->GetIndex();
    const int near = ServerMap::GetTileDistance(goblin->position->GetIndex(), batAt);
    ASSERT_LE(near, 1);
    Turns(6);
    EXPECT_EQ(bat->position->GetIndex(), batAt);
    EXPECT_GE(ServerMap::GetTileDistance(goblin->position->GetIndex(), batAt), near + 3) << "the goblin ran";
}

// The hero as a mage with fire ball for his automatic spell, holding beside
// the raiders' pack, which is held still: his balls fall on the pack, and
// never where the blast reaches him.
TEST_F(DemoWorld, AHeroMagesAutomaticFireBallSparesHim) {
    LoadDemo("demo_small");
    Unit* hero = UnitNumber(101);
    Unit* goblin = UnitNumber(110);
    ASSERT_TRUE(hero && goblin);
    hero->flags |= Unit::kMage;
    hero->mana = hero->maxMana = 200;
    hero->EnsureSpellbook();
    hero->spellbook->SetSpell(2, new Spell(2));
    hero->attack.skill[1] = 100;
    hero->aiState->preferredSpell = 2;
    hero->attackRange = 6;
    ASSERT_EQ(g_serverMap->MoveUnitTo(hero, goblin->position->GetX() - 1, goblin->position->GetY() - 1), 1);
    g_serverAI->GroupHold(hero->group);
    std::vector<Unit*> raiders;
    TokenIterator it;
    for (Token* t = it.First(Group(2)->units); t; t = it.Next()) raiders.push_back(static_cast<Unit*>(t));
    auto health = [&] {
        int sum = 0;
        for (Unit* r : raiders) sum += std::max<int>(r->hitPoints, 0);
        return sum;
    };
    const int before = health();
    for (int i = 0; i < 3 * WorldRun::kSegmentsPerTurn; ++i) {
        for (Unit* r : raiders) r->activeSpells |= 0x40000;
        StepHeadlessSegment(g_serverAI);
    }
    EXPECT_LT(hero->mana, 200 - 12) << "at least one ball";
    EXPECT_LT(health(), before);
    EXPECT_EQ(hero->hitPoints, hero->maxHitPoints);
}

// The tiles a walker of the unit's footprint reaches from where it stands,
// over the map's fixed obstacles (terrain, buildings, bridges), one step in
// any of the eight directions, by the plane the static path search reads.
std::vector<bool> Reachable(const Unit& walker) {
    std::vector<bool> seen(256 * 256, false);
    if (!walker.position) return seen;
    std::vector<uint16_t> frontier{walker.position->GetIndex()};
    seen[frontier.front()] = true;
    while (!frontier.empty()) {
        const uint16_t at = frontier.back();
        frontier.pop_back();
        const int x = at & 0xFF, y = at >> 8;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (!g_serverMap->InPlayBox(nx, ny)) continue;
                const uint16_t next = PackTile(nx, ny);
                if (seen[next] || !g_serverMap->FootprintFreeStatic(&walker, next)) continue;
                seen[next] = true;
                frontier.push_back(next);
            }
    }
    return seen;
}

// A scripted player can walk the hero into the win's area, and the
// script's march takes the reinforcement along the roads, over the river,
// to where it is sent.
TEST_P(DemoMission, TheHeroAndTheMarchReachTheGoal) {
    const Mission& m = GetParam();
    EXPECT_TRUE(Reachable(*hero)[PackTile(m.areaX, m.areaY)]) << "the goal is cut off from the hero's start";

    UnitGroup* reinforcement = Group(m.reinforcementGroup);
    ASSERT_NE(reinforcement, nullptr);
    Turns(m.arrivalTurn);
    constexpr int kMarchTurns = 200;
    int nearest = 255;
    for (int turn = 0; turn < kMarchTurns && nearest > 2; ++turn) {
        Turns(1);
        TokenIterator it;
        for (Token* t = it.First(reinforcement->units); t; t = it.Next()) {
            if (!t->position) continue;
            const int dx = std::abs(t->position->GetX() - m.marchX), dy = std::abs(t->position->GetY() - m.marchY);
            nearest = std::min(nearest, std::max(dx, dy));
        }
    }
    EXPECT_LE(nearest, 2) << "the march ends " << nearest << " tiles short of " << m.marchX << "," << m.marchY;
}

INSTANTIATE_TEST_SUITE_P(Map, DemoMission,
                         ::testing::Values(Mission{"demo_small", 101, 2, 3, 20, 46, 42, 48, 42, 4},
                                           Mission{"demo_large", 101, 3, 4, 30, 110, 132, 112, 128, 14}),
                         [](const auto& info) { return std::string(info.param.map); });

// ------------------------------------------------------------ replays

TEST_F(DemoWorld, EachDemoMapReplaysFromItsSeed) {
    for (const char* name : {"demo_small", "demo_large"}) {
        SCOPED_TRACE(name);
        auto digests = [&](uint32_t seed) {
            auto map = ReadSource(name);
            MapWorldRun run(*map, std::string(name) + ".alm", seed);
            EXPECT_TRUE(run.IsReady()) << run.GetError();
            EXPECT_GT(run.CountUnits(), 5);
            std::vector<uint64_t> out;
            for (int t = 0; t < 6; ++t) {
                run.RunTurn();
                out.push_back(run.Digest());
            }
            return out;
        };
        const std::vector<uint64_t> first = digests(3);
        EXPECT_EQ(digests(3), first);
        EXPECT_NE(first.front(), first.back());  // the world moves
    }
}

// ------------------------------------------------------------ the AI's save

class DemoSave : public DemoWorld {
protected:
    // The world's digest and the script's state.
    static uint64_t State() {
        uint64_t h = DigestWorld();
        auto mix = [&h](int64_t v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
        for (int32_t v : g_serverAI->scriptValues) mix(v);
        for (int32_t v : g_serverAI->patternFlags) mix(v);
        mix(g_serverAI->missionComplete);
        mix(g_serverAI->missionFailed);
        return h;
    }

    template <class F>
    static void EachRecord(F f) {
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next()) f(static_cast<Unit*>(t));
    }

    static std::vector<uint8_t> SaveAI() {
        CMemFile mem;
        {
            CArchive ar(&mem, CArchive::store);
            g_serverAI->Serialize(ar);
            EachRecord([&](Unit* u) { u->aiState->Serialize(ar); });
            for (Player* p : g_playerList->Players()) {
                for (UnitGroup* g : p->groups->Groups()) g->order->Serialize(ar);
                p->groupSettings->Serialize(ar);
            }
        }
        return mem.Detach();
    }

    // A fresh controller and fresh records from the bytes, relinked to the
    // world's objects, and the script read again from the map.
    void Restore(std::vector<uint8_t> bytes) {
        ServerAI* old = g_serverAI;
        auto* fresh = new ServerAI(g_serverMap, g_playerList);
        CMemFile mem(std::move(bytes));
        CArchive ar(&mem, CArchive::load);
        fresh->Serialize(ar);
        fresh->LinkDiplomacyTable();
        fresh->random = old->random;
        ServerServices& s = Services();
        s.RelinkClear();
        TokenIterator it;
        EachRecord([&](Unit* u) {
            s.RelinkAdd(SavedAddressOf(u), u);
            if (u->spellbook)
                for (Spell* spell : u->spellbook->spells)
                    if (spell) s.RelinkAdd(SavedAddressOf(spell), spell);
        });
        for (Token* t = it.First(*g_world.buildings); t; t = it.Next()) s.RelinkAdd(SavedAddressOf(t), t);
        for (Token* t = it.First(*g_world.sacks); t; t = it.Next()) s.RelinkAdd(SavedAddressOf(t), t);
        EachRecord([&](Unit* u) {
            *u->aiState = UnitAIState{};
            u->aiState->Serialize(ar);
        });
        for (Player* p : g_playerList->Players()) {
            for (UnitGroup* g : p->groups->Groups()) {
                *g->order = GroupOrder{};
                g->order->Serialize(ar);
            }
            *p->groupSettings = GroupSettings{};
            p->groupSettings->Serialize(ar);
        }
        EachRecord([](Unit* u) { u->aiState->Relink(); });
        for (auto& [id, listener] : GlobalQuestList().listeners)
            if (auto* area = dynamic_cast<BuildingAreaListener*>(listener)) area->ai = fresh;
        delete old;
        g_serverAI = fresh;
        loader->LoadScript(*file, 0);
    }

    std::vector<uint64_t> Run(bool saved) {
        TakeDown();
        SetUp();
        LoadDemo("demo_small");
        Turns(kBefore);
        if (saved) Restore(SaveAI());
        std::vector<uint64_t> out;
        for (int t = 0; t < kAfter; ++t) {
            Turns(1);
            out.push_back(State());
        }
        return out;
    }

    static constexpr int kBefore = 22;  // the reinforcement has arrived and marches
    static constexpr int kAfter = 10;
};

TEST_F(DemoSave, TheNextTurnsMatchARunNeverSaved) {
    const std::vector<uint64_t> straight = Run(false);
    const std::vector<uint64_t> restored = Run(true);
    EXPECT_EQ(restored, straight);
}

}  // namespace
