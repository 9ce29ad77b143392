// The rebuild after a change of the ambient tint: what follows the tint,
// what keeps its bytes, and what is only built again on next use.
#include "media/tinted_palettes.h"

#include <cstring>

#include "tests/media/sprite_fixture.h"

namespace {

using kit::RegJson;

// Loads a small set of units, objects, structures, projectiles and terrain from files the fixture
// writes, then changes the ambient tint and checks what the rebuild does to their palettes.
// Expected rows are built afresh from the same raw bytes under the new tint, while palettes that
// must not change are compared with copies taken before it. Unit kind palettes are handled apart:
// the rebuild frees them and the next request builds them.
RegJson Int(int v) { return {{"int", v}}; }
RegJson Text(const char* s) { return {{"string", s}}; }

// Copies the rows out, so a snapshot outlives a rebuild of the palette. It reads on from row 0,
// which relies on the rows lying one after another with 256 entries each.
std::vector<uint16_t> Rows(const CGamePalette& p) {
    return std::vector<uint16_t>(p.GetRow(0), p.GetRow(0) + size_t(p.GetRowCount()) * 256);
}

// Builds the expected rows in a palette of its own. A tinted build uses the tint in force at the
// call, so tests set g_ambientTint before they ask for a reference.
std::vector<uint16_t> Built(const uint8_t* raw, int rows, int type, bool tinted) {
    CGamePalette p;
    p.Build(raw, rows, type, tinted);
    return Rows(p);
}

class TintTest : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        std::vector<uint8_t> human;
        // The human palette file is the side palettes joined end to end, in index order.
        for (int i = 0; i < kSidePalettes; ++i) {
            const kit::Palette p = TestPalette(i);
            human.insert(human.end(), p.begin(), p.end());
        }
        Write(kHumanPaletteFile, human);
        WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(1)}}},
                                          {"Files", {{"File0", Text("guard\\sprites")}}},
                                          {"Unit0", {{"ID", Int(0)}, {"File", Int(0)}, {"Palette", Int(1)}}}});
        WritePalette("graphics\\units\\guard\\palette.pal", 9);
        WriteRegistry(kObjectRegistryFile, {{"Global", {{"FileCount", Int(2)}}},
                                            {"Files", {{"File0", Text("oak")}, {"File1", Text("pine")}}}});
        WriteSet256("graphics\\objects\\oak.256", 1, 4, 4, 3);
        WriteSet256("graphics\\objects\\oakb.256", 1, 4, 4, 4);
        WriteRegistry(kStructureRegistryFile,
                      {{"Global", {{"Count", Int(1)}}}, {"Structure0", {{"File", Text("hut")}, {"ID", Int(0)}}}});
        WriteSet256("graphics\\structures\\hut.256", 1, 4, 4, 5);
        WriteSet256("graphics\\structures\\hutb.256", 1);
        WriteRegistry(kProjectileRegistryFile,
                      {{"Global", {{"Count", Int(2)}}},
                       {"Projectile0", {{"File", Text("bolt")}, {"ID", Int(0)}, {"Palette", Int(1)}}},
                       {"Projectile1", {{"File", Text("arrow")}, {"ID", Int(1)}}}});
        WriteSet256("graphics\\projectiles\\bolt.256", 1, 4, 4, 6);
        WriteSet256("graphics\\projectiles\\boltb.256", 1, 4, 4, 7);
        WriteSet256("graphics\\projectiles\\arrow.256", 1);
        WriteSet256("graphics\\projectiles\\arrowb.256", 1);
        WritePalette(kProjectilePaletteFile, 8);
        WriteSetA16("graphics\\projectiles\\smoke0\\sprites.16a", 1);
        WriteSetA16("graphics\\projectiles\\smoke1\\sprites.16a", 1);
        WriteBmp8(kDirtPictureFile, 32, 128);
        for (int j = 0; j < 4; ++j) WriteBmp8(TerrainTileFileName(1, j), 32, 512, j);
        WriteSet256("graphics\\backpack\\sprites.256", 1);

        LoadUnitRegistry();
        LoadObjectRegistry();
        LoadStructureRegistry();
        LoadProjectileRegistry();
        // The argument is a bit mask of terrains, so this loads terrain 1 alone. Its four tiles
        // start at index 1 * 4 + 0 = 4, the entry the test looks at.
        LoadTerrainTiles(1u << 1);
        g_pBackpackSprites = new CSprite256("graphics\\backpack\\sprites.256");
        g_pBackpackSprites->BuildPalette(16, kRampShaded2, true);
        ASSERT_TRUE(fatal.empty());
    }
};

TEST_F(TintTest, EveryTintedPaletteFollowsTheTintAndTheOthersKeepTheirBytes) {
    // Asking for the sprites loads them. Object file 1 is left out here so the end of the test can
    // see that the rebuild does not load it.
    g_objectSpriteFiles[0]->GetSprites();
    GetStructureKind(0)->GetSprites();
    GetProjectileKind(0)->GetSprites();
    GetProjectileKind(1)->GetSprites();
    // These four snapshots must be taken before the tint changes, as they are what the untouched
    // palettes are compared with.
    const std::vector<uint16_t> projectileShared = Rows(*g_projectilePalette);
    const std::vector<uint16_t> smoke = Rows(g_smokeSprites[0]->GetPalette());
    const std::vector<uint16_t> grey = Rows(*g_unitPalettes[16]);
    const std::vector<uint16_t> boltB = Rows(GetProjectileKind(0)->GetSpritesB()->GetPalette());

    g_ambientTint = {40, 10, 20};
    RebuildTintedPalettes();

    const struct {
        const char* what;
        const CGameBitmap* picture;
        int rows, type;
    } sets[] = {{"object", g_objectSpriteFiles[0]->GetSprites(), 16, kRampShaded2},
                {"structure", GetStructureKind(0)->GetSprites(), 16, kRampShaded2},
                {"projectile", GetProjectileKind(0)->GetSprites(), 16, kRampShaded2},
                {"backpack", g_pBackpackSprites, 16, kRampShaded2},
                {"terrain", g_terrainTiles[4], 96, kRampShaded32}};
    // Comparing with a build from the raw bytes also catches a tint laid over rows that were
    // already tinted.
    for (const auto& s : sets)
        EXPECT_EQ(Rows(s.picture->GetPalette()), Built(s.picture->GetRawPalette(), s.rows, s.type, true)) << s.what;
    // Compares addresses: the terrain palette is the one inside the terrain's first tile, not a
    // copy that could fall behind.
    EXPECT_EQ(g_terrainPalettes[1], &g_terrainTiles[4]->GetPalette());
    for (int i = 0; i < kSidePalettes; ++i) {
        EXPECT_EQ(Rows(*g_unitPalettes[size_t(i)]), Built(g_humanPalettes[i], 16, kRampShaded2, true)) << i;
        // The player text colour is read out of the side palette, so it must be taken again after
        // that palette is rebuilt.
        EXPECT_EQ(g_playerTextColours[i][0], g_unitPalettes[size_t(i)]->GetRow(15)[164]);
    }
    EXPECT_EQ(Rows(*g_projectilePalette), projectileShared);
    EXPECT_EQ(Rows(g_smokeSprites[0]->GetPalette()), smoke);
    EXPECT_EQ(Rows(*g_unitPalettes[16]), grey);
    // The second set keeps the tint of its load.
    EXPECT_EQ(Rows(GetProjectileKind(0)->GetSpritesB()->GetPalette()), boltB);
    // A set never drawn stays unloaded.
    EXPECT_FALSE(g_objectSpriteFiles[1]->IsLoaded());
    // The arrow has no Palette entry in the registry. Its sprites were loaded, yet its own palette
    // was not built, and the rebuild must leave it that way.
    EXPECT_FALSE(GetProjectileKind(1)->GetSprites()->GetPalette().IsBuilt());
}

TEST_F(TintTest, UnitKindPaletteIsBuiltAgainOnceOnNextUse) {
    CUnitKind& kind = *GetUnitKind(0);
    // The first request builds the palette, here before the tint is changed.
    const std::vector<uint16_t> untinted = Rows(*kind.GetPalette(0));
    g_ambientTint = {30, 30, 0};
    RebuildTintedPalettes();
    EXPECT_FALSE(kind.palettes[0]->IsBuilt());  // freed, not rebuilt yet
    const std::vector<uint16_t> tinted = Rows(*kind.GetPalette(0));
    EXPECT_NE(tinted, untinted);
    EXPECT_EQ(tinted, Built(kind.GetRawPalette(0), 16, kRampShaded2, true));
    // A second request must return the rows already built, which shows as the same row address.
    const uint16_t* rows = kind.GetPalette(0)->GetRow(0);
    EXPECT_EQ(kind.GetPalette(0)->GetRow(0), rows);
}

}  // namespace
