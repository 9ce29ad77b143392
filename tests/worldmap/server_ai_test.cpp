// The AI controller: what it holds when built with and without "ai.reg",
// the unit, group and player records and their save forms, and the orders,
// valuations and attack bookkeeping the world calls on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/reg_json.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// Directory that holds the source tree, from KESTRA_SOURCE_DIR. Without that variable it is ".",
// so a run by hand finds the demo data only when started in the source root.
std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

// Reads size bytes at offset at as a little-endian number, lowest byte first: the bytes DC FF give
// 0xFFDC. The size must be 1 to 4 to fit the result, and the range must lie within b, since
// nothing here checks it. Signed fields come back as their unsigned bit pattern.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// Saves a record through its own Serialize and returns the raw bytes, so that the tests can look
// at offsets. The inner block ends the archive before Detach, so whatever it still buffers has
// reached the file when the bytes are taken.
template <class Record>
std::vector<uint8_t> Store(Record& r) {
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        r.Serialize(ar);
    }
    return mem.Detach();
}

// The reverse of Store. An exception thrown by Serialize passes through to the caller, which the
// short-read test relies on. References stay null until the caller runs Relink on the record.
template <class Record>
void Load(Record& r, std::vector<uint8_t> bytes) {
    CMemFile mem(std::move(bytes));
    CArchive ar(&mem, CArchive::load);
    r.Serialize(ar);
}

// A unit that answers as a humanoid. InitUnitHpThresholds works out new values for humanoids and
// leaves other units as they are, so its test needs both kinds.
struct TestHumanoid : Unit {
    using Unit::Unit;
    int IsHumanoid() const override { return 1; }
};

// A 128 x 128 map, a player list and units carrying the AI and path
// records; units put into groups are taken out again before they go.
class ServerAITest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        services = std::make_unique<RecordingServices>();
        map = std::make_unique<ServerMap>();
        map->unitList = &unitList;
    }
    // The order matters. A unit leaves its group while the group still exists, and lets go of the
    // records held by the fixture before it is deleted, so these are not destroyed twice. The map
    // outlives the units because their positions were built on it, and the services go last before
    // the base class.
    void TearDown() override {
        for (Unit* u : units) {
            if (u->group) u->group->RemoveUnit(u);
            // OwnAi returns null for a record the fixture did not make, so a record that came with
            // the unit stays attached to it. If aiState is null already, the comparison holds and
            // the assignment changes nothing.
            if (u->aiState == OwnAi(u)) u->aiState = nullptr;
            if (u->pathState == OwnPath(u)) u->pathState = nullptr;
            delete u;
        }
        groups.clear();
        unitList.RemoveAll();
        for (Player* p : players) delete p;
        map.reset();
        services.reset();
        ResTest::TearDown();
    }

    // Makes a unit on tile (x, y) and gives it AI and path records where its constructor left
    // none. The fixture deletes it in TearDown, so units of earlier table rows are still there in
    // later rows. The unit is not entered in the map's tile objects; a test that needs an occupied
    // tile does that itself.
    template <class U = Unit>
    U* AddUnit(int x, int y, Player* owner = nullptr) {
        auto* u = new U(MapPos(x, y, map.get()), owner);
        if (!u->aiState) {
            ai.push_back(std::make_unique<UnitAIState>());
            u->aiState = ai.back().get();
        }
        if (!u->pathState) {
            path.push_back(std::make_unique<UnitPathState>());
            u->pathState = path.back().get();
        }
        units.push_back(u);
        unitList.Add(u);
        return u;
    }
    // Builds a group held by the fixture. The owner is set after the members are in, and the group
    // is not entered in the owner's own group list.
    UnitGroup* NewGroup(std::initializer_list<Unit*> members, Player* owner = nullptr) {
        groups.push_back(std::make_unique<UnitGroup>());
        UnitGroup* g = groups.back().get();
        for (Unit* u : members) g->AddUnit(u);
        g->owner = owner;
        return g;
    }
    // The player is deleted by TearDown and is not put into playerList, so the controllers in
    // these tests work with an empty list.
    Player* NewPlayer(int16_t id, bool computer) {
        auto* p = new Player;
        p->id = id;
        p->isComputer = computer ? 1 : 0;
        players.push_back(p);
        return p;
    }

    std::unique_ptr<RecordingServices> services;
    std::unique_ptr<ServerMap> map;
    PlayerList playerList;
    UnitList unitList;
    // Plain pointers that the fixture owns: TearDown deletes them after detaching their groups and
    // records.
    std::vector<Unit*> units;
    std::vector<std::unique_ptr<UnitGroup>> groups;
    std::vector<Player*> players;

private:
    // Looks the unit's record up among those the fixture made. A match means the fixture frees it,
    // so the unit has to give it up first.
    UnitAIState* OwnAi(const Unit* u) {
        for (auto& a : ai)
            if (a.get() == u->aiState) return a.get();
        return nullptr;
    }
    UnitPathState* OwnPath(const Unit* u) {
        for (auto& p : path)
            if (p.get() == u->pathState) return p.get();
        return nullptr;
    }
    // Held by pointer, so a record keeps its address when the vector grows; the units store that
    // address.
    std::vector<std::unique_ptr<UnitAIState>> ai;
    std::vector<std::unique_ptr<UnitPathState>> path;
};

// ------------------------------------------------------------ construction

TEST_F(ServerAITest, MinimalGuardRangeComesFromAiReg) {
    struct Case {
        const char* what;
        bool file;
        bool damaged;
        bool key;
        int value;
        // When false, the file is valid but holds another value, ScanShift = 7, in the same
        // section. The expected 10 then shows that the default is used and not whatever the
        // section contains.
        int expected;
        bool text = false;  // the key holds the value as a text
    };
    // The default is 10 for a missing file, a damaged file, a missing key or a key of the wrong
    // type. A stored number is limited to 0..255: 300 becomes 255 and -4 becomes 0.
    const Case cases[] = {
        {"no file", false, false, false, 0, 10},
        {"damaged file", true, true, false, 0, 10},
        {"file without the key", true, false, false, 0, 10},
        {"file with the key", true, false, true, 14, 14},
        {"beyond a byte", true, false, true, 300, 255},
        {"negative", true, false, true, -4, 0},
        {"key holding a text", true, false, true, 14, 10, true},
    };
    for (const Case& c : cases) {
        // Drops the search directories and files of the previous row; otherwise an earlier ai.reg
        // could answer for a row that expects none.
        g_resourceManager.Reset();
        res_test::TempDir here;
        if (c.file && c.damaged) here.Write("world/data/ai.reg", std::string("not a registry"));
        if (c.file && !c.damaged) {
            CRegistry reg;
            if (c.text)
                reg.SetString("Scanning", "MinimalGuardRange", std::to_string(c.value).c_str());
            else
                reg.SetInt("Scanning", c.key ? "MinimalGuardRange" : "ScanShift", c.key ? c.value : 7);
            CMemFile out;
            reg.Write(out);
            here.Write("world/data/ai.reg", out.Detach());
        }
        // The directory has to be known before the controller is built, because the range is read
        // during construction.
        AddSearchDirectory(here.Path().c_str());
        ServerAI controller(map.get(), &playerList);
        EXPECT_EQ(controller.minimalGuardRange, c.expected) << c.what;
    }
}

// The demo source cuts the key to the store's 15 characters; the game asks
// by the full name.
TEST_F(ServerAITest, DemoAiRegHoldsTheGuardRange) {
    CRegistry reg;
    kit::JsonToReg(kit::RegJson::parse(platform::ReadWholeFile(SourceDir() + "/data/reg/world/data/ai.json")), reg);
    // The -1 is returned when the key is not found, so a missing key fails the test, as does a
    // stored range of 0.
    EXPECT_GT(reg.GetInt("Scanning", "MinimalGuardRange", -1), 0);
}

TEST_F(ServerAITest, FreshControllerValues) {
    // Built on the heap so that the test can delete it halfway and look at what it leaves in the
    // map and in g_serverAI.
    auto controller = std::make_unique<ServerAI>(map.get(), &playerList);
    ServerAI& c = *controller;
    EXPECT_EQ(map->ownerAI, &c);
    EXPECT_EQ(c.serverMap, map.get());
    EXPECT_EQ(c.playerList, &playerList);
    EXPECT_EQ(c.diplomacyTable.owner, &c);
    for (int i = 0; i < ServerAI::kScriptValues; ++i) {
        // Script value 901 is the one entry that starts at 1; a loop that simply clears the array
        // would break it.
        EXPECT_EQ(c.scriptValues[i], i == 901 ? 1 : 0) << i;
        EXPECT_EQ(c.secondValues[i], 0) << i;
        EXPECT_EQ(c.patternFlags[i], 0) << i;
    }
    for (int r = 0; r < DiplomacyTable::kSize; ++r)
        for (int col = 0; col < DiplomacyTable::kSize; ++col) ASSERT_EQ(c.diplomacyTable.Entry(r, col), 0);
    EXPECT_EQ(c.checks.GetCount(), 0);
    EXPECT_EQ(c.instants.GetCount(), 0);
    EXPECT_EQ(c.patterns.GetCount(), 0);
    // No ai.reg is written for this test, so this is the built-in default.
    EXPECT_EQ(c.minimalGuardRange, 10);
    EXPECT_EQ(c.defaultFormation, 2);
    EXPECT_EQ(c.paused, 0);
    const std::array<uint8_t, 8> thresholds = {0, 0, 75, 65, 85, 65, 95, 65};
    EXPECT_EQ(c.specialThresholds, thresholds);
    const uint8_t preference[4][4] = {{2, 1, 2, 4}, {4, 2, 1, 0}, {2, 1, 4, 0}, {2, 1, 2, 4}};
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(c.attackPreference[r][col], preference[r][col]) << r << col;
    for (const TokenList* l : {&c.visibleTargets, &c.fallenTargets, &c.friends, &c.enemies}) EXPECT_TRUE(l->IsEmpty());

    // The test sets the global itself, to see that the destructor clears it when it points to the
    // controller being deleted.
    g_serverAI = controller.get();
    controller.reset();
    EXPECT_EQ(map->ownerAI, nullptr) << "the map keeps no pointer to a deleted controller";
    EXPECT_EQ(g_serverAI, nullptr);
}

TEST_F(ServerAITest, ScriptContainersCheckPositions) {
    ScriptCheck fresh;
    EXPECT_EQ(fresh.enabled, 1);
    EXPECT_EQ(fresh.useCount, 0);

    ServerAI c(map.get(), &playerList);
    ScriptCheck a;
    a.type = 3;
    c.checks.Append(a);
    ScriptCheck b;
    b.type = 7;
    // Replace works on positions that already exist: with one entry, position 0 is accepted and
    // position 1 is refused rather than appended. At answers a bad position with null.
    EXPECT_TRUE(c.checks.Replace(0, b));
    EXPECT_EQ(c.checks.At(0)->type, 7);
    EXPECT_FALSE(c.checks.Replace(1, b));
    EXPECT_EQ(c.checks.At(-1), nullptr);

    c.instants.Resize(3);
    // Marks an entry so that the next Resize has something to lose. After it, position 1 is a
    // fresh entry and position 2 is out of range.
    c.instants.At(2)->type = 9;
    c.instants.Resize(2);
    ASSERT_EQ(c.instants.GetCount(), 2);
    EXPECT_EQ(c.instants.At(1)->type, 0) << "resizing gives fresh entries";
    EXPECT_EQ(c.instants.At(2), nullptr) << "instant numbers come from map files";
    // A negative count empties the list instead of being taken as a huge size.
    c.instants.Resize(-5);
    EXPECT_EQ(c.instants.GetCount(), 0);
}

// ------------------------------------------------------------ records and save forms

TEST_F(ServerAITest, FreshRecordsAndTheirBytes) {
    UnitAIState s;
    uint8_t raw[UnitAIState::kSavedSize];
    s.Encode(raw);
    for (size_t i = 0; i < UnitAIState::kSavedSize; ++i) {
        // A new record is zero except for the time stamp at 22 and the detection range at 113. The
        // stamp is stored low byte first: 0xDC + 0xFF * 256 = 65500.
        const uint8_t expected = i == 22 ? 0xDC : i == 23 ? 0xFF : i == 113 ? 1 : 0;  // 65500, detection 1
        EXPECT_EQ(raw[i], expected) << "UnitAIState byte " << i;
    }
    EXPECT_EQ(s.preferredSpell, 0);

    GroupOrder g;
    // Checks the constructor's bytes directly, without saving. Byte 69 is the one that does not
    // start at zero.
    for (size_t i = 0; i < GroupOrder::kSavedSize; ++i) EXPECT_EQ(g.bytes[i], i == 69 ? 1 : 0) << "GroupOrder byte " << i;

    GroupSettings gs;
    for (size_t i = 0; i < GroupSettings::kSavedSize; ++i)
        EXPECT_EQ(gs.bytes[i], i == 31 ? 2 : i == 32 ? 255 : 0) << "GroupSettings byte " << i;
}

// Gives the fields recognisable values, encodes them and checks the saved offsets. Changing an
// offset or a width here means that existing saved records no longer read back correctly.
TEST_F(ServerAITest, UnitAIStateLayout) {
    UnitAIState s;
    s.homeTile = 0x0102;
    s.patrolPoint = 0x0304;
    s.patrolling = 1;
    s.action = 5;
    s.executionPhase = 6;
    s.targetTile = 0x0708;
    s.range = 9;
    s.phaseCounter = 10;
    s.timeStamp = 0x0B0C;
    // A negative value, to check the sign: -2 is stored in two bytes as 0xFFFE.
    s.formationOffsetX = -2;
    s.formationOffsetY = 3;
    s.orderMark = 0x0D;
    s.castTile = 0x0E0F;
    s.avoidHitPoints = 40;
    s.fleeHitPoints = 10;
    s.hitPointClass = 2;
    s.orderDone = 1;
    s.attacked = 1;
    s.alarmTile = 0x1112;
    s.alarmCount = 19;
    s.castStarted = 1;
    s.automaticCast = 1;
    s.keepPace = 1;
    s.pursuitRange = 4;
    s.detectionRange = 3;
    s.preferredSpell = 24;
    // Indexes above 0 are used here, so the distance between array entries is checked along with
    // the start of the array.
    s.spellChoices[2] = 23;
    s.spellChances[1] = 16000;
    s.attackSegment = 0x01020304;
    s.retreatTile = 0x1314;
    s.tacticsCounter = 7;
    s.tacticsTile = 0x1516;
    s.lastSpellOnMe = 12;
    s.lastSpellSegment = 99;
    s.toleratedHits = 11;
    s.teleportDestination = 0x1718;
    uint8_t raw[UnitAIState::kSavedSize];
    s.Encode(raw);
    const std::vector<uint8_t> b(raw, raw + sizeof raw);
    struct Field {
        size_t offset, size;
        uint32_t value;
    };
    // Offset, width and expected value of the fields set above. The last row covers four bytes at
    // 180 that none of the assignments touch, and they must be zero.
    const Field fields[] = {
        {0, 2, 0x0102},   {2, 2, 0x0304},   {4, 4, 1},        {8, 1, 5},         {9, 1, 6},      {10, 2, 0x0708},
        {20, 1, 9},       {21, 1, 10},      {22, 2, 0x0B0C},  {36, 2, 0xFFFE},   {38, 2, 3},     {56, 4, 0x0D},
        {60, 2, 0x0E0F},  {64, 4, 40},      {68, 4, 10},      {76, 1, 2},        {80, 4, 1},     {84, 4, 1},
        {88, 2, 0x1112},  {90, 1, 19},      {92, 4, 1},       {96, 4, 1},        {108, 4, 1},    {112, 1, 4},
        {113, 1, 3},      {120, 1, 24},     {132, 4, 23},     {140, 4, 16000},   {152, 4, 0x01020304},
        {156, 2, 0x1314}, {158, 1, 7},      {160, 2, 0x1516}, {164, 4, 12},      {168, 4, 99},   {172, 4, 11},
        {176, 2, 0x1718}, {180, 4, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(Le(b, f.offset, f.size), f.value) << "offset " << f.offset;

    // Encoding the decoded record again compares the whole block, including bytes the table above
    // does not list.
    UnitAIState back;
    back.Decode(raw);
    uint8_t again[UnitAIState::kSavedSize];
    back.Encode(again);
    EXPECT_EQ(std::vector<uint8_t>(again, again + sizeof again), b) << "decode keeps every field";
}

// References are written as saved ids and come back through the relink
// table; ids the table does not know become null.
// A saved game that names a player, a spell or a token of another class
// where a unit belongs is refused, not taken as a unit.
TEST_F(ServerAITest, ReferencesOfTheWrongClassAreDamage) {
    Unit* target = AddUnit(20, 20);
    Token building;
    Player player;
    UnitAIState s;
    s.targetUnit = target;
    s.lastAttacker = target;
    const std::vector<uint8_t> bytes = Store(s);
    // The id under which Serialize wrote the unit. Each row enters an object of another class
    // under this same id, so the lookup succeeds and the class check has to refuse it.
    const uint32_t saved = SavedAddressOf(target);
    struct Case {
        const char* name;
        std::function<void()> enter;
    };
    const Case cases[] = {
        {"token", [&] { save::RelinkEnter(saved, &building); }},
        {"player", [&] { save::RelinkEnter(saved, &player); }},
    };
    for (const Case& c : cases) {
        // Removes the previous row's entry, so that the id leads to this row's object alone.
        save::RelinkClear();
        c.enter();
        UnitAIState loaded;
        Load(loaded, bytes);
        EXPECT_THROW(loaded.Relink(), CArchiveException) << c.name;
        UnitPathState path;
        // The path record refers to the same unit and so to the same saved id; its Relink has to
        // refuse the wrong class too.
        path.targetUnit = target;
        UnitPathState back;
        Load(back, Store(path));
        EXPECT_THROW(back.Relink(), CArchiveException) << c.name;
    }
    // The table still points to building and player, which are locals of this test, so it must be
    // empty before they go.
    save::RelinkClear();
}

TEST_F(ServerAITest, UnitAIStateSaveRelinksReferences) {
    Unit* target = AddUnit(20, 20);
    Unit* attacker = AddUnit(21, 20);
    Unit* stranger = AddUnit(22, 20);
    Token building;
    // The test needs just an address to save and compare, so the address of an int is used as the
    // spell pointer.
    int spellStandIn = 0;
    Spell* spell = reinterpret_cast<Spell*>(&spellStandIn);

    UnitAIState s;
    s.targetUnit = target;
    s.escortUnit = stranger;
    s.castTarget = target;
    s.castSpell = spell;
    s.order15Target = &building;
    s.lastAttacker = attacker;
    s.patrolPoints = {0x1010, 0x2020, 0x3030};
    const std::vector<uint8_t> bytes = Store(s);
    // The record takes 184 bytes, then come a two-byte count and the patrol points of two bytes
    // each: 184 + 2 + 6 = 192. The count is therefore at 184 and the second point at 188.
    ASSERT_EQ(bytes.size(), UnitAIState::kSavedSize + 2 + 3 * 2);  // record, count, words
    EXPECT_EQ(Le(bytes, 184, 2), 3u);
    EXPECT_EQ(Le(bytes, 188, 2), 0x2020u);
    // targetUnit and castTarget both refer to target, so the same id has to appear at both
    // offsets.
    for (size_t at : {12u, 40u}) EXPECT_EQ(Le(bytes, at, 4), SavedAddressOf(target)) << at;
    EXPECT_EQ(Le(bytes, 48, 4), SavedAddressOf(spell));
    EXPECT_EQ(Le(bytes, 104, 4), SavedAddressOf(&building));
    EXPECT_EQ(Le(bytes, 148, 4), SavedAddressOf(attacker));
    for (size_t at : {24u, 32u}) EXPECT_EQ(Le(bytes, at, 4), 0u) << "null stays 0";

    // The objects of the loaded game: every one but the stranger was read.
    Unit* target2 = AddUnit(30, 30);
    Unit* attacker2 = AddUnit(31, 30);
    Token building2;
    int spell2 = 0;
    // Ties each saved id to the object that takes its place in the loaded game. The stranger is
    // left out on purpose, so escortUnit has an id without an entry and must become null.
    Services().RelinkAdd(SavedAddressOf(target), target2);
    Services().RelinkAdd(SavedAddressOf(attacker), attacker2);
    Services().RelinkAdd(SavedAddressOf(&building), &building2);
    Services().RelinkAdd(SavedAddressOf(spell), &spell2);

    UnitAIState loaded;
    // Six words are already present and three are loaded. Reading must replace the list, not
    // append to it or keep its tail.
    loaded.patrolPoints = {1, 2, 3, 4, 5, 6};
    Load(loaded, bytes);
    EXPECT_EQ(loaded.targetUnit, nullptr) << "no pointer before the relink pass";
    // Relinking is a separate pass because a record may be read before the object it refers to.
    // Until then the pointers must stay null, not hold the old ids.
    loaded.Relink();
    EXPECT_EQ(loaded.targetUnit, target2);
    EXPECT_EQ(loaded.castTarget, target2);
    EXPECT_EQ(loaded.castSpell, reinterpret_cast<Spell*>(&spell2));
    EXPECT_EQ(loaded.order15Target, &building2);
    EXPECT_EQ(loaded.lastAttacker, attacker2);
    EXPECT_EQ(loaded.escortUnit, nullptr) << "an object the load did not read";
    EXPECT_EQ(loaded.approachUnit, nullptr);
    EXPECT_EQ(loaded.patrolPoints, (WordList{0x1010, 0x2020, 0x3030}));

    // Cuts the data inside the 184-byte record, well before the list, so the load has to throw and
    // not leave a half-filled record behind as if it were complete.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 100);
    UnitAIState shortRead;
    EXPECT_THROW(Load(shortRead, cut), CArchiveException);
}

// Both forms run the destructor; under the leak checker a lost word list or
// record shows.
TEST_F(ServerAITest, DeleteUnitAiStateDestroysAndFreesWhenAsked) {
    auto* heap = new UnitAIState;
    heap->patrolPoints = {1, 2, 3};
    DeleteUnitAiState(heap);
    // Storage on the stack, aligned for the record. It may be destroyed but not freed, which is
    // why the call below passes false.
    alignas(UnitAIState) unsigned char storage[sizeof(UnitAIState)];
    auto* inPlace = new (storage) UnitAIState;
    // A long list takes heap memory of its own, which the destructor must give back even though
    // the record itself is not freed.
    inPlace->patrolPoints.assign(100, 7);
    DeleteUnitAiState(inPlace, false);
    // A null pointer is accepted and does nothing.
    DeleteUnitAiState(nullptr);
}

TEST_F(ServerAITest, GroupRecordsSaveRaw) {
    GroupOrder g;
    // Byte i holds i + 1, so a shifted byte shows at once. The order code, for example, reads 33
    // because it sits at byte 32.
    for (size_t i = 0; i < GroupOrder::kSavedSize; ++i) g.bytes[i] = static_cast<uint8_t>(i + 1);
    g.words = {7, 8};
    const std::vector<uint8_t> bytes = Store(g);
    ASSERT_EQ(bytes.size(), GroupOrder::kSavedSize + 2 + 2 * 2);
    for (size_t i = 0; i < 76; ++i) ASSERT_EQ(bytes[i], i + 1) << i;
    // These four bytes held 77 to 80 before saving and are written as zero. The words follow the
    // record as a counted list instead.
    EXPECT_EQ(Le(bytes, 76, 4), 0u) << "the list pointer's bytes carry nothing";
    GroupOrder back;
    Load(back, bytes);
    EXPECT_EQ(back.Long(GroupOrder::kAlwaysActive), g.AlwaysActive());
    EXPECT_EQ(back.orderCode(), 33);
    EXPECT_EQ(back.words, (WordList{7, 8}));

    // Every byte apart from the constructor's, so a byte left at its default
    // by the load shows.
    GroupSettings s;
    for (size_t i = 0; i < GroupSettings::kSavedSize; ++i) s.bytes[i] = static_cast<uint8_t>(0x40 + i);
    const std::vector<uint8_t> sb = Store(s);
    ASSERT_EQ(sb.size(), GroupSettings::kSavedSize);
    GroupSettings sback;
    Load(sback, sb);
    for (size_t i = 0; i < GroupSettings::kSavedSize; ++i) EXPECT_EQ(sback.bytes[i], 0x40 + i) << i;
    // As byte i holds 0x40 + i, the value returned by an accessor shows which byte it read.
    EXPECT_EQ(sback.FormationMode(), 0x40 + GroupSettings::kFormationMode);
    EXPECT_EQ(sback.SpellSwitches(), 0x40 + GroupSettings::kSpellSwitches);
}

// ------------------------------------------------------------ valuation

TEST_F(ServerAITest, ScoreEnemyFollowsThePreferenceTable) {
    ServerAI c(map.get(), &playerList);
    struct Case {
        const char* what;
        uint8_t attackerClass, attackerRange;
        int16_t mind;
        uint8_t targetClass, targetRange;
        uint32_t expected;  // target 3 tiles north, attacker facing north
    };
    // The score for a target the attacker cannot strike at all, as opposed to one that is merely
    // far or ill suited.
    const uint32_t never = ServerAI::kCannotAttack;
    // Lower scores are better. Three tiles at 256 each give 768; a good match takes off a quarter
    // (768 - 192) and a poor one adds half (768 + 384). With mind 10 the poor match costs nothing
    // extra. A target within reach counts as one tile, so the archer's good match gives 256 - 64.
    const Case cases[] = {
        {"walking melee, flyer", 1, 1, 20, 3, 1, never},
        {"second-class melee, flyer", 2, 1, 20, 3, 1, never},
        {"flying melee, flyer (good)", 3, 1, 20, 3, 1, 768 - 192},
        {"walking melee, walker", 1, 1, 20, 1, 1, 768},
        {"walking melee, ranged walker (good)", 1, 1, 20, 1, 3, 768 - 192},
        {"walking melee, second class (poor)", 1, 1, 20, 2, 1, 768 + 384},
        {"dull walking melee, second class", 1, 1, 10, 2, 1, 768},
        {"archer, flyer: in reach", 1, 4, 20, 3, 1, 256 - 64},
        {"archer, walker: one tile short", 1, 2, 20, 1, 1, 2 * 256 + 256},
        {"unknown move class", 1, 1, 20, 7, 1, never},
    };
    for (const Case& k : cases) {
        auto* a = AddUnit(40, 40);
        auto* t = AddUnit(40, 37);
        a->moveClass = k.attackerClass;
        a->attackRange = k.attackerRange;
        a->mind = k.mind;
        // Angle 0 faces north, towards the target, so the rows differ by class, range and mind but
        // not by facing.
        a->pathState->angle = 0;
        t->moveClass = k.targetClass;
        t->attackRange = k.targetRange;
        EXPECT_EQ(c.ScoreEnemy(a, t), k.expected) << k.what;
    }
}

TEST_F(ServerAITest, NearerTargetsRankFirst) {
    ServerAI c(map.get(), &playerList);
    Unit* a = AddUnit(40, 40);
    Unit* near = AddUnit(41, 40);
    Unit* far = AddUnit(45, 40);
    // A quarter turn is 64, which points straight at both targets. Distance alone then decides,
    // and the nearer unit must get the lower score.
    a->pathState->angle = 64;  // facing east
    EXPECT_LT(c.ScoreEnemy(a, near), c.ScoreEnemy(a, far));
}

TEST_F(ServerAITest, CentreOfAveragesFinePositions) {
    ServerAI c(map.get(), &playerList);
    TokenList list;
    // An empty list gives 0; the average must not divide by the count in that case.
    EXPECT_EQ(c.CentreOf(list), 0u);
    Unit* a = AddUnit(10, 20);
    Unit* b = AddUnit(11, 20);
    Unit* d = AddUnit(11, 23);
    // Fine positions have 256 steps per tile, with 128 in the middle. The odd last steps make the
    // sums uneven, so the rounding can be checked.
    a->position->SetFine(10 * 256 + 0, 20 * 256 + 128);
    b->position->SetFine(11 * 256 + 1, 20 * 256 + 128);
    d->position->SetFine(11 * 256 + 1, 23 * 256 + 129);
    list.Add(a);
    list.Add(b);
    // x is (2560 + 2817) / 2 = 2688, with the half dropped, and y is 5248. The result carries y in
    // the upper 16 bits and x in the lower.
    const uint32_t x2 = (10 * 256 + 11 * 256 + 1) / 2, y2 = 20 * 256 + 128;
    EXPECT_EQ(c.CentreOf(list), y2 << 16 | x2);
    list.Add(d);
    // With the third unit x is 8194 / 3 = 2731 and y is 16513 / 3 = 5504. Averaging the earlier
    // average with the new unit would give other numbers.
    const uint32_t x3 = (10 * 256 + 2 * (11 * 256 + 1)) / 3, y3 = (2 * (20 * 256 + 128) + 23 * 256 + 129) / 3;
    EXPECT_EQ(c.CentreOf(list), y3 << 16 | x3) << "integer division, each axis apart";
}

// ------------------------------------------------------------ orders

TEST_F(ServerAITest, FinishAndHoldStopTheUnitOnItsTile) {
    ServerAI c(map.get(), &playerList);
    // Both calls leave the unit standing in the same state and differ in orderDone: FinishOrder
    // sets it and OrderHold clears it. The flag starts at the opposite value, so that either
    // change shows.
    for (bool finish : {true, false}) {
        Unit* u = AddUnit(30, 31);
        Unit* other = AddUnit(33, 31);
        u->order = 3;
        u->action = 3;
        u->attackRange = 3;
        u->pathState->angle = 64;
        u->pathState->desiredAngle = 128;
        u->pathState->targetUnit = other;
        u->aiState->action = 5;
        // Differs from the unit's attack range of 3, so the check below shows that the range is
        // taken from the unit again.
        u->aiState->range = 1;
        u->aiState->automaticCast = 1;
        u->aiState->orderDone = finish ? 0 : 1;
        if (finish)
            c.FinishOrder(u);
        else
            c.OrderHold(u);
        EXPECT_EQ(u->order, 12u);
        EXPECT_EQ(u->action, 0);
        EXPECT_EQ(u->aiState->action, 0);
        EXPECT_EQ(u->aiState->homeTile, PackTile(30, 31));
        EXPECT_EQ(u->aiState->range, 3);
        EXPECT_EQ(u->aiState->automaticCast, 0);
        // The unit was turning from 64 to 128. Stopping makes the current angle the desired one,
        // so the turn ends where it is.
        EXPECT_EQ(u->pathState->desiredAngle, 64) << "facing kept";
        EXPECT_EQ(u->pathState->targetUnit, nullptr);
        EXPECT_EQ(u->aiState->orderDone, finish ? 1 : 0);
    }
}

TEST_F(ServerAITest, GuardRangesOfGuardOrders) {
    struct Case {
        const char* what;
        bool start;
        int range;
        int minimal;
        int expected;  // the group's radius is 5
    };
    // The range is the larger of the given range and the group's radius, so 3 becomes 5. The
    // minimum counts only when the given range is 0: a radius of 5 below a minimum of 10 gives 10
    // for guard and twice that, 20, for start guard. A given 8 stays 8 although the minimum is 10.
    const Case cases[] = {
        {"start guard, range 0, short radius", true, 0, 10, 20},
        {"guard, range 0, short radius", false, 0, 10, 10},
        {"start guard, radius above the minimum", true, 0, 4, 5},
        {"start guard, larger range", true, 8, 10, 8},
        {"guard, smaller range", false, 3, 10, 5},
    };
    for (const Case& k : cases) {
        ServerAI c(map.get(), &playerList);
        c.minimalGuardRange = k.minimal;
        Unit* a = AddUnit(20, 20);
        Unit* b = AddUnit(22, 20);
        b->position->SetFine(22 * 256 + 3, 20 * 256 + 128);  // stepping east
        // The unit has left the middle of its tile, so the tile it is heading for becomes its
        // home, not the one it stands on.
        b->pathState->nextTile = PackTile(23, 20);
        // The radius is the largest distance from the centre plus sight: 1 + 4 = 5 for the first
        // unit against 1 + 3 = 4 for the second.
        a->pathState->sightRadius = 4;
        b->pathState->sightRadius = 3;
        UnitGroup* g = NewGroup({a, b});
        // A nonzero start value, to show that a new guard order clears it.
        g->order->bytes[GroupOrder::kGuardReset] = 9;
        if (k.start)
            c.GroupStartGuard(g, k.range);
        else
            c.GroupGuard(g, k.range);
        const GroupOrder& o = *g->order;
        EXPECT_EQ(o.bytes[GroupOrder::kOrderCode], k.start ? 18 : 1) << k.what;
        EXPECT_EQ(o.bytes[GroupOrder::kGuardRange], k.expected) << k.what;
        EXPECT_EQ(o.bytes[GroupOrder::kBaseGuardRange], k.expected) << k.what;
        EXPECT_EQ(o.bytes[GroupOrder::kRadius], 5) << k.what;  // a 1 off the centre (21, 20) + 4
        EXPECT_EQ(o.bytes[GroupOrder::kGuardReset], 0) << k.what;
        EXPECT_EQ(o.Word(GroupOrder::kHomeTile), PackTile(21, 20)) << k.what;
        EXPECT_EQ(a->order, 11u);
        EXPECT_EQ(a->aiState->homeTile, PackTile(20, 20));
        EXPECT_EQ(b->aiState->homeTile, PackTile(23, 20)) << "a unit between tiles guards where it steps";
    }
}

TEST_F(ServerAITest, GroupHoldAndMove) {
    ServerAI c(map.get(), &playerList);
    Player* owner = NewPlayer(2, false);
    Unit* a = AddUnit(20, 20, owner);
    Unit* b = AddUnit(22, 20, owner);
    a->speed = 12;
    b->speed = 9;
    UnitGroup* g = NewGroup({a, b}, owner);

    // Set beforehand, so the check below shows that a group hold clears it in the members.
    a->aiState->orderDone = 1;
    c.CommandGroupHold(g);
    EXPECT_EQ(g->order->orderCode(), 3);
    for (Unit* u : {a, b}) {
        EXPECT_EQ(u->order, 12u);
        EXPECT_EQ(u->aiState->orderDone, 0);
    }

    // With mode 1 the members keep their places around the centre (21, 20). They stand one tile to
    // either side of it, so the target (50, 60) becomes (49, 60) and (51, 60).
    owner->groupSettings->bytes[GroupSettings::kFormationMode] = 1;
    c.CommandGroupMove(g, 50, 60);
    EXPECT_EQ(g->order->orderCode(), 5);
    EXPECT_EQ(g->order->Word(GroupOrder::kTargetTile), PackTile(50, 60));
    EXPECT_EQ(g->order->groupSpeed(), 9) << "the slowest member sets the pace";
    EXPECT_EQ(a->order, 1u);
    EXPECT_EQ(a->aiState->targetTile, PackTile(49, 60));
    EXPECT_EQ(b->aiState->targetTile, PackTile(51, 60));
    EXPECT_EQ(b->aiState->formationOffsetX, 1);

    // Mode 2 with a member beyond 2 tiles of the centre: one target for all.
    Unit* straggler = AddUnit(28, 20, owner);
    g->AddUnit(straggler);
    // Cleared after the first move had set it to 9. It must still be 0 at the end, because a group
    // that moves without formation gets no common pace.
    g->order->groupSpeed() = 0;
    owner->groupSettings->bytes[GroupSettings::kFormationMode] = 2;
    // The corner of the map is outside the playing area. The target is moved to the nearest
    // allowed tile, (8, 8).
    c.CommandGroupMove(g, 0, 0);
    for (Unit* u : {a, b, straggler}) EXPECT_EQ(u->aiState->targetTile, PackTile(8, 8)) << "clamped into play";
    EXPECT_EQ(g->order->groupSpeed(), 0);
}

// ------------------------------------------------------------ attacks

TEST_F(ServerAITest, OnUnitAttackedKeepsAlarmAndRetreat) {
    ServerAI c(map.get(), &playerList);
    // The current time segment as the services report it; the victim's record must take it over as
    // the time of the attack.
    ServerFields().segment = 777;
    struct Case {
        const char* what;
        int ax, ay, vx, vy;
        uint16_t retreat;
    };
    // The retreat tile lies 10 tiles from the victim on each axis where the attacker stands apart,
    // on the side away from it: an attacker at (42, 38) sends a victim at (40, 40) to (30, 50). An
    // axis without a difference does not change. At the west edge 12 - 10 = 2 is raised to 8.
    const Case cases[] = {
        {"attacker one tile west", 39, 40, 40, 40, PackTile(50, 40)},
        {"attacker one tile east", 41, 40, 40, 40, PackTile(30, 40)},
        {"attacker north-east", 42, 38, 40, 40, PackTile(30, 50)},
        {"same tile", 40, 40, 40, 40, PackTile(40, 40)},
        {"near the west edge", 13, 40, 12, 40, PackTile(8, 40)},
    };
    for (const Case& k : cases) {
        Unit* attacker = AddUnit(k.ax, k.ay);
        Unit* victim = AddUnit(k.vx, k.vy);
        // An old count, to show that a new attack starts the alarm again from 0.
        victim->aiState->alarmCount = 15;
        c.OnUnitAttacked(attacker, victim);
        const UnitAIState& s = *victim->aiState;
        EXPECT_EQ(s.attacked, 1) << k.what;
        EXPECT_EQ(s.alarmTile, PackTile(k.ax, k.ay)) << k.what;
        EXPECT_EQ(s.alarmCount, 0) << k.what;
        EXPECT_EQ(s.lastAttacker, attacker) << k.what;
        EXPECT_EQ(s.attackSegment, 777) << k.what;
        EXPECT_EQ(s.retreatTile, k.retreat) << k.what;
    }
}

TEST_F(ServerAITest, ShouldWaitForBlocker) {
    ServerAI c(map.get(), &playerList);
    const uint16_t tile = PackTile(51, 50);
    // The two neighbours stand on the next tile but came from the asked one: kLeaving is still
    // between tiles, while kSettledNeighbour has reached the middle of its new tile. The others
    // are on the asked tile itself.
    enum Occupant { kNobody, kLeaving, kSettledNeighbour, kMoving, kWalking, kStanding, kFallen };
    struct Case {
        const char* what;
        Occupant occupant;
        int size;
        bool computer;
        bool tileIsMark, tileIsNext, tileIsTarget;
        int expected;
    };
    // The result 0 means do not wait, 1 that the occupant is between tiles, and 2 that it is
    // walking or has just left. Large units, computer units and a tile the asker has marked for
    // itself give 0 even with a moving occupant. So does an occupant on the asker's next tile or
    // target in the two rows for these.
    const Case cases[] = {
        {"large unit", kMoving, 2, false, false, false, false, 0},
        {"computer unit", kMoving, 1, true, false, false, false, 0},
        {"own reservation", kMoving, 1, false, true, false, false, 0},
        {"free tile", kNobody, 1, false, false, false, false, 0},
        {"neighbour just left the tile", kLeaving, 1, false, false, false, false, 2},
        {"neighbour left it and arrived", kSettledNeighbour, 1, false, false, false, false, 0},
        {"occupant between tiles", kMoving, 1, false, false, false, false, 1},
        {"occupant between tiles, my next tile", kMoving, 1, false, false, true, false, 0},
        {"occupant walking", kWalking, 1, false, false, false, false, 2},
        {"occupant walking, my target", kWalking, 1, false, false, false, true, 0},
        {"occupant standing", kStanding, 1, false, false, false, false, 0},
        {"occupant fallen", kFallen, 1, false, false, false, false, 0},
    };
    Player* computer = NewPlayer(3, true);
    for (const Case& k : cases) {
        // Units of earlier rows live until TearDown, so their tile entries have to go or they
        // would still block this row.
        map->GetTileObjectMap()->RemoveAll();
        Unit* asker = AddUnit(50, 50, k.computer ? computer : nullptr);
        asker->size = static_cast<uint8_t>(k.size);
        asker->pathState->markIndex = k.tileIsMark ? tile : PackTile(50, 50);
        asker->pathState->nextTile = k.tileIsNext ? tile : 0;
        asker->aiState->targetTile = k.tileIsTarget ? tile : PackTile(60, 60);
        if (k.occupant != kNobody) {
            const bool onTile = k.occupant != kLeaving && k.occupant != kSettledNeighbour;
            Unit* q = AddUnit(onTile ? 51 : 52, 50);
            TileEntry e;
            e.groundUnit = q;
            // Entered before the fine position is changed below, under the tile the unit was made
            // on. A neighbour is thus entered at (52, 50) and the asked tile itself has no entry.
            map->GetTileObjectMap()->SetAt(q->position->GetIndex(), e);
            // Where the unit's last step began. For the neighbours this is the one link back to
            // the asked tile.
            q->pathState->stepOrigin = onTile ? 0 : tile;
            if (k.occupant == kMoving || k.occupant == kLeaving) q->position->SetFine(51 * 256 + 200, 50 * 256 + 128);
            // Twenty steps into tile 52, whose middle is at 128: the unit has crossed the border
            // but has not arrived.
            if (k.occupant == kLeaving) q->position->SetFine(52 * 256 + 20, 50 * 256 + 128);
            if (k.occupant == kWalking) q->aiState->action = 1;
            if (k.occupant == kFallen) q->hitPoints = 0;
        }
        EXPECT_EQ(c.ShouldWaitForBlocker(asker, tile), k.expected) << k.what;
    }
}

TEST_F(ServerAITest, HitPointThresholdsByKindOfFighter) {
    ServerAI c(map.get(), &playerList);
    struct Case {
        const char* what;
        bool humanoid, spellbook;
        uint8_t range, moveClass;
        int cls, avoid, flee;  // maximum 41
    };
    // With a maximum of 41 the mage avoids at the full 41 and flees at 41 / 4 = 10, and the archer
    // avoids at 41 / 2 = 20. A flying archer counts as an ordinary fighter, with no thresholds. A
    // unit that is not humanoid keeps what it had, even with a spellbook.
    const Case cases[] = {
        {"mage", true, true, 1, 1, 2, 41, 10},
        {"archer", true, false, 3, 1, 1, 20, 0},
        {"flying archer", true, false, 3, 3, 0, 0, 0},
        {"fighter", true, false, 1, 1, 0, 0, 0},
        {"monster keeps its row's values", false, true, 1, 1, 7, 33, 22},
    };
    for (const Case& k : cases) {
        Unit* u = k.humanoid ? AddUnit<TestHumanoid>(20, 20) : AddUnit(20, 20);
        u->maxHitPoints = 41;
        u->attackRange = k.range;
        u->moveClass = k.moveClass;
        if (k.spellbook) u->flags |= Unit::kHasSpellbook;
        // Values no humanoid row expects, so a field that was left alone can be told from one that
        // was set to 0.
        u->aiState->hitPointClass = 7;
        u->aiState->avoidHitPoints = 33;
        u->aiState->fleeHitPoints = 22;
        c.InitUnitHpThresholds(u);
        EXPECT_EQ(u->aiState->hitPointClass, k.cls) << k.what;
        EXPECT_EQ(u->aiState->avoidHitPoints, k.avoid) << k.what;
        EXPECT_EQ(u->aiState->fleeHitPoints, k.flee) << k.what;
    }
}

TEST(AIRandomTest, StaysInItsRanges) {
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated.
    AIRandom r(12345);
    bool seen[3] = {};
    for (int i = 0; i < 2000; ++i) {
        const int32_t raw = r.Raw();
        ASSERT_GE(raw, 0);
        ASSERT_LT(raw, 32768);
        // Range includes both ends, whereas Scaled below stops short of its limit.
        const int32_t v = r.Range(-1, 1);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
        // Shifts -1..1 to the indexes 0..2. The two ASSERT lines above stop the test first if the
        // value would fall outside the array.
        seen[v + 1] = true;
        const int32_t s = r.Scaled(190);
        ASSERT_GE(s, 0);
        ASSERT_LT(s, 190);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    // Raw goes up to 32767, and that times 2000000000 is far beyond 32 bits. The product needs a
    // wider type, or the result could turn negative.
    const int32_t big = r.Range(0, 2000000000);
    EXPECT_GE(big, 0) << "no overflow in the scaling";
}

}  // namespace
