#pragma once
// The terrain pictures of the map being played (reloaded with every map)
// and the interface pictures of the panels and screens (loaded once at
// start-up, freed at exit). Plain globals, null until loaded.
#include <cstdint>
#include <string>

#include "media/picture.h"

inline constexpr int kTerrainKinds = 32;
inline constexpr int kTerrainPicturesPerKind = 4;
inline constexpr uint32_t kMapTerrainMask = 8191;  // kinds 0 to 12
inline constexpr const char* kDirtPictureFile = "graphics\\terrain\\dirt.bmp";

// Entry 4k + j: kind k, picture j (16 tiles of 32x32, one below the other).
extern CBmp256* g_terrainTiles[kTerrainKinds * kTerrainPicturesPerKind];
// Kind k's palette (96 rows, ramp 3, tinted) inside picture (k, 0); null for
// a kind that is not loaded.
extern CGamePalette* g_terrainPalettes[kTerrainKinds];
extern CBmp256* g_dirtPicture;

// "graphics\terrain\tile<G>-<NN>.bmp" of kind k, picture j.
std::string TerrainTileFileName(int kind, int picture);
void LoadTerrainTiles(uint32_t mask);
void FreeTerrainTiles();
void ClearTerrainTileTable();
// Kind k's palette again with the current tint, when the kind is loaded.
void RebuildTerrainPalette(int kind);

extern CBmp64k* g_pCrystalR;
extern CBmp64k* g_pCrystalL;
extern CBmp64k* g_pHeadsR;
extern CBmp64k* g_pHeadsL;
extern CBmp64k* g_pCommandBarR;
extern CBmp64k* g_pCommandBarL;
extern CBmp64k* g_pCommandDnR;
extern CBmp64k* g_pCommandEmpR;
extern CBmp64k* g_pHumanBackL;
extern CBmp64k* g_pHumanBackR;
extern CBmp64k* g_pTextBackL;
extern CBmp64k* g_pTextBackR;
extern CBmp64k* g_pBookOpened;
extern CBmp64k* g_pBookClosed;
extern CBmp64k* g_pBackPackOp;
extern CBmp64k* g_pBackPackCl;
extern CBmp64k* g_pHumanMode;
extern CBmp64k* g_pTextMode;
extern CBmp64k* g_pDiskette;
extern CBmp64k* g_pAr1;
extern CBmp64k* g_pAr2;
extern CBmp64k* g_pSpellBook;
extern CBmp64k* g_pSpellBack;
extern CBmp64k* g_pBall;
extern CSprite256* g_pBackpackSprites;
extern CSprite256* g_pBackpackSpritesB;
extern CBmp64k* g_pInvFrame;
extern CBmp64k* g_pInvArrow1;
extern CBmp64k* g_pInvArrow2;
extern CBmp64k* g_pInvArrow3;
extern CBmp64k* g_pInvArrow4;
extern CBmp64k* g_pBackInv;
extern CBmp64k* g_pSpb1024L;
extern CBmp64k* g_pSpb1024R;
extern CBmp64k* g_pExtra1024L;
extern CBmp64k* g_pExtra1024R;
extern CBmp64k* g_pInv1024L;
extern CBmp64k* g_pInv1024R;
extern CBmp64k* g_pSpb800L;
extern CBmp64k* g_pSpb800R;
extern CBmp64k* g_pExtra800L;
extern CBmp64k* g_pExtra800R;
extern CSprite256* g_pInterfaceSprites;
extern CSprite256* g_pScrollBarSprites;
extern CSprite256* g_pOptionSprites;
extern CA16* g_pMoneySprites;
extern CSprite256* g_pInfoBorderSprites;
extern CBmp64k* g_pInfoBack;
extern CSprite256* g_pHeroBackMale;
extern CSprite256* g_pHeroBackFemale;
extern CBmp64k* g_pServerPicture;
extern CBmp64k* g_pMiniMapData;

// The 52 interface pictures in table order, with the resolution sets the
// screen height asks for.
void LoadInterfaceBitmaps();
// Deletes every loaded interface picture and nulls its global.
void FreeInterfaceBitmaps();

// The file names LoadInterfaceBitmaps reads at a screen height, in order
// (the kit and tests list what to make).
struct InterfacePictureFile {
    const char* file;
    const char* global;
};
size_t InterfacePictureCount();
const InterfacePictureFile& InterfacePicture(size_t row);  // row 0 = table row 1
bool InterfacePictureLoadedAt(size_t row, int32_t screenHeight);
