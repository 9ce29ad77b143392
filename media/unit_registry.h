#pragma once
// Unit kinds and their sprite files from "graphics\units\units.reg", read
// once at start-up; the 16 side palettes of "human.pal" and the palettes
// and text colours built from them. The client finds kinds by ID.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "media/sprite_registry.h"
#include "platform/object.h"

inline constexpr const char* kUnitRegistryFile = "graphics\\units\\units.reg";
inline constexpr const char* kHumanPaletteFile = "graphics\\units\\humans\\human.pal";
inline constexpr int kMaxUnitPalettes = 8;
inline constexpr int kSidePalettes = 16;

// Units are painted through the kinds' and sides' palettes: the sets get none.
class CUnitSpriteFile : public CSpriteSetPair {
public:
    explicit CUnitSpriteFile(const std::string& name) : CSpriteSetPair("graphics\\units\\" + name, false) {}
};

class CUnitKind : public CObject {
public:
    // Built on first use from raw slot i (16 rows, ramp 2, tinted); null
    // beyond the kind's Palette count.
    CGamePalette* GetPalette(int i);
    const uint8_t* GetRawPalette(int i) const;

    int32_t ID = -1;
    int32_t section = 0;
    int32_t File = -1;
    int32_t Index = -1;
    int32_t MovePhases = -1;
    int32_t MoveBeginPhases = -1;
    int32_t AttackPhases = -1;
    int32_t DyingPhases = -1;
    int32_t BonePhases = -1;
    int32_t IdlePhases = 0;
    int32_t Width = -1;
    int32_t Height = -1;
    int32_t CenterX = -1;
    int32_t CenterY = -1;
    std::vector<int32_t> walk;
    int32_t walkLength = 0;
    std::vector<int32_t> attack;
    int32_t attackLength = 0;
    std::vector<int32_t> idle;
    int32_t idleLength = 0;
    int32_t SelectionX1 = -1, SelectionY1 = -1, SelectionX2 = -1, SelectionY2 = -1;
    int32_t Dying = 0;
    int32_t Palette = 0;
    std::array<std::unique_ptr<CGamePalette>, kMaxUnitPalettes> palettes;
    std::array<std::unique_ptr<uint8_t[]>, kMaxUnitPalettes> rawPalettes;
    // The petrified grey of its first palette, built on first use: kept,
    // since a frame's sprite calls may be drawn after the unit's.
    std::unique_ptr<CGamePalette> greyPalette;
    uint64_t greyPaletteFormat = 0;  // the display format it was built for
    std::vector<int32_t> Sound;
    int32_t TileSize = 1;
    int32_t Projectile = 0;
    char InfoPicture[16] = {};
    std::vector<int32_t> ShootOffset;
    int32_t ShootDelay = 0;
    int32_t AttackDelay = 0;
    int32_t Z = 0;
    int32_t Flip = 0;
    char DescText[32] = {};

    // Frames the phase counts lay out in the first set (standing frames, then
    // per direction walk, attack, dying and idle blocks).
    int32_t FramesNeeded() const;
};

extern std::vector<std::unique_ptr<CUnitSpriteFile>> g_unitSpriteFiles;
extern std::vector<std::unique_ptr<CUnitKind>> g_unitKinds;
extern uint8_t g_humanPalettes[kSidePalettes][1024];
// 0-15 the sides (16 rows, ramp 2, tinted), 16 grey from side 0 (ramp 5).
extern std::vector<std::unique_ptr<CGamePalette>> g_unitPalettes;
extern uint16_t g_playerTextColours[kSidePalettes][16];

// Throws CRegException for a missing or damaged registry, CFileException for
// a missing palette file or "human.pal". A number or list of the wrong type
// takes its default, logged naming the file and the key.
void LoadUnitRegistry();
void FreeUnitRegistry();
// Null for an ID no kind has.
CUnitKind* GetUnitKind(int32_t id);
// Null when the kind's File names no sprite file.
CUnitSpriteFile* GetUnitSpriteFile(const CUnitKind& kind);
// Side palette i to g_unitPalettes entry i (replacing it) and text table i.
void BuildSidePalette(int i);
