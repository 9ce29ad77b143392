/*
 * Loads and frees the terrain tiles and the interface pictures, both reached through global
 * pointers. Terrain tiles load by a bit mask of kinds, and each kind's palette pointer leads into
 * its first picture, so tiles and palettes have to change together. Interface pictures are driven
 * by one table, whose rows carry the functions that create and delete a picture, the screen
 * heights it is for and how its palette is built. Load and free both walk that table, and a free
 * belongs between two loads.
 */
#include "media/interface_pictures.h"

#include "media/mouse_pointer.h"
#include "media/video.h"
#include "platform/cstring.h"

// Picture j of kind k is at kTerrainPicturesPerKind * k + j. The entries own their pictures;
// g_terrainPalettes only points into them.
CBmp256* g_terrainTiles[kTerrainKinds * kTerrainPicturesPerKind];
CGamePalette* g_terrainPalettes[kTerrainKinds];
CBmp256* g_dirtPicture = nullptr;

// Four kinds share a group. Kind 5 with picture 2 is group 5 / 4 + 1 = 2 and number 4 * 1 + 2 = 6,
// giving tile2-06.bmp.
std::string TerrainTileFileName(int kind, int picture) {
    const int group = kind / 4 + 1;
    const int number = 4 * (kind % 4) + picture;
    return StringPrintf(number < 10 ? "graphics\\terrain\\tile%d-0%d.bmp" : "graphics\\terrain\\tile%d-%d.bmp", group,
                        number);
}

// Bit k of mask asks for kind k, so 5 loads kinds 0 and 2 and drops the others. Wanted kinds are
// read anew even if already loaded. Mask 0 leaves the dirt picture alone.
void LoadTerrainTiles(uint32_t mask) {
    if (mask != 0) {
        delete g_dirtPicture;
        g_dirtPicture = new CBmp256(kDirtPictureFile);
    }
    for (int k = 0; k < kTerrainKinds; ++k) {
        const bool wanted = (mask >> k) & 1;
        for (int j = 0; j < kTerrainPicturesPerKind; ++j) {
            CBmp256*& entry = g_terrainTiles[kTerrainPicturesPerKind * k + j];
            delete entry;
            // Cleared before the new picture is read, so the table does not show a deleted one
            // meanwhile.
            entry = nullptr;
            if (wanted) {
                entry = new CBmp256(TerrainTileFileName(k, j).c_str());
                g_mousePointer.Update();
            }
        }
        // A kind not loaded keeps no palette that points into a freed picture.
        if (!wanted) g_terrainPalettes[k] = nullptr;
    }
    // The deletes above took the old palettes with them, so the pointers of loaded kinds are set
    // again here.
    for (int k = 0; k < kTerrainKinds; ++k) RebuildTerrainPalette(k);
}

// Builds a palette in the kind's first picture alone and publishes its address, which holds only
// as long as that picture does. A kind without a picture is left as it is.
void RebuildTerrainPalette(int kind) {
    CBmp256* picture = g_terrainTiles[kTerrainPicturesPerKind * kind];
    if (!picture) return;
    picture->BuildPalette(96, kRampShaded32, true);
    g_terrainPalettes[kind] = &picture->GetPalette();
}

// Mask 0 deletes the tiles and clears the palette pointers but passes over the dirt picture, hence
// the separate delete.
void FreeTerrainTiles() {
    LoadTerrainTiles(0);
    delete g_dirtPicture;
    g_dirtPicture = nullptr;
}

// Drops the pointers without deleting, so the pictures must be owned or already freed elsewhere.
// Palette pointers and the dirt picture are untouched.
void ClearTerrainTileTable() {
    for (auto& entry : g_terrainTiles) entry = nullptr;
}

CBmp64k* g_pCrystalR;
CBmp64k* g_pCrystalL;
CBmp64k* g_pHeadsR;
CBmp64k* g_pHeadsL;
CBmp64k* g_pCommandBarR;
CBmp64k* g_pCommandBarL;
CBmp64k* g_pCommandDnR;
CBmp64k* g_pCommandEmpR;
CBmp64k* g_pHumanBackL;
CBmp64k* g_pHumanBackR;
CBmp64k* g_pTextBackL;
CBmp64k* g_pTextBackR;
CBmp64k* g_pBookOpened;
CBmp64k* g_pBookClosed;
CBmp64k* g_pBackPackOp;
CBmp64k* g_pBackPackCl;
CBmp64k* g_pHumanMode;
CBmp64k* g_pTextMode;
CBmp64k* g_pDiskette;
CBmp64k* g_pAr1;
CBmp64k* g_pAr2;
CBmp64k* g_pSpellBook;
CBmp64k* g_pSpellBack;
CBmp64k* g_pBall;
CSprite256* g_pBackpackSprites;
CSprite256* g_pBackpackSpritesB;
CBmp64k* g_pInvFrame;
CBmp64k* g_pInvArrow1;
CBmp64k* g_pInvArrow2;
CBmp64k* g_pInvArrow3;
CBmp64k* g_pInvArrow4;
CBmp64k* g_pBackInv;
// The 1024 pictures are loaded only for a height above 600 and the 800 ones only for 481 to 600,
// so code using either must allow for null.
CBmp64k* g_pSpb1024L;
CBmp64k* g_pSpb1024R;
CBmp64k* g_pExtra1024L;
CBmp64k* g_pExtra1024R;
CBmp64k* g_pInv1024L;
CBmp64k* g_pInv1024R;
CBmp64k* g_pSpb800L;
CBmp64k* g_pSpb800R;
CBmp64k* g_pExtra800L;
CBmp64k* g_pExtra800R;
CSprite256* g_pInterfaceSprites;
CSprite256* g_pScrollBarSprites;
CSprite256* g_pOptionSprites;
CA16* g_pMoneySprites;
CSprite256* g_pInfoBorderSprites;
CBmp64k* g_pInfoBack;
CSprite256* g_pHeroBackMale;
CSprite256* g_pHeroBackFemale;
CBmp64k* g_pServerPicture;
CBmp64k* g_pMiniMapData;

namespace {

// kAbove480 also ends at 600, so no height loads both it and kAbove600.
enum class When { kAlways, kAbove600, kAbove480 };

// Plain function pointers let one table handle CBmp64k, CSprite256 and CA16 alike. rampType and
// tinted are read only when paletteRows is not 0.
struct Row {
    InterfacePictureFile name;
    CGameBitmap* (*load)(const char* file);
    void (*free)();
    When when;
    int paletteRows;  // 0: no palette built
    int rampType;
    bool tinted;
    bool updateAfter;
};

// The global is a template argument, so each instance is a plain function that fits Row::load. It
// overwrites the pointer without deleting, which is why a free must come before a second load.
template <class T, T** Global>
CGameBitmap* LoadInto(const char* file) {
    *Global = new T(file);
    return *Global;
}

// Deleting null does nothing, so this also suits a row that was skipped at load.
template <class T, T** Global>
void FreeFrom() {
    delete *Global;
    *Global = nullptr;
}

// #global turns the variable's name into text, so the name kept in the row and the pointer it
// fills cannot disagree.
#define PICTURE(file, T, global, when, rows, type, tinted, update) \
    Row { {file, #global}, &LoadInto<T, &global>, &FreeFrom<T, &global>, when, rows, type, tinted, update }
#define BMP(file, global, when, update) PICTURE(file, CBmp64k, global, when, 0, 0, false, update)
#define SET(file, T, global, rows, type, update) PICTURE(file, T, global, When::kAlways, rows, type, false, update)

// Rows load in this order, and kBackpackSecondRow picks one by index: adding or removing a row
// above spritesb.256 means changing that constant too.
const Row kRows[] = {
    BMP("graphics\\interface\\CrystalR.bmp", g_pCrystalR, When::kAlways, false),
    BMP("graphics\\interface\\CrystalL.bmp", g_pCrystalL, When::kAlways, false),
    BMP("graphics\\interface\\HeadsR.bmp", g_pHeadsR, When::kAlways, false),
    BMP("graphics\\interface\\HeadsL.bmp", g_pHeadsL, When::kAlways, true),
    BMP("graphics\\interface\\CommandBarR.bmp", g_pCommandBarR, When::kAlways, false),
    BMP("graphics\\interface\\CommandBarL.bmp", g_pCommandBarL, When::kAlways, false),
    BMP("graphics\\interface\\CommandDnR.bmp", g_pCommandDnR, When::kAlways, false),
    BMP("graphics\\interface\\CommandEmpR.bmp", g_pCommandEmpR, When::kAlways, false),
    BMP("graphics\\interface\\HumanBackL.bmp", g_pHumanBackL, When::kAlways, true),
    BMP("graphics\\interface\\HumanBackR.bmp", g_pHumanBackR, When::kAlways, false),
    BMP("graphics\\interface\\TextBackL.bmp", g_pTextBackL, When::kAlways, false),
    BMP("graphics\\interface\\TextBackR.bmp", g_pTextBackR, When::kAlways, false),
    BMP("graphics\\interface\\BookOpened.bmp", g_pBookOpened, When::kAlways, false),
    BMP("graphics\\interface\\BookClosed.bmp", g_pBookClosed, When::kAlways, false),
    BMP("graphics\\interface\\BackPackOp.bmp", g_pBackPackOp, When::kAlways, false),
    BMP("graphics\\interface\\BackPackCl.bmp", g_pBackPackCl, When::kAlways, true),
    BMP("graphics\\interface\\HumanMode.bmp", g_pHumanMode, When::kAlways, false),
    BMP("graphics\\interface\\TextMode.bmp", g_pTextMode, When::kAlways, false),
    BMP("graphics\\interface\\diskette.bmp", g_pDiskette, When::kAlways, false),
    BMP("graphics\\interface\\ar1.bmp", g_pAr1, When::kAlways, false),
    BMP("graphics\\interface\\ar2.bmp", g_pAr2, When::kAlways, true),
    BMP("graphics\\interface\\SpellBook.bmp", g_pSpellBook, When::kAlways, false),
    BMP("graphics\\interface\\SpellBack.bmp", g_pSpellBack, When::kAlways, false),
    BMP("graphics\\interface\\Ball.bmp", g_pBall, When::kAlways, false),
    // The backpack palette is built once both sets are in (below).
    SET("graphics\\backpack\\sprites.256", CSprite256, g_pBackpackSprites, 0, 0, false),
    SET("graphics\\backpack\\spritesb.256", CSprite256, g_pBackpackSpritesB, 0, 0, false),
    BMP("graphics\\interface\\InvFrame.bmp", g_pInvFrame, When::kAlways, false),
    BMP("graphics\\interface\\InvArrow1.bmp", g_pInvArrow1, When::kAlways, false),
    BMP("graphics\\interface\\InvArrow2.bmp", g_pInvArrow2, When::kAlways, false),
    BMP("graphics\\interface\\InvArrow3.bmp", g_pInvArrow3, When::kAlways, false),
    BMP("graphics\\interface\\InvArrow4.bmp", g_pInvArrow4, When::kAlways, false),
    BMP("graphics\\interface\\backinv.bmp", g_pBackInv, When::kAlways, true),
    BMP("graphics\\interface\\spb1024l.bmp", g_pSpb1024L, When::kAbove600, false),
    BMP("graphics\\interface\\spb1024r.bmp", g_pSpb1024R, When::kAbove600, false),
    BMP("graphics\\interface\\extra1024l.bmp", g_pExtra1024L, When::kAbove600, false),
    BMP("graphics\\interface\\extra1024r.bmp", g_pExtra1024R, When::kAbove600, false),
    BMP("graphics\\interface\\inv1024l.bmp", g_pInv1024L, When::kAbove600, false),
    BMP("graphics\\interface\\inv1024r.bmp", g_pInv1024R, When::kAbove600, false),
    BMP("graphics\\interface\\spb800l.bmp", g_pSpb800L, When::kAbove480, false),
    BMP("graphics\\interface\\spb800r.bmp", g_pSpb800R, When::kAbove480, false),
    BMP("graphics\\interface\\extra800l.bmp", g_pExtra800L, When::kAbove480, false),
    BMP("graphics\\interface\\extra800r.bmp", g_pExtra800R, When::kAbove480, false),
    SET("graphics\\interface\\lm.256", CSprite256, g_pInterfaceSprites, 1, kRampPlain, true),
    SET("graphics\\interface\\scrlbars.256", CSprite256, g_pScrollBarSprites, 1, kRampPlain, false),
    SET("graphics\\interface\\radiob.256", CSprite256, g_pOptionSprites, 1, kRampPlain, false),
    SET("graphics\\interface\\money\\money.16a", CA16, g_pMoneySprites, 16, kRampAlpha, true),
    SET("graphics\\interface\\t_border.256", CSprite256, g_pInfoBorderSprites, 1, kRampPlain, false),
    BMP("graphics\\interface\\t_back.bmp", g_pInfoBack, When::kAlways, false),
    SET("graphics\\interface\\heroback\\backm.256", CSprite256, g_pHeroBackMale, 1, kRampPlain, false),
    SET("graphics\\interface\\heroback\\backf.256", CSprite256, g_pHeroBackFemale, 1, kRampPlain, true),
    BMP("graphics\\interface\\server.bmp", g_pServerPicture, When::kAlways, false),
    BMP("graphics\\interface\\MiniMapData.bmp", g_pMiniMapData, When::kAlways, false),
};

#undef SET
#undef BMP
#undef PICTURE

constexpr size_t kBackpackSecondRow = 25;  // table row 26

}  // namespace

// Counts every row, including those the current screen height skips.
size_t InterfacePictureCount() { return std::size(kRows); }

// row is not checked and must be below InterfacePictureCount().
const InterfacePictureFile& InterfacePicture(size_t row) { return kRows[row].name; }

// A height of 768 takes the kAbove600 rows, 600 the kAbove480 rows, and 480 neither.
bool InterfacePictureLoadedAt(size_t row, int32_t screenHeight) {
    switch (kRows[row].when) {
        case When::kAlways: return true;
        case When::kAbove600: return screenHeight > 600;
        case When::kAbove480: return screenHeight > 480 && screenHeight <= 600;
    }
    return false;
}

void LoadInterfaceBitmaps() {
    // The screen rectangle must be set before this call, since its bottom decides which rows load.
    const int32_t height = g_screenRect.bottom;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        if (!InterfacePictureLoadedAt(i, height)) continue;
        CGameBitmap* picture = row.load(row.name.file);
        if (row.paletteRows) picture->BuildPalette(row.paletteRows, row.rampType, row.tinted);
        // Both backpack rows have paletteRows 0, so the line above skips them and the first set
        // gets its 16 rows here.
        if (i == kBackpackSecondRow && g_pBackpackSprites) g_pBackpackSprites->BuildPalette(16, kRampShaded2, true);
        if (row.updateAfter) g_mousePointer.Update();
    }
}

// Walks every row whatever the height, so a change of screen size between load and free leaves no
// picture behind.
void FreeInterfaceBitmaps() {
    for (const Row& row : kRows) row.free();
}
