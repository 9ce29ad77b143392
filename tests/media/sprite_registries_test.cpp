// The object, unit, projectile and structure registries read from small
// generated registry files, and the bad files each must refuse or survive.
#include <cstring>

#include "media/sprite_registry.h"
#include "platform/exceptions.h"
#include "resources/registry.h"
#include "tests/media/sprite_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using kit::RegJson;

// These three wrap a value in an object whose single key names its type, so Int(5) is {"int": 5}.
// The tests for wrong types depend on that: Text("2") and Int(2) are different entries.
RegJson Int(int v) { return {{"int", v}}; }
RegJson Ints(std::vector<int> v) { return {{"ints", v}}; }
RegJson Text(const char* s) { return {{"string", s}}; }

class SpriteRegistryTest : public SpriteFixture {};

// ---- objects ---------------------------------------------------------------

TEST_F(SpriteRegistryTest, ObjectKindsInheritResolvedValuesButNotFileOrTheirOwnFields) {
    // The parents form a chain, 3 to 2 to 1 to 0, and each link sets one value of its own, so a
    // value read from kind 3 shows how far it travelled. Kind 4 stands alone with a time list and
    // no frame list.
    WriteRegistry(kObjectRegistryFile,
                  {{"Global", {{"FileCount", Int(2)}, {"ObjectCount", Int(5)}}},
                   {"Files", {{"File0", Text("trees\\oak")}, {"File1", Text("house")}}},
                   {"Object0",
                    {{"ID", Int(10)}, {"File", Int(0)}, {"Width", Int(48)}, {"Height", Int(64)},
                     {"AnimationTime", Ints({2, 1})}, {"AnimationFrame", Ints({0, 3, 5})}, {"DescText", Text("Oak")}}},
                   {"Object1", {{"Parent", Int(0)}, {"Height", Int(70)}}},
                   {"Object2", {{"Parent", Int(1)}, {"CenterX", Int(7)}, {"AnimationTime", Ints({1, 1})}}},
                   {"Object3", {{"Parent", Int(2)}, {"DescText", Text("A description well over thirty-one chars")}}},
                   {"Object4", {{"AnimationTime", Ints({3})}}}});
    LoadObjectRegistry();
    ASSERT_EQ(g_objectKinds.size(), 5u);
    ASSERT_EQ(g_objectSpriteFiles.size(), 2u);
    // The path is the folder of the objects plus the File text, without an extension. Loading the
    // registry only records it; the sprites wait for their first use.
    EXPECT_EQ(g_objectSpriteFiles[0]->GetPath(), "graphics\\objects\\trees\\oak");
    EXPECT_FALSE(g_objectSpriteFiles[0]->IsLoaded());

    const CObjectKind& oak = *g_objectKinds[0];
    // Each frame is repeated for its duration: frame 0 twice and frame 3 once, which makes 2 + 1 =
    // 3 entries.
    EXPECT_EQ(oak.animation, (std::vector<int32_t>{0, 0, 3}));  // the 5 has no duration
    EXPECT_EQ(oak.animationLength, 3);
    EXPECT_STREQ(oak.DescText, "Oak");

    const CObjectKind& grandchild = *g_objectKinds[3];
    EXPECT_EQ(grandchild.Width, 48);   // through kind 2 and kind 1 from kind 0
    EXPECT_EQ(grandchild.Height, 70);  // kind 1's own
    EXPECT_EQ(grandchild.CenterX, 7);
    EXPECT_EQ(grandchild.File, -1);  // File is never inherited
    // Kind 0 has ID 10, so the -1 shows that the ID is not handed down either.
    EXPECT_EQ(grandchild.ID, -1);
    // A longer description is cut to 31 characters.
    EXPECT_EQ(std::strlen(grandchild.DescText), 31u);
    // DescText is not inherited: kind 1 has none of its own and reads as a single space, not as
    // "Oak".
    EXPECT_STREQ(g_objectKinds[1]->DescText, " ");

    // Kind 2 has its own times and takes the frames of kind 1's section,
    // which has none: a parent that inherited its lists passes on nothing.
    EXPECT_TRUE(g_objectKinds[2]->animation.empty());
    // Kind 1 reads both lists of kind 0's section.
    EXPECT_EQ(g_objectKinds[1]->animation, (std::vector<int32_t>{0, 0, 3}));
    // Unequal lists without a parent: nothing to pair the 3 with.
    EXPECT_TRUE(g_objectKinds[4]->animation.empty());
}

TEST_F(SpriteRegistryTest, ObjectParentThatIsNotEarlierAndFileOutsideTheTableAreSurvived) {
    // A parent must be a section read earlier. Object0 names a later one, Object1 names itself and
    // Object2 gives a negative number, so all three links are dropped. File 3 lies outside a table
    // of one file.
    WriteRegistry(kObjectRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"ObjectCount", Int(3)}}},
                                        {"Files", {{"File0", Text("oak")}}},
                                        {"Object0", {{"Parent", Int(2)}, {"Width", Int(5)}, {"File", Int(3)}}},
                                        {"Object1", {{"Parent", Int(1)}}},
                                        {"Object2", {{"Parent", Int(-7)}, {"File", Int(0)}}}});
    // Has to exist before the load, because it is the load that logs the lines checked below.
    LogCapture log;
    LoadObjectRegistry();
    // Every kind keeps its slot: maps number kinds by section.
    ASSERT_EQ(g_objectKinds.size(), 3u);
    // Only the bad link is ignored: the kind's own Width stays, while Object1, which gives none,
    // is left at the default -1.
    EXPECT_EQ(g_objectKinds[0]->Width, 5);
    EXPECT_EQ(g_objectKinds[1]->Width, -1);
    EXPECT_TRUE(log.Has("Object0 names Parent 2"));
    EXPECT_TRUE(log.Has("Object1 names Parent 1"));
    EXPECT_TRUE(log.Has("Object2 names Parent -7"));
    // The File number is looked up when asked for: 3 is past the table and gives null, 0 gives the
    // first entry.
    EXPECT_EQ(GetObjectSpriteFile(*g_objectKinds[0]), nullptr);
    EXPECT_EQ(GetObjectSpriteFile(*g_objectKinds[2]), g_objectSpriteFiles[0].get());
}

TEST_F(SpriteRegistryTest, ObjectSpriteFileLoadsBothSetsOnFirstUseWithATintedPalette) {
    // ObjectCount is left out, since the file table can be tested without any kinds. The second
    // set has the same name with a b before the extension, and the frame counts 3 and 2 tell the
    // two apart.
    WriteRegistry(kObjectRegistryFile, {{"Global", {{"FileCount", Int(1)}}}, {"Files", {{"File0", Text("oak")}}}});
    WriteSet256("graphics\\objects\\oak.256", 3);
    WriteSet256("graphics\\objects\\oakb.256", 2);
    LoadObjectRegistry();
    CObjectSpriteFile& file = *g_objectSpriteFiles[0];
    // Asks for the second set first, to show that either getter loads both.
    CSprite256* b = file.GetSpritesB();
    ASSERT_TRUE(file.IsLoaded());
    EXPECT_EQ(b->GetFrameCount(), 2);
    EXPECT_EQ(file.GetSprites()->GetFrameCount(), 3);
    // Only the main set gets a palette of 16 rows; the second set's palette stays unbuilt.
    EXPECT_EQ(file.GetSprites()->GetPalette().GetRowCount(), 16);
    EXPECT_FALSE(b->GetPalette().IsBuilt());
    EXPECT_TRUE(fatal.empty());
}

// ---- units -----------------------------------------------------------------

class UnitRegistryTest : public SpriteFixture {
protected:
    // LoadUnitRegistry raises a file exception without this file, even when there are no units, so
    // the tests that load units call this first. The palettes are joined end to end, and palette i
    // is shifted by 10 * i so that no two neighbours are alike.
    void WriteHumanPalettes() {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kSidePalettes; ++i) {
            const kit::Palette p = TestPalette(10 * i);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        Write(kHumanPaletteFile, bytes);
    }
};

TEST_F(UnitRegistryTest, ChildCopiesEveryInheritedValueAndSectionListsComeFromTheParentSection) {
    WriteHumanPalettes();
    // Parent holds an ID here, not a section number: Unit1 names 5 and so inherits from Unit0, and
    // Unit2 names 0 and so inherits from Unit1. The IDs are out of order to keep the two
    // numberings apart.
    WriteRegistry(kUnitRegistryFile,
                  {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(3)}}},
                   {"Files", {{"File0", Text("humans\\peasant\\sprites")}}},
                   {"Unit0",
                    {{"ID", Int(5)}, {"File", Int(0)}, {"MovePhases", Int(6)}, {"IdlePhases", Int(2)},
                     {"Width", Int(40)}, {"SelectionX2", Int(30)}, {"Dying", Int(9)}, {"Flip", Int(1)},
                     {"TileSize", Int(2)}, {"Projectile", Int(3)}, {"Z", Int(4)}, {"DescText", Text("Peasant")},
                     {"Sound", Ints({7, 8})}, {"InfoPicture", Text("peasant")}, {"IdleAnimTime", Ints({2, 2})},
                     {"IdleAnimFrame", Ints({0, 1})}, {"MoveAnimTime", Ints({1})}, {"MoveAnimFrame", Ints({4})}}},
                   {"Unit1", {{"ID", Int(0)}, {"Parent", Int(5)}}},
                   {"Unit2", {{"ID", Int(9)}, {"Parent", Int(0)}, {"IdleAnimTime", Ints({3})}}}});
    LoadUnitRegistry();
    // Kinds are stored by ID: the highest is 9, which gives ten slots, and IDs that no section
    // uses stay null.
    ASSERT_EQ(g_unitKinds.size(), 10u);
    for (int id : {1, 2, 3, 4, 6, 7, 8}) EXPECT_EQ(g_unitKinds[size_t(id)], nullptr) << id;
    const CUnitKind& child = *GetUnitKind(0);
    // Unlike an object kind, a unit kind does take its parent's File.
    EXPECT_EQ(child.File, 0);
    EXPECT_EQ(child.MovePhases, 6);
    EXPECT_EQ(child.IdlePhases, 2);
    EXPECT_EQ(child.Width, 40);
    EXPECT_EQ(child.SelectionX2, 30);
    EXPECT_EQ(child.Dying, 9);
    EXPECT_EQ(child.Flip, 1);
    EXPECT_EQ(child.TileSize, 2);
    EXPECT_EQ(child.Projectile, 3);
    EXPECT_EQ(child.Z, 4);
    // DescText is the exception among the values checked here: it stays empty, while InfoPicture
    // just below is inherited.
    EXPECT_STREQ(child.DescText, "");
    EXPECT_STREQ(child.InfoPicture, "peasant");
    EXPECT_EQ(child.Sound, (std::vector<int32_t>{7, 8}));
    // Both lists come from Unit0's section. Times {2, 2} with frames {0, 1} give two entries of
    // each frame, and the move lists {1} and {4} give a single entry of frame 4.
    EXPECT_EQ(child.idle, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(child.walk, (std::vector<int32_t>{4}));
    // Own time list, frame list from the parent's section (kind 0 is ID 0,
    // whose section has none): the parent's inherited list is not passed on.
    EXPECT_TRUE(GetUnitKind(9)->idle.empty());
}

TEST_F(UnitRegistryTest, OwnPalettesComeFromTheSpriteFoldersPaletteFilesAndBuildOnce) {
    WriteHumanPalettes();
    // Palette is a count here: 3 asks for three files in the folder of the sprite file. The first
    // has no number in its name and the next ones count from 2.
    WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(1)}}},
                                      {"Files", {{"File0", Text("humans\\guard\\sprites")}}},
                                      {"Unit0", {{"ID", Int(0)}, {"File", Int(0)}, {"Palette", Int(3)}}}});
    WritePalette("graphics\\units\\humans\\guard\\palette.pal", 1);
    WritePalette("graphics\\units\\humans\\guard\\palette2.pal", 2);
    WritePalette("graphics\\units\\humans\\guard\\palette3.pal", 3);
    LoadUnitRegistry();
    CUnitKind& kind = *GetUnitKind(0);
    for (int i = 0; i < 3; ++i) {
        // The files were written with shifts 1, 2 and 3, so index i must match shift i + 1. A raw
        // palette is 256 entries of 4 bytes, hence the 1024 bytes compared.
        const kit::Palette expected = TestPalette(i + 1);
        ASSERT_NE(kind.GetRawPalette(i), nullptr);
        EXPECT_EQ(std::memcmp(kind.GetRawPalette(i), expected.data(), 1024), 0) << i;
    }
    // Index 3 is one past the last of three palettes, and both getters answer null.
    EXPECT_EQ(kind.GetRawPalette(3), nullptr);
    EXPECT_EQ(kind.GetPalette(3), nullptr);
    CGamePalette* first = kind.GetPalette(0);
    ASSERT_TRUE(first->IsBuilt());
    EXPECT_EQ(first->GetRowCount(), 16);
    // The same row address after a second GetPalette call shows that the rows were kept.
    const uint16_t* rows = first->GetRow(0);
    EXPECT_EQ(kind.GetPalette(0)->GetRow(0), rows);  // not built again
}

TEST_F(UnitRegistryTest, SidePalettesAndTheirTextColours) {
    WriteHumanPalettes();
    // The side palettes do not depend on any unit, so a count of 0 is enough to have them built.
    WriteRegistry(kUnitRegistryFile, {{"Global", {{"UnitCount", Int(0)}}}});
    LoadUnitRegistry();
    // The side palettes come first, and slot 16, the last, holds the grey one checked below.
    ASSERT_EQ(g_unitPalettes.size(), 17u);
    for (int i = 0; i < kSidePalettes; ++i) {
        EXPECT_EQ(g_unitPalettes[size_t(i)]->GetRowCount(), 16);
        for (int k = 0; k < 8; ++k) {
            // Text colours come in equal pairs, taken from column 164 of ever lower rows: pair 0
            // (entries 0 and 1) from row 15, pair 7 (entries 14 and 15) from row 8.
            EXPECT_EQ(g_playerTextColours[i][2 * k], g_unitPalettes[size_t(i)]->GetRow(15 - k)[164]);
            EXPECT_EQ(g_playerTextColours[i][2 * k + 1], g_playerTextColours[i][2 * k]);
        }
    }
    // The expected grey palette is built here from the first side's raw palette. The comparison
    // covers 16 rows of 256 two-byte colours in one block, so it also needs the rows to lie one
    // after another in memory.
    CGamePalette grey;
    grey.Build(g_humanPalettes[0], 16, kRampGrey, false);
    EXPECT_EQ(std::memcmp(g_unitPalettes[16]->GetRow(0), grey.GetRow(0), 16 * 256 * 2), 0);
    FreeUnitRegistry();
    EXPECT_TRUE(g_unitPalettes.empty());
}

TEST_F(UnitRegistryTest, UnsupportedIdsParentsAndPaletteCountsAreMended) {
    WriteHumanPalettes();
    // Each section breaks one rule: no ID, a parent that comes later, too many palettes, palettes
    // without a valid sprite file, and an ID far too large for a table indexed by ID.
    WriteRegistry(kUnitRegistryFile,
                  {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(5)}}},
                   {"Files", {{"File0", Text("humans\\guard\\sprites")}}},
                   {"Unit0", {{"Width", Int(3)}}},  // no ID
                   {"Unit1", {{"ID", Int(1)}, {"Parent", Int(2)}, {"Width", Int(8)}}},
                   {"Unit2", {{"ID", Int(2)}, {"Parent", Int(1)}, {"File", Int(0)}, {"Palette", Int(12)}}},
                   {"Unit3", {{"ID", Int(3)}, {"File", Int(4)}, {"Palette", Int(1)}}},
                   {"Unit4", {{"ID", Int(2000000000)}}}});
    // Eight files are written although Unit2 asks for twelve, because the count is cut to 8 and
    // the load must then find every palette it still wants.
    for (int i = 1; i <= 8; ++i)
        WritePalette(i == 1 ? "graphics\\units\\humans\\guard\\palette.pal"
                            : "graphics\\units\\humans\\guard\\palette" + std::to_string(i) + ".pal",
                     i);
    LogCapture log;
    LoadUnitRegistry();
    EXPECT_TRUE(log.Has("Unit0 has ID -1"));
    EXPECT_TRUE(log.Has("Unit4 has ID 2000000000"));
    // Only IDs 1, 2 and 3 are accepted, so the table ends at slot 3; ID 2000000000 is refused
    // before it can set the size.
    EXPECT_EQ(g_unitKinds.size(), 4u);
    // Unit1 names a later ID: no parent.
    EXPECT_TRUE(log.Has("Unit1 names Parent 2"));
    // File is inherited between units, so a working link to ID 2 would have given 0 here.
    EXPECT_EQ(GetUnitKind(1)->File, -1);
    // Unit2's parent is ID 1, read before it.
    EXPECT_EQ(GetUnitKind(2)->Width, 8);
    EXPECT_EQ(GetUnitKind(2)->Palette, 8);
    // Index 7 is the last of the eight palettes that remain after the cut.
    EXPECT_NE(GetUnitKind(2)->GetRawPalette(7), nullptr);
    EXPECT_TRUE(log.Has("Palette 12"));
    // Palettes lie beside the sprite file; File 4 names none.
    EXPECT_EQ(GetUnitKind(3)->Palette, 0);
    // With no sprite file there is no folder to look in, so the count drops to 0 and even the
    // first palette is null.
    EXPECT_EQ(GetUnitKind(3)->GetPalette(0), nullptr);
}

TEST_F(UnitRegistryTest, PhaseCountsLayOutTheFrames) {
    CUnitKind kind;
    kind.MovePhases = 6;
    kind.MoveBeginPhases = 1;
    kind.AttackPhases = 4;
    kind.DyingPhases = 5;
    kind.IdlePhases = 2;
    // The phases add up to 18. Without Flip that is 16 + 8 * 18 = 160 frames; with Flip set, both
    // the fixed part and the frames for each phase shrink, to 9 + 5 * 18 = 99.
    EXPECT_EQ(kind.FramesNeeded(), 16 + 8 * (1 + 6 + 4 + 5 + 2));
    kind.Flip = 1;
    EXPECT_EQ(kind.FramesNeeded(), 9 + 5 * (1 + 6 + 4 + 5 + 2));
    // A count of -1 must be taken as 0 and not subtracted: the remaining phases are 1 + 6 + 5 + 2
    // = 14, so the result is 9 + 5 * 14 = 79.
    kind.BonePhases = -1;
    kind.AttackPhases = -1;  // an absent count adds no frames
    EXPECT_EQ(kind.FramesNeeded(), 9 + 5 * (1 + 6 + 5 + 2));
}

// ---- projectiles and structures ------------------------------------------------

class KindRegistryTest : public UnitRegistryTest {
protected:
    // The shared palette must exist even with a Count of 0, or the load raises a file exception.
    // The smoke sets have 2 and 3 frames so that a test can tell them apart.
    void WriteProjectileData() {
        WritePalette(kProjectilePaletteFile, 4);
        WriteSetA16("graphics\\projectiles\\smoke0\\sprites.16a", 2);
        WriteSetA16("graphics\\projectiles\\smoke1\\sprites.16a", 3);
    }
};

TEST_F(KindRegistryTest, ProjectileDefaultsSharedPaletteSmokeAndAlphaKinds) {
    WriteProjectileData();
    // The four sections cover a plain kind drawn through the shared palette, an alpha kind, a kind
    // whose sprites are never written to disk, and a kind without an ID.
    WriteRegistry(kProjectileRegistryFile,
                  {{"Global", {{"Count", Int(4)}}},
                   {"Projectile0", {{"File", Text("arrow")}, {"ID", Int(2)}}},
                   {"Projectile1", {{"File", Text("fireball")}, {"ID", Int(0)}, {"A16", Int(1)}, {"Palette", Int(1)}}},
                   {"Projectile2", {{"File", Text("bolt")}, {"ID", Int(3)}, {"Palette", Int(1)}}},
                   {"Projectile3", {{"File", Text("lost")}}}});
    WriteSet256("graphics\\projectiles\\arrow.256", 16);
    WriteSet256("graphics\\projectiles\\arrowb.256", 16);
    WriteSetA16("graphics\\projectiles\\fireball.16a", 8);
    LogCapture log;
    LoadProjectileRegistry();
    EXPECT_TRUE(log.Has("Projectile3 has ID -1"));
    // The highest ID is 3, so there are four slots, and slot 1 is null because no section claims
    // it.
    ASSERT_EQ(g_projectileKinds.size(), 4u);
    EXPECT_EQ(g_projectileKinds[1], nullptr);
    CProjectileKind& arrow = *GetProjectileKind(2);
    // The section gives only a file and an ID, so this value and the three after it are defaults.
    EXPECT_EQ(arrow.RotationPhases, 16);
    EXPECT_EQ(arrow.Width, 64);
    EXPECT_EQ(arrow.Height, 64);
    EXPECT_EQ(arrow.Palette, 0);
    // Must be checked before GetSprites below, which is what loads the set.
    EXPECT_FALSE(arrow.IsLoaded());
    EXPECT_EQ(arrow.GetSprites()->GetFrameCount(), 16);
    EXPECT_FALSE(arrow.GetSprites()->GetPalette().IsBuilt());  // drawn through the shared palette
    ASSERT_NE(g_projectilePalette, nullptr);
    EXPECT_EQ(g_projectilePalette->GetRowCount(), 16);
    CProjectileKind& fireball = *GetProjectileKind(0);
    // An alpha kind has no second set, but asking for it still loads the main one, as the next
    // line shows.
    EXPECT_EQ(fireball.GetSpritesB(), nullptr);
    EXPECT_TRUE(fireball.IsLoaded());
    // Palette is 1 for this kind, so its own palette is built, unlike that of the arrow.
    EXPECT_EQ(fireball.GetSprites()->GetPalette().GetRowCount(), 16);
    EXPECT_EQ(g_smokeSprites[1]->GetFrameCount(), 3);
    EXPECT_EQ(g_smokeSprites[0]->GetPalette().GetRowCount(), 16);
    // A missing set ends the program at first use, not at load.
    EXPECT_TRUE(fatal.empty());
    // ID 3 is the bolt. The handler of the fixture records the message and returns, so the test
    // can go on, and the path ends in .256 because the section does not set A16.
    GetProjectileKind(3)->GetSprites();
    ASSERT_FALSE(fatal.empty());
    EXPECT_EQ(fatal[0], "FATAL ERROR: can't load graphics\\projectiles\\bolt.256");
    FreeProjectileRegistry();
    EXPECT_EQ(g_projectilePalette, nullptr);
    EXPECT_EQ(g_smokeSprites[0], nullptr);
}

// Sizes a damaged registry gives: the frame of an animated tile stays a
// frame number, the largest one, rather than overflowing.
TEST(StructureKindFrames, HugeSizesGiveTheLargestFrame) {
    // 1096361471 * 2 is 2192722942, already above INT32_MAX (2147483647) before the animated
    // frames are added. The mask marks tile 0, so phase 3 takes the large sum, while phase 0
    // returns the tile number without it.
    CStructureKind kind("tower");
    kind.TileWidth = 1096361471;
    kind.FullHeight = 2;
    kind.animatedTileCount = 1096361471;
    kind.AnimMask = "x";
    EXPECT_EQ(kind.FrameOfTile(0, 3), INT32_MAX);
    EXPECT_EQ(kind.FrameOfTile(0, 0), 0) << "no phase: the tile itself";
}

TEST_F(KindRegistryTest, StructureAnimationMaskAndFrameLayout) {
    // Serves as the pattern for the sections below, which copy it and change only what they test.
    // The picture is TileWidth x FullHeight, 2 x 2 = 4 tiles.
    const RegJson animated = {{"File", Text("tower")}, {"ID", Int(1)}, {"TileWidth", Int(2)}, {"TileHeight", Int(1)},
                              {"FullHeight", Int(2)}, {"Phases", Int(3)}, {"AnimTime", Ints({1, 2})},
                              {"AnimFrame", Ints({1, 2})}, {"AnimMask", Text("-x-y")}};
    RegJson still = animated;
    still["ID"] = Int(2);
    still["Phases"] = Int(1);
    RegJson longMask = animated;
    longMask["ID"] = Int(3);
    longMask["AnimMask"] = Text("xxxxxxxx");
    RegJson unsized = animated;
    unsized["ID"] = Int(4);
    unsized["TileWidth"] = Int(0);
    RegJson noId = animated;
    noId.erase("ID");
    WriteRegistry(kStructureRegistryFile, {{"Global", {{"Count", Int(5)}}},
                                           {"Structure0", animated},
                                           {"Structure1", still},
                                           {"Structure2", longMask},
                                           {"Structure3", unsized},
                                           {"Structure4", noId}});
    LogCapture log;
    LoadStructureRegistry();
    // IDs run from 1 to 4, so there are five slots and slot 0 stays null.
    ASSERT_EQ(g_structureKinds.size(), 5u);
    const CStructureKind& tower = *GetStructureKind(1);
    EXPECT_EQ(tower.GetPath(), "graphics\\structures\\tower");
    // Every mask character other than a dash marks an animated tile, so "-x-y" marks tiles 1 and
    // 3.
    EXPECT_EQ(tower.animatedTileCount, 2);
    // Phase 1 lasts one entry and phase 2 lasts two.
    EXPECT_EQ(tower.animation, (std::vector<int32_t>{1, 2, 2}));
    // Tile 3 is the second animated tile of each phase; tile 2 never animates.
    EXPECT_EQ(tower.FrameOfTile(3, 1), 4 + 0 * 2 + 1);
    // Animated frames follow the 4 tiles of the still picture, 2 for each phase: phase 2 starts at
    // 4 + 2 = 6, and tile 3, the second animated one, is frame 7.
    EXPECT_EQ(tower.FrameOfTile(3, 2), 4 + 1 * 2 + 1);
    EXPECT_EQ(tower.FrameOfTile(1, 2), 4 + 1 * 2 + 0);
    EXPECT_EQ(tower.FrameOfTile(2, 2), 2);
    // The 4 still tiles, two further phases of 2 animated tiles, and 4 more make 12.
    EXPECT_EQ(tower.FramesNeeded(), 4 + 2 * 2 + 4);

    const CStructureKind& stillKind = *GetStructureKind(2);
    // With a single phase there is nothing to switch to, so the mask and the time lists are
    // dropped.
    EXPECT_TRUE(stillKind.AnimMask.empty());
    EXPECT_EQ(stillKind.animatedTileCount, 0);
    EXPECT_EQ(stillKind.animationLength, 0);

    // The limit is 4 tiles, from the FullHeight of 2; the TileHeight of 1 would have left only two
    // characters.
    EXPECT_EQ(GetStructureKind(3)->AnimMask, "xxxx");  // cut to the picture's tiles
    EXPECT_EQ(GetStructureKind(3)->animatedTileCount, 4);

    // A width of 0 leaves no tiles for the mask to mark, so the mask and the animation are both
    // dropped, but the kind keeps its slot.
    EXPECT_TRUE(GetStructureKind(4)->AnimMask.empty());
    EXPECT_TRUE(GetStructureKind(4)->animation.empty());
    // The log names the section, not the ID: Structure3 is the kind with ID 4.
    EXPECT_TRUE(log.Has("Structure3 animates but is 0 x 2 tiles"));
    EXPECT_TRUE(log.Has("Structure4 has ID -1"));
    EXPECT_EQ(GetStructureKind(0), nullptr);
}

// ---- files a loader refuses --------------------------------------------------

TEST_F(KindRegistryTest, BadRegistriesRaiseTheStoresOrFilesException) {
    enum class Raised { kRegistry, kFile };
    // A missing registry file must raise the registry's exception, while a missing palette that a
    // readable registry needs must raise the file exception.
    const struct {
        const char* what;
        const char* file;
        RegJson json;  // null: no registry file at all
        void (*load)();
        Raised raised;
    } cases[] = {
        {"no objects.reg", kObjectRegistryFile, nullptr, &LoadObjectRegistry, Raised::kRegistry},
        {"no units.reg", kUnitRegistryFile, nullptr, &LoadUnitRegistry, Raised::kRegistry},
        {"missing unit palette", kUnitRegistryFile,
         {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(1)}}},
          {"Files", {{"File0", Text("nowhere\\sprites")}}},
          {"Unit0", {{"ID", Int(0)}, {"File", Int(0)}, {"Palette", Int(1)}}}},
         &LoadUnitRegistry, Raised::kFile},
        {"missing human.pal", kUnitRegistryFile, {{"Global", {{"UnitCount", Int(0)}}}}, &LoadUnitRegistry,
         Raised::kFile},
        {"no projectiles.reg", kProjectileRegistryFile, nullptr, &LoadProjectileRegistry, Raised::kRegistry},
        {"missing projectiles.pal", kProjectileRegistryFile, {{"Global", {{"Count", Int(0)}}}},
         &LoadProjectileRegistry, Raised::kFile},
        {"no structures.reg", kStructureRegistryFile, nullptr, &LoadStructureRegistry, Raised::kRegistry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an empty directory in place of the fixture's, so a file written for an
        // earlier case cannot stand in for the one that should be missing.
        res_test::TempDir fresh;
        g_resourceManager.Reset();
        AddSearchDirectory(fresh.Path().c_str());
        if (!c.json.is_null()) {
            // Maps the path as the fixture's Write does, which cannot be used here because it
            // writes to dir_.
            std::string rel = c.file;
            for (char& ch : rel) ch = ch == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            fresh.Write(rel, kit::BuildRegBytes(c.json));
        }
        // Two flags, so that the wrong exception and no exception at all both fail the checks. An
        // exception of any other type is not caught here.
        bool registryError = false, fileError = false;
        try {
            c.load();
        } catch (const CRegException&) {
            registryError = true;
        } catch (const CFileException&) {
            fileError = true;
        }
        EXPECT_EQ(registryError, c.raised == Raised::kRegistry);
        EXPECT_EQ(fileError, c.raised == Raised::kFile);
        // A load that throws may have filled part of its tables, so all four registries are
        // emptied before the next case.
        FreeObjectRegistry();
        FreeUnitRegistry();
        FreeProjectileRegistry();
        FreeStructureRegistry();
    }
}

// The registries come with the data: a number or list of another type takes
// its default, logged naming the file and the key, and the kinds after it
// still load (a mission once lost every kind past the bad value).
TEST_F(KindRegistryTest, AValueOfTheWrongTypeTakesItsDefaultAndTheLaterKindsStillLoad) {
    // Written once for all cases, because the unit and projectile loaders need these files
    // whatever their registry holds.
    WriteHumanPalettes();
    WriteProjectileData();
    const struct {
        const char* what;
        const char* file;
        RegJson json;
        void (*load)();
        const char* warned;  // section\key in the warning
        // A lambda without captures converts to this plain function pointer. It can only look at
        // the global registries, so it has to run after the load and before they are freed.
        bool (*readAsDefault)();
    } cases[] = {
        {"count as text", kObjectRegistryFile, {{"Global", {{"FileCount", Text("2")}, {"ObjectCount", Int(1)}}}},
         &LoadObjectRegistry, "Global\\FileCount",
         [] { return g_objectSpriteFiles.empty() && g_objectKinds.size() == 1; }},
        {"object Width as a list", kObjectRegistryFile,
         {{"Global", {{"ObjectCount", Int(2)}}}, {"Object0", {{"Width", Ints({1})}}}, {"Object1", {{"Width", Int(5)}}}},
         &LoadObjectRegistry, "Object0\\Width",
         [] { return g_objectKinds.size() == 2 && g_objectKinds[0]->Width == -1 && g_objectKinds[1]->Width == 5; }},
        {"object animation as text", kObjectRegistryFile,
         {{"Global", {{"ObjectCount", Int(1)}}},
          {"Object0", {{"AnimationTime", Text("2")}, {"AnimationFrame", Ints({4})}}}},
         &LoadObjectRegistry, "Object0\\AnimationTime",
         [] { return g_objectKinds.size() == 1 && g_objectKinds[0]->animation.empty(); }},
        {"unit ID as text", kUnitRegistryFile,
         {{"Global", {{"UnitCount", Int(2)}}}, {"Unit0", {{"ID", Text("x")}}}, {"Unit1", {{"ID", Int(1)}}}},
         &LoadUnitRegistry, "Unit0\\ID", [] { return g_unitKinds.size() == 2 && GetUnitKind(1) != nullptr; }},
        {"unit Height as text", kUnitRegistryFile,
         {{"Global", {{"UnitCount", Int(1)}}}, {"Unit0", {{"ID", Int(0)}, {"Height", Text("48")}}}},
         &LoadUnitRegistry, "Unit0\\Height", [] { return GetUnitKind(0) && GetUnitKind(0)->Height == -1; }},
        {"projectile Width as text", kProjectileRegistryFile,
         {{"Global", {{"Count", Int(2)}}},
          {"Projectile0", {{"ID", Int(0)}, {"Width", Text("8")}}},
          {"Projectile1", {{"ID", Int(1)}}}},
         &LoadProjectileRegistry, "Projectile0\\Width",
         [] { return GetProjectileKind(0) && GetProjectileKind(0)->Width == 64 && GetProjectileKind(1); }},
        {"structure Phases as text", kStructureRegistryFile,
         {{"Global", {{"Count", Int(2)}}},
          {"Structure0", {{"ID", Int(0)}, {"Phases", Text("3")}}},
          {"Structure1", {{"ID", Int(1)}, {"Parameters", Ints({7})}}}},
         &LoadStructureRegistry, "Structure0\\Phases",
         [] {
             // The null checks come first, so a kind that was not loaded fails the case instead of
             // crashing the test. Structure1's parameter 7 shows that reading went on past the bad
             // value.
             return GetStructureKind(0) && GetStructureKind(0)->Phases == -1 && GetStructureKind(1) &&
                    GetStructureKind(1)->Parameter(0) == 7;
         }},
        {"structure Parameters as text", kStructureRegistryFile,
         {{"Global", {{"Count", Int(1)}}}, {"Structure0", {{"ID", Int(0)}, {"Parameters", Text("7")}}}},
         &LoadStructureRegistry, "Structure0\\Parameters",
         [] { return GetStructureKind(0) && GetStructureKind(0)->Parameters.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that share a file name replace the registry of the case before.
        WriteRegistry(c.file, c.json);
        // Created anew for each case, so that a warning from an earlier one cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_NO_THROW(c.load());
        // The expected text is the file, then section\key, each followed by a colon and a space.
        // If it is missing, the first logged line is shown as a hint.
        EXPECT_TRUE(log.Has(std::string(c.file) + ": " + c.warned + ": ")) << (log.lines.empty() ? "" : log.lines[0]);
        EXPECT_TRUE(c.readAsDefault());
        FreeObjectRegistry();
        FreeUnitRegistry();
        FreeProjectileRegistry();
        FreeStructureRegistry();
    }
}

TEST_F(KindRegistryTest, HugeCountsAndDurationsAreBoundedAndLogged) {
    // The first frame alone asks for 2000000000 entries, which would take gigabytes if the list
    // were expanded in full. The negative FileCount tests the other end of the range.
    WriteRegistry(kObjectRegistryFile,
                  {{"Global", {{"FileCount", Int(-4)}, {"ObjectCount", Int(1)}}},
                   {"Object0", {{"AnimationTime", Ints({2000000000, 2})}, {"AnimationFrame", Ints({1, 2})}}}});
    LogCapture log;
    LoadObjectRegistry();
    EXPECT_TRUE(log.Has("FileCount -4"));
    // A negative count is read as no files, and the object after it still loads.
    EXPECT_TRUE(g_objectSpriteFiles.empty());
    ASSERT_EQ(g_objectKinds.size(), 1u);
    // The list is cut exactly at the limit; the kind is kept with a shortened animation.
    EXPECT_EQ(g_objectKinds[0]->animation.size(), kMaxAnimationLength);
    EXPECT_TRUE(log.Has("animation longer than"));
}

}  // namespace
