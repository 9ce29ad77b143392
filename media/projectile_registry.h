#pragma once
// Projectile kinds from "graphics\projectiles\projectiles.reg", with the
// shared projectile palette and the two smoke sets, read when a mission
// starts. Kinds are found by ID and load their sets on first draw.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/object.h"

inline constexpr const char* kProjectileRegistryFile = "graphics\\projectiles\\projectiles.reg";
inline constexpr const char* kProjectilePaletteFile = "graphics\\projectiles\\projectiles.pal";

class CProjectileKind : public CObject {
public:
    CProjectileKind(const std::string& file, int32_t a16) : File(file), A16(a16) {}
    ~CProjectileKind() override { Unload(); }

    CGameBitmap* GetSprites();
    // Null for an alpha (.16a) kind.
    CSprite256* GetSpritesB();
    void Load();
    void Unload();
    bool IsLoaded() const { return loaded != 0; }
    // The first set's palette again with the current tint (own palette, not A16).
    void RebuildPalette();

    std::unique_ptr<CGameBitmap> sprites;
    std::unique_ptr<CSprite256> spritesB;
    std::string File;
    int32_t Phases = -1;
    int32_t ID = -1;
    int32_t RotationPhases = 16;
    int32_t Width = 64;
    int32_t Height = 64;
    int32_t SFX = 0;
    int32_t Palette = 0;
    int32_t Homing = 0;
    int32_t Flip = 0;
    int32_t A16 = 0;
    int32_t loaded = 0;
};

extern std::vector<std::unique_ptr<CProjectileKind>> g_projectileKinds;
extern std::unique_ptr<CGamePalette> g_projectilePalette;
extern std::unique_ptr<CA16> g_smokeSprites[2];

void LoadProjectileRegistry();
void FreeProjectileRegistry();
CProjectileKind* GetProjectileKind(int32_t id);
