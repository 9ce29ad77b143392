#pragma once
// Structure kinds (buildings standing on several tiles) from
// "graphics\structures\structures.reg", read when a mission starts. Every
// frame of a structure's set is one 32x32 tile: the whole picture row by
// row, then the animated tiles of each phase, then the destroyed picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "media/sprite_registry.h"
#include "platform/object.h"

inline constexpr const char* kStructureRegistryFile = "graphics\\structures\\structures.reg";
// A picture of more tiles than this is damage; its animation is refused.
inline constexpr int32_t kMaxStructureTiles = 4096;

class CStructureKind : public CObject {
public:
    explicit CStructureKind(const std::string& name) : sets("graphics\\structures\\" + name, true) {}

    CSprite256* GetSprites() { return sets.GetSprites(); }
    CSprite256* GetSpritesB() { return sets.GetSpritesB(); }
    void Load() { sets.Load(); }
    void Unload() { sets.Unload(); }
    bool IsLoaded() const { return sets.IsLoaded(); }
    void RebuildPalette() { sets.RebuildPalette(); }
    const std::string& GetPath() const { return sets.GetPath(); }
    // Frame of the tile at mask position `tile` in animation phase `phase`
    // (a value of the sequence); the whole-picture frame for phase 0 or a
    // tile that does not animate.
    int32_t FrameOfTile(int32_t tile, int32_t phase) const;
    // Frames the keys lay out: the picture, the animated phases, the ruin.
    int32_t FramesNeeded() const;

    CSpriteSetPair sets;
    int32_t ID = -1;
    int32_t TileWidth = -1;
    int32_t TileHeight = -1;
    int32_t FullHeight = -1;
    int32_t Phases = -1;
    int32_t SelectionX1 = -1, SelectionY1 = -1, SelectionX2 = -1, SelectionY2 = -1;
    int32_t ShadowY = 0;
    std::string AnimMask;  // empty without animation
    int32_t animatedTileCount = 0;
    int32_t animationLength = 0;
    std::vector<int32_t> animation;
    char Picture[16] = {};
    int32_t Indestructible = 0;
    char DescText[32] = {};
    int32_t VariableSize = 0;
    int32_t Usable = 0;
    int32_t Flat = 0;
    int32_t LightRadius = 0;
    int32_t LightPulse = 0;

    // The kind's parameter list: [2] the sight radius in whole tiles, [3] the
    // maximum hit points (0: 1000).
    std::vector<int32_t> Parameters;
    int32_t Parameter(size_t i) const { return i < Parameters.size() ? Parameters[i] : 0; }
};

extern std::vector<std::unique_ptr<CStructureKind>> g_structureKinds;

void LoadStructureRegistry();
void FreeStructureRegistry();
CStructureKind* GetStructureKind(int32_t id);
