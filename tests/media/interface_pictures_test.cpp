// Terrain pictures by kind mask and the interface pictures by screen size.
#include "tests/media/sprite_fixture.h"

namespace {

class TerrainTest : public SpriteFixture {
protected:
    // The dirt picture is written whatever the mask, even for 0. Each set bit k adds the pictures
    // of kind k, so 0x3 writes kinds 0 and 1.
    void WriteTerrain(uint32_t mask) {
        WriteBmp8(kDirtPictureFile, 32, 128);
        for (int k = 0; k < kTerrainKinds; ++k)
            if ((mask >> k) & 1)
                for (int j = 0; j < kTerrainPicturesPerKind; ++j) WriteBmp8(TerrainTileFileName(k, j), 32, 512, k);
    }
};

TEST_F(TerrainTest, FileNamesCarryTheGroupAndTwoDigitNumber) {
    // The names follow from n = 4 * kind + picture: the group is n / 16 + 1 and the number is n %
    // 16. Kind 9, picture 2 gives n = 38, hence group 3 and number 06.
    const struct {
        int kind, picture;
        const char* name;
    } cases[] = {{0, 0, "graphics\\terrain\\tile1-00.bmp"},  {0, 3, "graphics\\terrain\\tile1-03.bmp"},
                 {2, 0, "graphics\\terrain\\tile1-08.bmp"},  {2, 3, "graphics\\terrain\\tile1-11.bmp"},
                 {3, 3, "graphics\\terrain\\tile1-15.bmp"},  {12, 0, "graphics\\terrain\\tile4-00.bmp"},
                 {31, 3, "graphics\\terrain\\tile8-15.bmp"}, {9, 2, "graphics\\terrain\\tile3-06.bmp"}};
    for (const auto& c : cases) EXPECT_EQ(TerrainTileFileName(c.kind, c.picture), c.name);
}

TEST_F(TerrainTest, MapMaskLoadsKindsZeroToTwelveWithTheirPalettes) {
    WriteTerrain(kMapTerrainMask);
    LoadTerrainTiles(kMapTerrainMask);
    EXPECT_TRUE(fatal.empty());
    ASSERT_NE(g_dirtPicture, nullptr);
    for (int k = 0; k < kTerrainKinds; ++k) {
        const bool loaded = k <= 12;
        // Kind k owns the four entries from 4k to 4k + 3, so kind 12 ends at entry 51 and
        // everything from 52 on must stay null.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(g_terrainTiles[4 * k + j] != nullptr, loaded) << k << "," << j;
        ASSERT_EQ(g_terrainPalettes[k] != nullptr, loaded) << k;
        if (loaded) {
            // The palette entry points into the kind's first picture instead of holding a copy, so
            // it must be cleared whenever that picture is freed.
            EXPECT_EQ(g_terrainPalettes[k], &g_terrainTiles[4 * k]->GetPalette());
            EXPECT_EQ(g_terrainPalettes[k]->GetRowCount(), 96);
        }
    }
    // Tile t is bytes 1024t .. 1024t + 1023 of the top-down pixels.
    EXPECT_EQ(g_terrainTiles[4]->GetBits()[1024 * 3 + 5], uint8_t(1024 * 3 + 5));
}

TEST_F(TerrainTest, ReloadKeepsOnePicturePerEntryAndMaskZeroFreesAllButDirt) {
    WriteTerrain(0x3);
    LoadTerrainTiles(0x3);
    const CBmp256* firstDirt = g_dirtPicture;
    ASSERT_NE(firstDirt, nullptr);
    LoadTerrainTiles(0x3);  // always read again
    ASSERT_NE(g_terrainTiles[4], nullptr);
    // Both kinds still have their files on disk, so the null entries of kind 0 come from its
    // cleared bit and not from a failed read.
    LoadTerrainTiles(0x2);
    EXPECT_EQ(g_terrainTiles[0], nullptr);
    // A kind no longer loaded does not keep a palette inside freed pixels.
    EXPECT_EQ(g_terrainPalettes[0], nullptr);
    EXPECT_NE(g_terrainPalettes[1], nullptr);
    LoadTerrainTiles(0);
    for (auto* t : g_terrainTiles) EXPECT_EQ(t, nullptr);
    EXPECT_NE(g_dirtPicture, nullptr);
    // The dirt picture belongs to no kind bit, so a mask of 0 leaves it loaded and it takes this
    // call to release it.
    FreeTerrainTiles();
    EXPECT_EQ(g_dirtPicture, nullptr);
}

TEST_F(TerrainTest, MissingTerrainPictureIsTheFatalLoadError) {
    // No file was written, so the tile pictures of kind 0 are absent too. The first message naming
    // the dirt picture shows that it is loaded before them.
    LoadTerrainTiles(0x1);
    ASSERT_FALSE(fatal.empty());
    EXPECT_EQ(fatal[0], "FATAL ERROR: can't load graphics\\terrain\\dirt.bmp");
}

class InterfacePicturesTest : public SpriteFixture {
protected:
    // Takes the names from the loader's own table and picks the file format by extension; anything
    // that is neither .bmp nor .16a is written as a 256-colour set.
    void WriteAll() {
        for (size_t i = 0; i < InterfacePictureCount(); ++i) {
            const std::string file = InterfacePicture(i).file;
            if (file.ends_with(".bmp"))
                WriteBmp24(file);
            else if (file.ends_with(".16a"))
                WriteSetA16(file, 2);
            else
                WriteSet256(file, 2);
        }
    }
};

TEST_F(InterfacePicturesTest, ResolutionSetsFollowTheScreenHeight) {
    WriteAll();
    const struct {
        int width, height;
        bool set1024, set800;
    } cases[] = {{640, 480, false, false}, {800, 600, false, true}, {1024, 768, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        SetScreenSize(c.width, c.height);
        LoadInterfaceBitmaps();
        // Files for every size exist in each round, so a null picture below means the set was not
        // chosen, not that it failed to load.
        EXPECT_TRUE(fatal.empty());
        for (CBmp64k* p : {g_pSpb1024L, g_pSpb1024R, g_pExtra1024L, g_pExtra1024R, g_pInv1024L, g_pInv1024R})
            EXPECT_EQ(p != nullptr, c.set1024);
        // The sets exclude each other: at height 768 the 800 set must be null, and at 480 both
        // are.
        for (CBmp64k* p : {g_pSpb800L, g_pSpb800R, g_pExtra800L, g_pExtra800R}) EXPECT_EQ(p != nullptr, c.set800);
        EXPECT_NE(g_pCrystalR, nullptr);
        EXPECT_NE(g_pMiniMapData, nullptr);
        EXPECT_NE(g_pBall, nullptr);
        // Freeing inside the loop starts the next size from nothing, so a set left from height 600
        // cannot be mistaken for one loaded at 768.
        FreeInterfaceBitmaps();
        EXPECT_EQ(g_pCrystalR, nullptr);
    }
}

TEST_F(InterfacePicturesTest, PalettesAreBuiltAsEachPictureNeeds) {
    WriteAll();
    LoadInterfaceBitmaps();
    const struct {
        const CGameBitmap* picture;
        int rows;  // 0: none built
    } cases[] = {{g_pBackpackSprites, 16}, {g_pBackpackSpritesB, 0}, {g_pInterfaceSprites, 1},
                 {g_pScrollBarSprites, 1}, {g_pOptionSprites, 1},    {g_pMoneySprites, 16},
                 {g_pInfoBorderSprites, 1}, {g_pHeroBackMale, 1},    {g_pHeroBackFemale, 1}};
    for (const auto& c : cases) {
        // Stops before the dereference below, and tells a picture that was never loaded from one
        // that is loaded but has no palette rows.
        ASSERT_NE(c.picture, nullptr);
        EXPECT_EQ(c.picture->GetPalette().GetRowCount(), c.rows);
    }
}

}  // namespace
