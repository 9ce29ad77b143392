// The mission script read from a map file's block 7 into the AI, and the
// AI's save block: its bytes, damaged blocks, and a save and restore in the
// middle of a running script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "tests/worldmap/script_world.h"
#include "tools/kit/map_writer.h"
#include "worldmap/map_file.h"
#include "worldmap/map_loader.h"

namespace {


constexpr int32_t kPreset = 65538;

struct Arg {
    int32_t kind;
    int32_t value;
};

MapScriptRecord Record(int32_t id, int32_t type, std::vector<Arg> args, const char* name = "rec") {
    MapScriptRecord r;
    r.name = name;
    r.id = id;
    r.type = type;
    for (size_t i = 0; i < args.size(); ++i) {
        r.argKinds[i] = args[i].kind;
        r.args[i] = args[i].value;
    }
    r.last = 1;
    return r;
}

struct Condition {
    int32_t a, b, op;
};

MapPatternRecord Pattern(std::vector<Condition> ifs, std::vector<int32_t> instantIds, int32_t selfDestruct) {
    MapPatternRecord p;
    uint8_t* b = p.bytes.data();
    for (size_t k = 0; k < ifs.size(); ++k) {
        platform::StoreLE32(b + 128 + 8 * k, static_cast<uint32_t>(ifs[k].a));
        platform::StoreLE32(b + 132 + 8 * k, static_cast<uint32_t>(ifs[k].b));
        platform::StoreLE32(b + 168 + 4 * k, static_cast<uint32_t>(ifs[k].op));
    }
    for (size_t k = 0; k < instantIds.size(); ++k) platform::StoreLE32(b + 152 + 4 * k, static_cast<uint32_t>(instantIds[k]));
    platform::StoreLE32(b + 180, static_cast<uint32_t>(selfDestruct));
    return p;
}

std::unique_ptr<MapFile> ReadBack(kit::MapDescription d) {
    d.tiles.assign(static_cast<size_t>(d.width * d.height), 0x0010);
    d.altitudes.assign(static_cast<size_t>(d.width * d.height), 0);
    CMemFile mem(kit::BuildMapFile(d));
    auto m = std::make_unique<MapFile>(mem, "script.alm");
    EXPECT_TRUE(m->HasLoaded()) << m->GetError();
    return m;
}

class ScriptLoad : public script_test::TwoSides {
public:
    std::vector<std::string> Warnings() const { return Unmarked(Texts()); }
    // The texts after the warning mark every line carries.
    static std::vector<std::string> Unmarked(std::vector<std::string> lines) {
        for (std::string& l : lines) {
            EXPECT_EQ(l.rfind("WARNING! : ", 0), 0u) << l;
            l.erase(0, std::min<size_t>(l.size(), 11));
        }
        return lines;
    }
};

TEST_F(ScriptLoad, BlockSevenBecomesTheModel) {
    kit::MapDescription d;
    d.instants = {
        Record(100, 2, {{1, 7}}, "hello"),
        Record(101, kPreset, {{1, 40}, {1, 12}}),
        Record(102, 16, {{4, 99}}, "lost"),  // no unit 99: the next instant takes its number
        Record(103, 6, {{2, 1}, {1, 4}, {1, 30}, {1, 31}}, "march"),
        Record(104, 19, {{4, 3}, {3, 2}}, "turn"),
        Record(105, 3, {{1, 1000}, {1, 1}}, "beyond"),  // slot outside the table
        Record(6000, 4, {}, "far"),
    };
    d.checks = {
        Record(200, 1, {{2, 2}}, "count"),
        Record(201, 5, {{4, 1}}, "alive"),
        Record(202, 21, {{9, 5}}, "gate"),
        Record(203, kPreset, {{1, 250}}),
        Record(204, 6, {{4, 2}, {4, 3}}, "apart"),
        Record(205, 21, {{9, 6}}, "nogate"),
        Record(206, 19, {{1, 1200}}, "badcopy"),
    };
    d.patterns = {
        Pattern({{201, 203, 1}}, {100, 103}, 1),
        Pattern({}, {100}, 0),                     // no first check: skipped, still numbered
        Pattern({{205, 201, 0}}, {100}, 0),        // a failed check: check 0 in its place
        Pattern({{201, 200, 2}}, {103, 102}, 0),   // a failed instant: instant 0 in its place
        Pattern({{200, 204, 3}}, {6000}, 1),       // suspicious but there
        Pattern({{207, 201, 0}}, {104, 999}, 0),  // ids the map never defined
    };
    auto map = ReadBack(d);
    MapLoader loader;
    loader.LoadScript(*map, 0);

    EXPECT_EQ(loader.dropLocations, (std::vector<uint16_t>{0x0C28}));
    ASSERT_EQ(ai->instants.GetCount(), 6);
    EXPECT_EQ(ai->instants.At(0)->type, 2);
    EXPECT_EQ(ai->instants.At(0)->params[0], 7);
    EXPECT_EQ(ai->instants.At(1)->type, 6);
    EXPECT_EQ(ai->instants.At(1)->group.number, 1);
    EXPECT_EQ(ai->instants.At(1)->params[0], 4);
    EXPECT_EQ(ai->instants.At(1)->params[2], 31);
    EXPECT_EQ(ai->instants.At(2)->unitId, h->id);
    EXPECT_EQ(ai->instants.At(2)->playerId, computer->id);
    EXPECT_EQ(ai->instants.At(3)->type, 4);
    EXPECT_EQ(ai->instants.At(4)->type, 0);  // left by the two that failed

    ASSERT_EQ(ai->checks.GetCount(), 4);
    EXPECT_EQ(ai->checks.At(0)->index, 0);
    EXPECT_EQ(ai->checks.At(2)->buildingId, building->id);
    EXPECT_EQ(ai->scriptValues[3], 250);
    EXPECT_EQ(ai->checks.At(3)->index, 4);  // the preset value took number 3
    EXPECT_EQ(ai->checks.At(3)->secondId, h->id);
    EXPECT_EQ(ai->checks.At(1)->useCount, 4);

    // A pattern keeps what it names; what the map lacks becomes number 0.
    struct Want {
        int number;
        std::vector<std::array<int32_t, 3>> conditions;
        std::vector<int32_t> instants;
    };
    const Want want[] = {
        {0, {{1, 3, 1}}, {0, 1}},
        {2, {{0, 1, 0}}, {0}},
        {3, {{1, 0, 2}}, {1, 0}},
        {4, {{0, 4, 3}}, {3}},
        {5, {{0, 1, 0}}, {2, 0}},
    };
    ASSERT_EQ(ai->patterns.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ScriptPattern& got = *ai->patterns.At(i);
        EXPECT_EQ(got.number, want[i].number);
        std::vector<std::array<int32_t, 3>> conditions;
        for (const ScriptCondition& c : got.conditions) conditions.push_back({c.a, c.b, c.op});
        EXPECT_EQ(conditions, want[i].conditions);
        EXPECT_EQ(got.instants, want[i].instants);
    }

    // Groups an instant names are scripted; a count check names its group without.
    EXPECT_EQ(raiders->order->AlwaysActive(), 1);
    EXPECT_EQ(guards->order->AlwaysActive(), 1);  // through unit 3 of instant "turn"

    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "Can't resolve unit 99.",
                              "Failed to create instant 102 lost",
                              "Failed to create instant 105 beyond",
                              "Can't resolve building 6.",
                              "Failed to create check 205 nogate",
                              "Failed to create check 206 badcopy",
                              "Pattern 3 names no instant 102: instant 0 runs in its place.",
                              "Reference to suspicsious instant (6000) from pattern 4.",
                              "Pattern 5 names no check 207: check 0 takes its place.",
                              "Pattern 5 names no instant 999: instant 0 runs in its place.",
                          }));
}

// A map made elsewhere may name an instant it never defined beside the ones
// it did: the pattern still runs its own, and the mission can be won.
TEST_F(ScriptLoad, APatternNamingAnUndefinedInstantStillRunsItsOwn) {
    kit::MapDescription d;
    d.instants = {Record(100, 8, {{1, 40}}, "count"), Record(101, 4, {}, "mission complete")};
    d.checks = {Record(200, kPreset, {{1, 1}}), Record(201, kPreset, {{1, 1}})};
    d.patterns = {Pattern({{200, 201, 0}}, {777, 101}, 1)};
    auto map = ReadBack(d);
    MapLoader().LoadScript(*map, 0);
    ai->RunPatterns();
    EXPECT_EQ(ai->missionComplete, 1);
    EXPECT_EQ(ai->scriptValues[40], 1) << "instant 0 in the unknown one's place";
}

TEST_F(ScriptLoad, CountCheckLeavesItsGroupUnscripted) {
    kit::MapDescription d;
    d.checks = {Record(1, 1, {{2, 2}}), Record(2, 5, {{4, 1}})};
    auto map = ReadBack(d);
    MapLoader().LoadScript(*map, 0);
    EXPECT_EQ(guards->order->AlwaysActive(), 0);
    EXPECT_EQ(raiders->order->AlwaysActive(), 1);
}

// The groups a record keeps active: its first group, and of its units the
// second subject's group (an instant) or the first unit's (a check).
TEST_F(ScriptLoad, OnlyTheSubjectsGroupsAreKeptActive) {
    UnitGroup* third = AddGroup(computer, 3);
    AddUnit(third, 30, 30, 4);
    struct Case {
        const char* what;
        MapScriptRecord record;
        bool isCheck;
        std::array<int32_t, 3> active;  // raiders, guards, third
    };
    const Case cases[] = {
        {"two groups", Record(1, 2, {{2, 1}, {2, 2}}), false, {1, 0, 0}},
        {"an instant's third unit", Record(1, 2, {{4, 3}, {4, 1}, {4, 4}}), false, {1, 1, 0}},
        {"a check's third unit", Record(1, 5, {{4, 3}, {4, 1}, {4, 4}}), true, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (UnitGroup* g : {raiders, guards, third}) g->order->SetAlwaysActive(0);
        kit::MapDescription d;
        (c.isCheck ? d.checks : d.instants) = {c.record};
        auto map = ReadBack(d);
        MapLoader().LoadScript(*map, 0);
        EXPECT_EQ((std::array<int32_t, 3>{raiders->order->AlwaysActive(), guards->order->AlwaysActive(),
                                          third->order->AlwaysActive()}),
                  c.active);
    }
}

TEST_F(ScriptLoad, HeroReferences) {
    h->subtype = 21;
    h->name = "Wren";
    human->hero = h;
    kit::MapDescription d;
    d.instants = {Record(1, 16, {{4, 10001}}), Record(2, 16, {{4, 11003}})};
    auto map = ReadBack(d);
    {
        MapLoader loader;
        loader.LoadScript(*map, 0);
        EXPECT_EQ(ai->instants.At(0)->unitId, h->id);
        EXPECT_EQ(Warnings(), (std::vector<std::string>{"Can't resolve hero 11003.", "Failed to create instant 2 rec"}));
    }
    // A named hero type of the eight is found in the local player's units.
    h->name = "PC_Corvin";
    NewAI();
    services->ClearCalls();
    MapLoader().LoadScript(*map, 0);
    EXPECT_EQ(ai->instants.At(1)->unitId, h->id);
    // Multiplayer servers have no campaign heroes: warned in the log.
    ServerFields().multiplayer = true;
    NewAI();
    services->ClearCalls();
    MapLoader().LoadScript(*map, 0);
    ServerFields().multiplayer = false;
    EXPECT_EQ(Unmarked(services->LogLines()), (std::vector<std::string>{"Can't resolve hero 10001.", "Failed to create instant 1 rec",
                                                              "Can't resolve hero 11003.", "Failed to create instant 2 rec"}));
}

TEST_F(ScriptLoad, FirstOrdersOnlyInSinglePlayerWhenAsked) {
    kit::MapDescription d;
    auto map = ReadBack(d);
    MapLoader().LoadScript(*map, 0);
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kOwnOrders);
    MapLoader().LoadScript(*map, 1);
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kStartGuard);
    EXPECT_EQ(guards->order->orderCode(), GroupOrder::kHold);
}

// ------------------------------------------------------------ save block

std::vector<uint8_t> Save(ServerAI& ai) {
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        ai.Serialize(ar);
    }
    return mem.Detach();
}

void Load(ServerAI& ai, std::vector<uint8_t> bytes) {
    CMemFile mem(std::move(bytes));
    CArchive ar(&mem, CArchive::load);
    ai.Serialize(ar);
}

TEST_F(ScriptLoad, SaveBlockLayout) {
    ai->scriptValues.fill(0);
    ai->scriptValues[0] = -2;
    ai->scriptValues[999] = 0x01020304;
    ai->patternFlags[7] = 1;
    ai->diplomacyTable.SetEntry(1, 2, 0x13);
    ai->diplomacyTable.SetEntry(69, 69, 0x12);
    ai->turnCounter = 300;
    ai->missionComplete = 1;
    ai->missionFailed = 9;
    const std::vector<uint8_t> got = Save(*ai);
    ASSERT_EQ(got.size(), ServerAI::kSavedSize);

    // The image as the form lays it out; the 48 timer bytes are the
    // session's own and are left out of the comparison.
    std::vector<uint8_t> golden(10374, 0);
    auto le32 = [&](size_t at, uint32_t v) { platform::StoreLE32(golden.data() + at, v); };
    le32(0, 0xFFFFFFFE);
    le32(3996, 0x01020304);
    golden[4000 + 7] = 1;
    std::memcpy(golden.data() + 5448, ai->diplomacyTable.codes, 4);
    const uint8_t* row0 = &ai->diplomacyTable.matrix[0][0];
    std::memcpy(golden.data() + 5456, row0, 4900);
    EXPECT_EQ(golden[5456 + 1 * 70 + 2], 0x13);
    EXPECT_EQ(golden[5456 + 69 * 70 + 69], 0x12);
    le32(10358, 300);
    le32(10362, 1);
    le32(10370, 9);
    std::vector<uint8_t> masked = got;
    std::fill(masked.begin() + 5000, masked.begin() + 5048, 0);
    EXPECT_EQ(masked, golden);
}

TEST_F(ScriptLoad, DamagedBlocksLeaveTheAIAsItWas) {
    ai->scriptValues[5] = 11;
    ai->turnCounter = 4;
    std::vector<uint8_t> good = Save(*ai);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"cut in the values", [](auto& b) { b.resize(1001); }},
        {"cut in the diplomacy", [](auto& b) { b.resize(6000); }},
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"fired flag of 2", [](auto& b) { b[4000 + 3] = 2; }},
        {"negative turn count", [](auto& b) { platform::StoreLE32(b.data() + 10358, 0xFFFFFFFF); }},
        {"reserved byte set", [](auto& b) { b[10356] = 1; }},
        {"reserved word set", [](auto& b) { b[10366] = 1; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        NewAI();
        ai->scriptValues[5] = -3;
        ai->turnCounter = 8;
        EXPECT_THROW(Load(*ai, bytes), CArchiveException) << c.what;
        EXPECT_EQ(ai->scriptValues[5], -3) << c.what;
        EXPECT_EQ(ai->turnCounter, 8) << c.what;
    }
}

// A small mission that runs by itself: the raiders count down, the human
// unit is moved about, a self-destructing pattern fires on turn 3.
kit::MapDescription Mission() {
    kit::MapDescription d;
    d.instants = {
        Record(1, 8, {{1, 50}}),                      // slot 50 + 1
        Record(2, 27, {{4, 3}, {1, 30}, {1, 30}}),    // unit 3 to (30, 30)
        Record(3, 4, {}),                             // mission complete
        Record(4, 34, {{4, 1}, {1, 6}, {1, 5}}),      // unit 1's hit points := 5
    };
    d.checks = {
        Record(10, 19, {{1, 999}}),  // 0: the turn count
        Record(11, kPreset, {{1, 3}}),  // 1: three
        Record(12, 7, {{4, 3}, {1, 30}, {1, 30}}),  // 2: unit 3's distance to (30, 30)
        Record(13, kPreset, {{1, 0}}),  // 3: zero
        Record(14, 4, {{4, 1}, {1, 6}}),  // 4: unit 1's hit points
    };
    d.patterns = {
        Pattern({{10, 11, 0}}, {2, 4}, 1),
        Pattern({{10, 11, 2}}, {1}, 0),
        Pattern({{12, 13, 0}}, {3}, 1),
    };
    return d;
}

TEST_F(ScriptLoad, SavedMidwayTheScriptGoesOnAsIfNeverSaved) {
    auto map = ReadBack(Mission());
    auto digest = [&]() {
        std::vector<int32_t> d(ai->scriptValues.begin(), ai->scriptValues.end());
        d.insert(d.end(), ai->patternFlags.begin(), ai->patternFlags.end());
        d.push_back(ai->missionComplete);
        d.push_back(ai->missionFailed);
        d.push_back(h->position->GetIndex());
        d.push_back(a->hitPoints);
        return d;
    };
    MapLoader().LoadScript(*map, 1);
    for (int turn = 0; turn < 4; ++turn) ai->RunTurn();
    const std::vector<uint8_t> saved = Save(*ai);

    std::vector<std::vector<int32_t>> straight;
    for (int turn = 0; turn < 5; ++turn) {
        ai->RunTurn();
        straight.push_back(digest());
    }
    EXPECT_EQ(ai->missionComplete, 1);
    EXPECT_EQ(ai->scriptValues[50], 6);

    // A fresh controller: the saved block, then the script read again. The
    // world is as it was at the save: nothing the script does after it
    // touches the units.
    NewAI();
    Load(*ai, saved);
    ai->LinkDiplomacyTable();
    MapLoader().LoadScript(*map, 0);
    std::vector<std::vector<int32_t>> restored;
    for (int turn = 0; turn < 5; ++turn) {
        ai->RunTurn();
        restored.push_back(digest());
    }
    EXPECT_EQ(restored, straight);
    // The self-destructing pattern fired before the save and stays quiet.
    EXPECT_EQ(ai->missionComplete, 1);
}

}  // namespace
