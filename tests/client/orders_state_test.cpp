// The mission screen's map-wide state, the quick-slot records, the bars'
// places and the positional and ambient sounds.
#include <string>

#include "client/objects/level_map.h"
#include "client/orders/shortcut.h"
#include "client/orders/view_sounds.h"
#include "client/view/view_state.h"
#include "media/object_registry.h"
#include "platform/file.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/client/orders_fixture.h"
#include "tests/resources/res_fixture.h"

namespace {

using namespace orders_test;

// Checks the state the view keeps for a whole mission: map loading, terrain bits, tile marks, time
// of day, and what survives when units or players are cleared. Further tests cover portraits, the
// quick-slot records in memory and on file, the layout of the bars, and sounds. The sound tests
// place water, fires and terrain objects around the view's centre and compare the scan's sums with
// worked values and with a plain reference scan. Several tests change process-wide state, such as
// the log sink, the object kinds and the clock, and the sink and clock are put back before the
// objects they refer to go.
class MissionState : public OrdersTest {
protected:
    void TearDown() override {
        // The sink set by KeepLog holds a pointer to this fixture, so it has to go before the
        // fixture does; the object kinds are global and would otherwise reach later tests.
        platform::SetLogSink(nullptr);
        g_objectKinds.clear();
        OrdersTest::TearDown();
    }
    // A level map of the view's own, with the fixture's tiles.
    CLevelMap* OwnMap() {
        auto* map = new CLevelMap();
        map->width = map->height = 64;
        map->tiles = tiles_;
        map->altitudes.assign(64 * 64, 0);
        map->terrainObjects.assign(64 * 64, 0);
        // The even level of 30 lets a test tell the 80 and the 0 written by light marks from
        // untouched cells.
        map->light.assign(64 * 64, 30);
        view_->SetLevelMap(map);
        return map;
    }
    std::vector<std::string> log_;
    void KeepLog() {
        platform::SetLogSink([this](platform::LogLevel, const std::string& t) { log_.push_back(t); });
    }
};

TEST_F(MissionState, InSinglePlayerTheMapNameGetsTheScenarioFolder) {
    KeepLog();
    // There is no such map to load, so 0 is the expected result and the logged path shows which
    // name was tried. Finding the text at position 0 with rfind is a prefix test.
    EXPECT_EQ(view_->LoadMap("10.alm"), 0);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().rfind("scenario\\10.alm", 0), 0u) << log_.back();
    window_.SetNetworkRole(NetworkRole::kClient);
    view_->LoadMap("10.alm");
    EXPECT_EQ(log_.back().rfind("10.alm", 0), 0u) << log_.back();
    // A name that climbs out of its folder is refused by a log entry of its own, and no level map
    // is left behind.
    EXPECT_EQ(view_->LoadMap("..\\main\\x.alm"), 0);
    EXPECT_NE(log_.back().find("refused"), std::string::npos);
    EXPECT_EQ(view_->levelMap, nullptr);
}

TEST_F(MissionState, TerrainRunsWalkThePlayableAreaAndStopAtItsEnd) {
    for (auto& t : tiles_) t &= ~0x2000;
    // The first number is the state to begin with, the rest are run lengths whose state
    // alternates. So 1, 3, 2 sets columns 8 to 10 of row 8 and passes over 11 and 12.
    const uint16_t runs[] = {1, 3, 2};
    view_->ApplyTerrainRuns(runs, 3);
    for (int x = 8; x <= 10; ++x) EXPECT_TRUE(Tile(x, 8) & 0x2000) << x;
    EXPECT_FALSE(Tile(11, 8) & 0x2000);
    EXPECT_FALSE(Tile(12, 8) & 0x2000);
    const uint16_t wrap[] = {0, 47, 2};  // 47 clear to column 54, then 55 and (8, 9)
    Tile(55, 8) = Tile(8, 9) = Tile(9, 9) = 0;
    view_->ApplyTerrainRuns(wrap, 3);
    EXPECT_TRUE(Tile(55, 8) & 0x2000);
    EXPECT_TRUE(Tile(8, 9) & 0x2000);
    EXPECT_FALSE(Tile(9, 9) & 0x2000);
    // The playable area is 48 by 48 = 2304 tiles, so the first run alone more than fills it. The
    // walk must end there however much is left in the runs.
    const uint16_t huge[] = {1, 65535, 65535, 65535};
    view_->ApplyTerrainRuns(huge, 4);
    EXPECT_TRUE(Tile(55, 55) & 0x2000);
    EXPECT_FALSE(Tile(8, 56) & 0x2000) << "nothing past the playable area";
}

TEST_F(MissionState, LightMarksSetTheirBlockAndRemovalRecomputesIt) {
    CLevelMap* map = OwnMap();
    const uint8_t one = 1;
    // The arguments are the corner, the width and height, the bit number, a bit mask of the cells
    // and whether to set or clear. A light mark on one tile writes a block of 2 by 2 light values,
    // from (20, 20) to (21, 21).
    view_->MarkTiles(20, 20, 1, 1, 14, &one, 1);
    for (auto [x, y] : {std::pair{20, 20}, {21, 20}, {20, 21}, {21, 21}})
        EXPECT_EQ(map->light[map->Index(x, y)], 80) << x << "," << y;
    // Marks are keyed by x in the low byte and y in the next: 20 | 20 << 8 is 5140. Clearing the
    // last bit of a tile removes its entry altogether, as the next check shows.
    EXPECT_EQ(view_->tileMarks.at(20 | 20 << 8), 1u << 14);
    view_->MarkTiles(20, 20, 1, 1, 14, &one, 0);
    EXPECT_EQ(view_->tileMarks.count(20 | 20 << 8), 0u);
    EXPECT_NE(map->light[map->Index(21, 21)], 80);
    // Bit 15 is the dark counterpart: it writes 0 where bit 14 writes 80.
    view_->MarkTiles(20, 20, 1, 1, 15, &one, 1);
    EXPECT_EQ(map->light[map->Index(21, 20)], 0);
    // The last cell of the map: its block is cut at the edge.
    const uint8_t all[2] = {0xFF, 0xFF};
    view_->MarkTiles(62, 62, 4, 4, 14, all, 1);
    EXPECT_EQ(map->light[map->Index(63, 63)], 80);
    EXPECT_EQ(view_->tileMarks.count(64 | 62 << 8), 0u);
    view_->MarkTiles(0, 0, 1, 1, 40, &one, 1);
    EXPECT_EQ(view_->tileMarks.count(0), 0u) << "no bit beyond 31";
}

TEST_F(MissionState, AFireOnATreeFlashesAndLeavesItBurnt) {
    auto tree = std::make_unique<CObjectKind>();
    tree->DeadObject = 3;
    g_objectKinds.push_back(std::move(tree));
    // Decorations count kinds from 1, with 0 for none, so this 1 names the first entry of
    // g_objectKinds.
    decorations_[size_t(30) * 64 + 30] = 1;
    Tile(30, 30) &= ~0x2000;
    Tile(31, 30) &= ~0x2000;
    const int32_t before = view_->ambientScrollX;
    // The value 3 has bits 0 and 1 set, so both tiles of the 2 by 1 area catch fire, though only
    // the first holds a tree.
    const uint8_t two = 3;
    view_->MarkTiles(30, 30, 2, 1, 3, &two, 1);
    EXPECT_EQ(view_->flashTiles.count(30 | 30 << 8), 1u);
    EXPECT_EQ(view_->flashTiles.count(31 | 30 << 8), 0u) << "no tree there";
    view_->MarkTiles(30, 30, 2, 1, 3, &two, 0);
    EXPECT_TRUE(Tile(30, 30) & 0x2000);
    // Shifting the remembered scroll makes it differ from the real one, which UpdateAmbientSound
    // takes as a move, so the sound is worked out again without waiting for its time.
    EXPECT_EQ(view_->ambientScrollX, before + 4);
}

TEST_F(MissionState, TheTimeOfDayStepsEveryTwentyMinutesOrWhenForced) {
    struct Case {
        // Sixteen time units make a minute. 320 is 20 minutes and falls on a step, 336 is 21 and
        // acts only when forced, and with screen flags 0x80 even force does nothing.
        uint32_t time, flags;
        int force;
        bool acts;
    } cases[] = {{320, 1, 0, true}, {336, 1, 0, false}, {336, 1, 1, true}, {320, 0x80, 1, false}};
    for (const Case& c : cases) {
        // Emptied for each case, so a 1028 from an earlier case cannot pass for a new one.
        miniMap_.got.clear();
        window_.SetScreenFlags(c.flags);
        view_->gameTime = c.time;
        view_->fogChanged = 0;
        view_->UpdateTimeOfDay(c.force);
        EXPECT_EQ(!miniMap_.got.empty() && miniMap_.got.back().first == 1028u, c.acts) << c.time << " " << c.force;
        EXPECT_EQ(view_->fogChanged == 1, c.acts);
    }
}

TEST_F(MissionState, ClearUnitsKeepsTheLivingOwnHeroes) {
    OwnMap();
    auto* keep = AddUnit(0x10, own_, true);
    keep->pictureFlags = kPicHero;
    // -10 is the lowest value tested that still counts as living; the second hero at -11 is
    // removed.
    keep->hitPoints = -10;
    keep->command = 1;
    keep->segmentsLeft = 4;
    auto* lost = AddUnit(0x11, own_);
    lost->pictureFlags = kPicHero;
    lost->hitPoints = -11;
    AddUnit(0x12, own_);
    AddStructure(0x30, own_);
    view_->ownHero = keep;
    view_->tileMarks[5] = 1;
    view_->UpdateSelection();
    view_->ClearUnits();
    ASSERT_EQ(view_->objects.size(), 1u);
    EXPECT_EQ(view_->objects.count(0x10), 1u);
    // A kept hero must not carry on with an order from the map that has gone, so its command and
    // remaining path are reset.
    EXPECT_EQ(keep->command, 0);
    EXPECT_EQ(keep->segmentsLeft, 0);
    EXPECT_EQ(view_->firstSelected, keep) << "the own hero is selected again";
    EXPECT_EQ(view_->levelMap, nullptr);
    EXPECT_TRUE(view_->tileMarks.empty());
    ASSERT_EQ(view_->players.size(), 2u);
    EXPECT_EQ(view_->players[1], own_);
    // Only two player slots are left and the enemy's was the third, so the fixture must not use
    // its pointer any more.
    enemy_ = nullptr;
}

TEST_F(MissionState, DeleteAllObjectsOfComputersOnlyKeepsTheHumans) {
    auto* computer = new CPlayer(CPlayer::CPlayerIdName(3, 4));
    // This flag makes the player a computer. With argument 0 only such players are removed, while
    // the objects go whoever owns them.
    computer->flags = 1;
    view_->players.push_back(computer);
    AddUnit(0x10, own_, true);
    view_->ownHero = AddUnit(0x11, own_);
    view_->DeleteAllObjects(0);
    EXPECT_TRUE(view_->objects.empty());
    EXPECT_EQ(view_->ownHero, nullptr);
    // Deselecting leaves this pointer in place, but here the object itself is gone, so it has to
    // be cleared.
    EXPECT_EQ(view_->firstSelected, nullptr);
    ASSERT_EQ(view_->players.size(), 4u);
    EXPECT_EQ(view_->players[1], own_);
    EXPECT_EQ(view_->players[2], enemy_);
    // The slot is emptied rather than erased, so the size stays 4 and the other players keep their
    // indexes.
    EXPECT_EQ(view_->players[3], nullptr);
}

TEST_F(MissionState, APortraitUnitIsTemporaryAndFoundUnitsAreReused) {
    auto* u = AddUnit(0x10, own_);
    u->unitType = 81;
    EXPECT_EQ(view_->FindOrMakeUnitByType(81), u);
    // A unit made for the occasion is not entered in objects and belongs to the caller, hence the
    // unique_ptr. The found one above stays with the view and must not be deleted.
    std::unique_ptr<CUnit> made(view_->FindOrMakeUnitByType(85));
    EXPECT_EQ(made->pictureFlags, 0x56u);
    EXPECT_EQ(made->colourVariant, 5);
    EXPECT_EQ(view_->objects.size(), 1u);
    // Persons numbered below 80 or past the hero looks still name a hero body.
    for (auto [type, variant] : {std::pair{31, 15}, {1, 49}, {80 + 64, 0}, {2108, 44}}) {
        std::unique_ptr<CUnit> figure(CGameView::NewPortraitUnit(type));
        EXPECT_EQ(figure->colourVariant, variant) << type;
        EXPECT_EQ(figure->unitType, type);
    }
}

TEST(Portrait, TheWindowOfAKindWithoutAnOffsetAndOfOneWithIt) {
    struct Case {
        int kind;
        PictureRect window;
    } cases[] = {{67, {36, 140, 108, 232}}, {80, {23, 113, 95, 209}}, {102, {15, 123, 87, 219}}, {1, {36, 140, 108, 232}}};
    for (const Case& c : cases) {
        const PictureRect r = PortraitWindow(c.kind);
        EXPECT_EQ(r.left, c.window.left) << c.kind;
        EXPECT_EQ(r.top, c.window.top) << c.kind;
        EXPECT_EQ(r.right, c.window.right) << c.kind;
        EXPECT_EQ(r.bottom, c.window.bottom) << c.kind;
    }
}

TEST_F(MissionState, APortraitWithoutPicturesComesOutBlankAndTheTemporaryUnitGoes) {
    // The caller owns the bitmap. It keeps its full size even with nothing drawn into it, so a
    // panel can lay it out as usual.
    std::unique_ptr<CBmp64k> p(view_->GetInfoPicture(85));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFrameWidth(0), 88);
    EXPECT_EQ(p->GetFrameHeight(0), 108);
    EXPECT_TRUE(view_->objects.empty());
}

TEST(Shortcut, AnItemOfSixParameterBytesStoresFourteenAndComesBackThroughAFileAndABlock) {
    CClientItem item(3);
    item.code = 0x0E05;
    item.params = {41, 4, 50, 3, 7, 9};
    item.paramBytes = 6;
    CShortcut s;
    s.SetMessage(item);
    uint8_t block[64] = {};
    uint8_t* cursor = block;
    // Eight bytes of head and six of parameters. The head holds the kind in two bytes, the code in
    // two and the length in four, low byte first, so 0x0E05 is stored as 05 0E.
    EXPECT_EQ(s.Store(cursor), 14u);
    EXPECT_EQ(cursor - block, 14);
    const uint8_t head[8] = {2, 0, 0x05, 0x0E, 6, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, block));
    CShortcut spell;
    spell.SetId(17);
    // Store moved the cursor on, so this record follows directly behind the first; the cursor then
    // also serves as the end of the data for Load.
    spell.Store(cursor);

    CShortcut back, backSpell;
    const uint8_t* in = block;
    ASSERT_TRUE(back.Load(in, cursor));
    ASSERT_TRUE(backSpell.Load(in, cursor));
    EXPECT_EQ(back.EqualsMessage(item), 1);
    EXPECT_EQ(backSpell.EqualsId(17), 1);
    EXPECT_EQ(backSpell.EqualsId(17 + 65536), 1) << "the low 16 bits";
    item.params[5] = 10;
    EXPECT_EQ(back.EqualsMessage(item), 0);

    res_test::TempDir dir;
    const std::string path = dir.Path() + "/slots.bin";
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        s.kind = CShortcut::kFree;  // a freed record keeps and writes its bytes
        s.Write(f);
        spell.Write(f);
    }
    CFile f(path.c_str(), CFile::modeRead);
    CShortcut r1, r2;
    ASSERT_TRUE(r1.Read(f));
    // The second record can only come out right if the first Read took exactly its own bytes, the
    // freed record's parameters included.
    ASSERT_TRUE(r2.Read(f));
    EXPECT_EQ(r1.kind, 0);
    EXPECT_EQ(r1.length, 6u);
    EXPECT_EQ(r1.bytes[5], 9);
    EXPECT_EQ(r2.EqualsId(17), 1);
}

TEST(Shortcut, ARecordRunningPastItsBlockOrFileIsRefusedNamingIt) {
    std::vector<std::string> log;
    platform::SetLogSink([&](platform::LogLevel, const std::string& t) { log.push_back(t); });
    // The head asks for 8 + 5 = 13 bytes and the block has 12. Load must see this before it
    // changes anything, which is why both the cursor and the record's length are checked
    // afterwards.
    uint8_t block[12] = {2, 0, 1, 0, 5, 0, 0, 0, 1, 2, 3, 4};  // says 5, holds 4
    const uint8_t* in = block;
    CShortcut s;
    EXPECT_FALSE(s.Load(in, block + sizeof block, "profile"));
    EXPECT_EQ(in, block) << "the cursor stays";
    EXPECT_EQ(s.length, 0u);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("profile"), std::string::npos);

    res_test::TempDir dir;
    const std::string path = dir.Path() + "/cut.sav";
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(block, sizeof block);
    }
    CFile f(path.c_str(), CFile::modeRead);
    EXPECT_FALSE(s.Read(f));
    EXPECT_NE(log.back().find("cut.sav"), std::string::npos);
    // The sink refers to the local log, so it is removed before that goes out of scope.
    platform::SetLogSink(nullptr);
}

class Bars : public OrdersTest {};

TEST_F(Bars, OpeningTheInventoryLiftsTheSpellBarAndShowsFewerRows) {
    RecordingPanel inventory{2, 0, 0, 0, 0}, spells{3, 0, 0, 0, 0};
    view_->panels.inventoryBar = &inventory;
    view_->panels.spellBar = &spells;
    const int32_t b = view_->GetRect().bottom;
    // Brings the row count up to date with both bars closed, the baseline that closing them again
    // must restore.
    view_->UpdateViewRows();
    const int32_t allRows = view_->viewTilesH;
    view_->OpenSpellBar();
    EXPECT_EQ(spells.GetRect().top, b - 85);
    EXPECT_EQ(sideBar_.got.back().first, 1032u);
    const int32_t rowsWithSpells = view_->viewTilesH;
    view_->OpenInventory();
    EXPECT_EQ(view_->IsInventoryOpen(), 1);
    // The open inventory lifts the spell bar by 90 pixels, from 85 to 175 above the bottom edge.
    EXPECT_EQ(spells.GetRect().top, b - 175);
    EXPECT_LT(view_->viewTilesH, rowsWithSpells);
    EXPECT_LT(rowsWithSpells, allRows);
    view_->CloseInventory();
    EXPECT_EQ(spells.GetRect().top, b - 85);
    view_->CloseSpellBar();
    EXPECT_EQ(view_->viewTilesH, allRows);
    // Both panels are locals of this test, so the view must let go of them before they are
    // destroyed.
    view_->RemoveChild(&inventory);
    view_->RemoveChild(&spells);
}

class ViewSounds : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        // The default view is replaced by one of 800 by 600, as the expected pans rely on a width
        // of 20 tiles.
        view_.reset();
        ViewFixture::TearDown();
        StartView(800, 600, 64, 64);
        view_->scrollX = 20;
        view_->scrollY = 20;
    }
};

TEST_F(ViewSounds, SixteenTilesRightOfTheCentre) {
    ASSERT_EQ(view_->viewTilesW, 20);
    // Both start at 1, which no check expects, so a value the call failed to write would show.
    int32_t volume = 1, pan = 1;
    // The centre in 1/256 of a tile: the scroll position plus half the view, 20 * 256 + 20 * 128 =
    // 7680, which is tile 30.
    const int32_t cx = 20 * 256 + 20 * 128, cy = 20 * 256 + view_->viewTilesH * 128;
    view_->GetSoundAttenuation(cx + 16 * 256, cy, volume, pan);
    EXPECT_EQ(pan, 3200);
    EXPECT_EQ(volume, -638);
    view_->GetSoundAttenuation(cx, cy, volume, pan);
    EXPECT_EQ(volume, 0);
    view_->GetSoundAttenuation(cx - 8 * 256, cy, volume, pan);
    EXPECT_EQ(volume, -171);
    view_->GetSoundAttenuation(cx, cy + 40 * 256, volume, pan);
    EXPECT_EQ(volume, -10000);
}

TEST_F(ViewSounds, TheAmbientUpdateRunsOnlyWhenMovedOrDue) {
    platform::ManualClock clock;
    platform::Clock* old = platform::SetClock(&clock);
    clock.Set(1000);
    // With the remembered scroll equal to the real one and the due time still ahead, neither
    // reason to update holds; moving by one tile is then enough.
    view_->ambientScrollX = 20;
    view_->ambientScrollY = 20;
    view_->ambientNextTime = 5000;
    EXPECT_EQ(view_->UpdateAmbientSound(), 0);
    EXPECT_EQ(view_->ambientNextTime, 5000u);
    view_->scrollX = 21;
    EXPECT_EQ(view_->UpdateAmbientSound(), 1);
    EXPECT_EQ(view_->ambientScrollX, 21);
    // The manual clock is a local, so the earlier one is put back before it goes.
    platform::SetClock(old);
}

TEST_F(ViewSounds, WaterAndFireAroundTheViewWithTheirPan) {
    // Wipes the seven bits from bit 6 up that hold the tile's kind, so the single water tile set
    // below is the only one to be heard.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) Tile(x, y) = uint16_t(Tile(x, y) & ~(0x7F << 6));
    // Water straight right of the centre, a fire on the centre.
    const int32_t cx = 20 + 10, cy = 20 + view_->viewTilesH / 2;
    Tile(cx + 5, cy) = uint16_t(Tile(cx + 5, cy) | 9 << 6);
    // 8 is bit 3, the fire mark. Loop 0 sums water and loop 1 fire; a source on the centre has no
    // pan, and one five tiles to the right gets 500.
    view_->tileMarks[uint16_t(cx | cy << 8)] = 8;
    const AmbientScan s = ScanAmbient(*view_, false);
    EXPECT_EQ(s.loopCount[0], 1);
    EXPECT_EQ(s.loopPan[0], 5 * 2000 / 20);
    EXPECT_EQ(s.loopLoudness[0], 0);
    EXPECT_EQ(s.loopCount[1], 1);
    EXPECT_EQ(s.loopPan[1], 0);
}

// A fire's loudness by its distance band (eight tiles each), as both scans
// weigh it: the weight less 10000.
TEST_F(ViewSounds, AFiresLoudnessFallsByDistanceBand) {
    view_->scrollX = 8;
    const int32_t cx = 8 + view_->viewTilesW / 2, cy = 20 + view_->viewTilesH / 2;
    const struct {
        // Seven tiles is still band 0 and eight begins band 1. On the diagonal 24 by 24 is about
        // 33.9 tiles away, so it falls into band 4.
        int32_t right, down, weight;
    } fires[] = {{0, 0, 10000}, {7, 0, 10000}, {8, 0, 9828}, {16, 0, 9361}, {24, 0, 8091}, {24, 24, 4640}};
    for (const auto& f : fires) {
        // Fires add up, so the previous one has to go for each row to measure a single fire.
        view_->tileMarks.clear();
        view_->tileMarks[uint16_t((cx + f.right) | (cy + f.down) << 8)] = 8;
        EXPECT_EQ(ScanAmbient(*view_, false).loopLoudness[1], f.weight - 10000) << f.right << "," << f.down;
        EXPECT_EQ(ScanAmbientPlain(*view_, false).loopLoudness[1], f.weight - 10000) << f.right << "," << f.down;
    }
}

// The quick scan keeps the plain one's sums: water near and far (past the
// loudest band), fires on and off the scanned area, terrain objects of each
// sound group, of none and past the kinds, the view at the map's corner
// where the area is cut.
TEST_F(ViewSounds, TheQuickScanMatchesThePlainOne) {
    struct Kind {
        int32_t dead, phases, fire;
    } kinds[] = {{3, 2, -1}, {3, -1, -1}, {-1, -1, -2}, {-1, -1, -1}};
    for (const Kind& k : kinds) {
        auto kind = std::make_unique<CObjectKind>();
        kind->DeadObject = k.dead, kind->Phases = k.phases, kind->FireObject = k.fire;
        g_objectKinds.push_back(std::move(kind));
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int kind = (x * 7 + y * 13) % 9 == 0 ? 8 + (x + y) % 4 : (x + y) % 8;
            Tile(x, y) = uint16_t((Tile(x, y) & ~(0x7F << 6)) | kind << 6);
            // Values run from 0 to 5: 0 is no object, 1 to 4 name the kinds above and 5 lies past
            // them.
            Decoration(x, y) = uint8_t((x * 5 + y * 3) % 11 < 6 ? (x * 5 + y * 3) % 11 : 0);
        }
    // 8 and 9 both contain the fire bit, so other bits beside it must not matter; the 0x4000 below
    // is a light mark and no fire.
    for (int i = 0; i < 20; ++i) view_->tileMarks[uint16_t((i * 3) | ((i * 5) % 64) << 8)] = i % 3 ? 8 : 9;
    view_->tileMarks[uint16_t(30 | 30 << 8)] = 0x4000;
    const struct {
        int32_t x, y;
    } positions[] = {{20, 20}, {8, 8}, {36, 41}, {14, 30}};
    for (const auto& at : positions)
        for (bool due : {false, true}) {
            view_->scrollX = at.x, view_->scrollY = at.y;
            const AmbientScan quick = ScanAmbient(*view_, due), plain = ScanAmbientPlain(*view_, due);
            const std::string where = std::to_string(at.x) + "," + std::to_string(at.y) + (due ? " due" : "");
            for (int loop = 0; loop < 2; ++loop) {
                EXPECT_EQ(quick.loopCount[loop], plain.loopCount[loop]) << where << " loop " << loop;
                EXPECT_EQ(quick.loopPan[loop], plain.loopPan[loop]) << where << " loop " << loop;
                EXPECT_EQ(quick.loopLoudness[loop], plain.loopLoudness[loop]) << where << " loop " << loop;
            }
            for (int g = 0; g < 3; ++g) EXPECT_EQ(quick.groups[g], plain.groups[g]) << where << " group " << g;
            EXPECT_EQ(quick.objectPanSum, plain.objectPanSum) << where;
            // Two empty scans would agree as well, so this proves there was water to compare. The
            // object groups are checked in the same way only when due.
            EXPECT_GT(plain.loopCount[0], 0);
            if (due) {
                EXPECT_GT(plain.groups[2], 0);
            }
        }
}

TEST(AmbientBase, TheNightOffset) {
    const int32_t groups[3] = {1, 1, 1};
    EXPECT_EQ(AmbientSoundBase(0, groups, 0), 600) << "06:00";
    // Time 0 is 06:00 and a minute is 16 units, so 22:00 is 960 minutes on, or 15360. Night adds
    // 10 to the base, and the three groups lie 20 apart.
    const uint32_t ten = (22 * 60 - 360) << 4;
    EXPECT_EQ(AmbientSoundBase(0, groups, ten), 610);
    EXPECT_EQ(AmbientSoundBase(1, groups, ten), 630);
    EXPECT_EQ(AmbientSoundBase(2, groups, ten), 650);
    // 839 minutes after 06:00 is the last minute before 20:00, and the night offset must not apply
    // yet.
    EXPECT_EQ(AmbientSoundBase(0, groups, (20 * 60 - 360 - 1) << 4), 600) << "19:59";
}

}  // namespace
