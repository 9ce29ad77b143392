// The map source's script section, and the demo maps' missions run on a
// world built from each map's units, with the script read from block 7.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/worldmap/script_world.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "worldmap/map_file.h"
#include "worldmap/map_loader.h"

namespace {

using script_test::ScriptWorld;

std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

std::string Source(const std::string& script) {
    return R"({"size": [32, 32], "terrain": {"rows": ["."], "scale": 32, "legend": {".": {"tile": 48}}},
               "script": )" +
           script + "}";
}

TEST(ScriptSource, RecordsByNameAndWord) {
    const kit::MapDescription m = kit::ParseMapSource(Source(R"({
        "drops": [[40, 12]],
        "checks": [{"name": "t", "kind": "copy", "args": [999]}, {"name": "five", "constant": 5},
                   {"name": "near", "kind": "distance", "args": [{"unit": 3}, 7, 8]}],
        "instants": [{"name": "go", "kind": "group-order", "args": [{"group": 2}, 4, 10, 11]},
                     {"name": "end", "kind": "unscript-group", "args": [{"group": 2}]}],
        "patterns": [{"if": [["t", ">=", "five"], ["near", "<=", "five"]], "do": ["go", "end"], "once": true}]})"),
                                                         "m.json");
    ASSERT_EQ(m.instants.size(), 3u);
    EXPECT_EQ(m.instants[0].type, 65538);
    EXPECT_EQ(m.instants[0].args[0], 40);
    EXPECT_EQ(m.instants[1].type, 6);
    EXPECT_EQ(m.instants[2].type, 39);
    EXPECT_EQ(m.instants[1].argKinds[0], 2);
    EXPECT_EQ(m.instants[1].args[3], 11);
    ASSERT_EQ(m.checks.size(), 3u);
    EXPECT_EQ(m.checks[1].type, 65538);
    EXPECT_EQ(m.checks[1].args[0], 5);
    EXPECT_EQ(m.checks[2].type, 7);
    EXPECT_EQ(m.checks[2].argKinds[0], 4);
    ASSERT_EQ(m.patterns.size(), 1u);
    auto word = [&](size_t at) {
        const uint8_t* b = m.patterns[0].bytes.data() + at;
        return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    };
    EXPECT_EQ(word(128), m.checks[0].id);
    EXPECT_EQ(word(132), m.checks[1].id);
    EXPECT_EQ(word(136), m.checks[2].id);
    EXPECT_EQ(word(152), m.instants[1].id);
    EXPECT_EQ(word(156), m.instants[2].id);
    EXPECT_EQ(word(168), 4);
    EXPECT_EQ(word(172), 5);
    EXPECT_EQ(word(180), 1);
}

TEST(ScriptSource, MistakesNameTheFileAndEntry) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {R"({"checks": [{"name": "a", "kind": "nearby"}]})", "m.json: script.checks[0]: unknown check kind \"nearby\""},
        {R"({"instants": [{"name": "a", "kind": "explode"}]})",
         "m.json: script.instants[0]: unknown instant kind \"explode\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "=>", "a"]]}]})",
         "m.json: script.patterns[0].if[0]: unknown operator \"=>\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "==", "b"]]}]})",
         "m.json: script.patterns[0].if[0]: no a check named \"b\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "==", "a"]], "do": ["x"]}]})",
         "m.json: script.patterns[0].do[0]: no an instant named \"x\""},
        {R"({"checks": [{"name": "a", "constant": 1}, {"name": "a", "constant": 2}]})",
         "m.json: script.checks[1]: \"a\" is named twice"},
        {R"({"instants": [{"name": "a", "kind": "message", "args": [{"hero": 1}]}]})",
         "m.json: script.instants[0].args[0]: unknown subject \"hero\""},
        {R"({"patterns": [{"do": []}]})", "m.json: script.patterns[0]: a pattern needs an \"if\""},
    };
    for (const Case& c : cases) {
        try {
            kit::ParseMapSource(Source(c.script), "m.json");
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// ------------------------------------------------------------ demo missions

struct Mission {
    const char* map;
    int heroNumber;
    int raiderGroup;
    int reinforcementGroup;
    int arrivalTurn;
    int areaX, areaY;  // a free tile inside the hero's goal
};

class DemoMission : public ScriptWorld, public ::testing::WithParamInterface<Mission> {
public:
    void SetUp() override {
        ScriptWorld::SetUp();
        const Mission& m = GetParam();
        const kit::MapDescription d = kit::ReadMapSource(SourceDir() + "/data/maps/" + m.map + ".json");
        CMemFile mem(kit::BuildMapFile(d));
        file = std::make_unique<MapFile>(mem, m.map);
        ASSERT_TRUE(file->HasLoaded());
        // The sides and units as the map gives them: a side's map number is
        // its position, the first side is the human's; a unit outside the
        // map's groups gets a group of its own.
        for (size_t i = 0; i < file->players.size(); ++i) AddPlayer(i != 0, static_cast<int>(i) + 1);
        int spareGroup = 100;
        for (const MapUnitRecord& u : file->units) {
            Player* owner = players->FindByMapNumber(static_cast<int16_t>(u.owner));
            ASSERT_NE(owner, nullptr);
            const int number = u.groupIndex >= 0 ? u.groupIndex + 1 : spareGroup++;
            UnitGroup* group = nullptr;
            for (UnitGroup* g : owner->groups->Groups())
                if (g->number == number) group = g;
            if (!group) group = AddGroup(owner, number);
            Unit* unit = AddUnit(group, u.x >> 8, u.y >> 8, static_cast<int>(u.unitNumber));
            if (static_cast<int>(u.unitNumber) == m.heroNumber) hero = unit;
        }
        ASSERT_NE(hero, nullptr);
        MapLoader loader;
        loader.LoadScript(*file, 0);
        EXPECT_TRUE(Texts().empty()) << Texts().front();
    }
    UnitGroup* Group(int number) const {
        for (Player* p = players->GetFirst(); p; p = players->GetNext(p))
            for (UnitGroup* g : p->groups->Groups())
                if (g->number == number) return g;
        return nullptr;
    }
    std::vector<int64_t> Messages() const {
        std::vector<int64_t> out;
        for (const ServiceCall& c : services->CallsNamed("ReportParams"))
            if (c.ints[0] == 182) out.push_back(c.ints[1]);
        return out;
    }
    void Turns(int n) {
        for (int i = 0; i < n; ++i) ai->RunTurn();
    }

    std::unique_ptr<MapFile> file;
    Unit* hero = nullptr;
};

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
    EXPECT_EQ(reinforcement->order->orderCode(), GroupOrder::kFormationMove) << "it marches";
    EXPECT_EQ(Messages(), (std::vector<int64_t>{1, 2}));
    Turns(5);
    EXPECT_EQ(Messages(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(ai->missionComplete, 0);
    EXPECT_EQ(ai->missionFailed, 0);
}

TEST_P(DemoMission, AreaReachedAndRaidersBeatenWins) {
    const Mission& m = GetParam();
    Turns(2);
    ASSERT_EQ(map->MoveUnitTo(hero, m.areaX, m.areaY), 1);
    Turns(2);
    EXPECT_EQ(ai->missionComplete, 0);  // the raiders still stand
    UnitGroup* raiders = Group(m.raiderGroup);
    ASSERT_NE(raiders, nullptr);
    while (Token* t = raiders->units.GetFirst()) raiders->owner->RemoveAndDeleteUnit(static_cast<Unit*>(t));
    Turns(3);
    EXPECT_EQ(ai->missionComplete, 1);
    EXPECT_EQ(ai->missionFailed, 0);
}

TEST_P(DemoMission, HeroKilledLoses) {
    Turns(3);
    hero->action = Unit::kActionDead;
    Turns(2);
    EXPECT_GT(ai->missionFailed, 0);
    EXPECT_EQ(ai->missionComplete, 0);
}

INSTANTIATE_TEST_SUITE_P(Script, DemoMission,
                         ::testing::Values(Mission{"demo_small", 1, 1, 2, 20, 46, 42},
                                           Mission{"demo_large", 1, 3, 4, 30, 110, 132}),
                         [](const auto& info) { return std::string(info.param.map); });

}  // namespace
