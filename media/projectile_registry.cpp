/*
 * Reads the projectile kinds' settings, a shared palette and two smoke sets into globals, and
 * hands kinds out by ID. LoadProjectileRegistry does not open a kind's own sprite files; the first
 * GetSprites or GetSpritesB does, through Load. The loaded flag makes repeated Load and Unload
 * calls harmless. The getters return bare pointers into objects owned here, so they must not be
 * kept across Unload or FreeProjectileRegistry.
 */
#include "media/projectile_registry.h"

#include "media/mouse_pointer.h"
#include "media/sprite_registry.h"
#include "platform/cstring.h"
#include "resources/registry.h"

std::vector<std::unique_ptr<CProjectileKind>> g_projectileKinds;
std::unique_ptr<CGamePalette> g_projectilePalette;
std::unique_ptr<CA16> g_smokeSprites[2];

CGameBitmap* CProjectileKind::GetSprites() {
    Load();
    return sprites.get();
}

CSprite256* CProjectileKind::GetSpritesB() {
    Load();
    return spritesB.get();
}

void CProjectileKind::Load() {
    if (loaded) return;
    const std::string path = "graphics\\projectiles\\" + File;
    if (A16) {
        sprites = std::make_unique<CA16>((path + ".16a").c_str());
    } else {
        sprites = std::make_unique<CSprite256>((path + ".256").c_str());
        spritesB = std::make_unique<CSprite256>((path + "b.256").c_str());
    }
    if (Palette) {
        if (A16) {
            // Without the Palette setting neither branch runs, and the sets get no palette of
            // their own here.
            sprites->BuildPalette(16, kRampAlpha, false);
        } else {
            sprites->BuildPalette(16, kRampShaded2, true);
            spritesB->BuildPalette(16, kRampShaded2, true);
        }
    }
    // Set last: if opening a file throws, the kind still counts as unloaded and the next getter
    // tries again.
    loaded = 1;
}

void CProjectileKind::Unload() {
    if (!loaded) return;
    sprites.reset();
    spritesB.reset();
    loaded = 0;
}

void CProjectileKind::RebuildPalette() {
    // The loaded test also guards the pointer, since sprites is null before Load and after Unload.
    if (!loaded || !Palette || A16) return;
    sprites->GetPalette().Free();
    sprites->BuildPalette(16, kRampShaded2, true);
}

void LoadProjectileRegistry() {
    CRegistry registry;
    registry.Open(kProjectileRegistryFile);
    const int32_t count = ReadRegistryCount(registry, kProjectileRegistryFile, "Global", "Count");
    for (int32_t n = 0; n < count; ++n) {
        g_mousePointer.Update();
        const std::string s = StringPrintf("Projectile%d", n);
        const char* sec = s.c_str();
        char file[256];
        registry.GetAsString(sec, "File", "", file, sizeof file);
        // A value of the wrong type takes its default: the other kinds still load.
        auto setting = [&](const char* key, int32_t def) {
            return GetIntSetting(registry, kProjectileRegistryFile, sec, key, def);
        };
        auto kind = std::make_unique<CProjectileKind>(file, setting("A16", 0));
        kind->ID = setting("ID", -1);
        kind->Phases = setting("Phases", -1);
        kind->RotationPhases = setting("RotationPhases", 16);
        kind->Width = setting("Width", 64);
        kind->Height = setting("Height", 64);
        kind->Palette = setting("Palette", 0);
        kind->Homing = setting("Homing", 0);
        kind->Flip = setting("Flip", 0);
        kind->SFX = setting("SFX", 0);
        // Skipping destroys this kind alone; the loop goes on with the next section.
        if (!RegistryIdUsable(kind->ID, kProjectileRegistryFile, s)) continue;
        // Copied out first because the next call moves kind, and arguments are evaluated in no
        // fixed order.
        const int32_t id = kind->ID;
        StoreKindById(g_projectileKinds, id, std::move(kind));
    }
    uint8_t raw[1024];
    ReadPaletteFile(kProjectilePaletteFile, raw);
    g_projectilePalette = std::make_unique<CGamePalette>();
    g_projectilePalette->Build(raw, 16, kRampShaded2, false);
    for (int d = 0; d < 2; ++d) {
        g_smokeSprites[d] = std::make_unique<CA16>(StringPrintf("graphics\\projectiles\\smoke%d\\sprites.16a", d).c_str());
        g_smokeSprites[d]->BuildPalette(16, kRampAlpha, false);
    }
}

void FreeProjectileRegistry() {
    // Destroying a kind runs Unload, so its sprite sets go with it.
    g_projectileKinds.clear();
    g_projectilePalette.reset();
    for (auto& s : g_smokeSprites) s.reset();
}

CProjectileKind* GetProjectileKind(int32_t id) {
    // With 5 slots, IDs 0 to 4 are looked up and 5 gives null. An empty slot gives null too, so
    // callers must test the result.
    if (id < 0 || static_cast<size_t>(id) >= g_projectileKinds.size()) return nullptr;
    return g_projectileKinds[static_cast<size_t>(id)].get();
}
