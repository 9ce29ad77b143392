#include "media/tinted_palettes.h"

#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"

// Goes through the palette owners group by group and redoes their colours from source data they
// still hold, so no registry is read again.
void RebuildTintedPalettes() {
    g_mousePointer.Update();
    for (const auto& kind : g_unitKinds) {
        if (!kind) continue;
        for (auto& palette : kind->palettes)
            if (palette) palette->Free();
    }
    g_mousePointer.Update();
    // A shorter list means the side palettes are not loaded yet. The grey palette in entry 16 is
    // left alone, being built without the tint.
    if (g_unitPalettes.size() >= kSidePalettes)
        for (int i = 0; i < kSidePalettes; ++i) BuildSidePalette(i);
    g_mousePointer.Update();
    for (int k = 0; k < kTerrainKinds; ++k) RebuildTerrainPalette(k);
    g_mousePointer.Update();
    for (const auto& file : g_objectSpriteFiles) file->RebuildPalette();
    g_mousePointer.Update();
    for (const auto& kind : g_structureKinds)
        if (kind) kind->RebuildPalette();
    g_mousePointer.Update();
    for (const auto& kind : g_projectileKinds)
        if (kind) kind->RebuildPalette();
    g_mousePointer.Update();
    if (g_pBackpackSprites) {
        g_pBackpackSprites->GetPalette().Free();
        g_pBackpackSprites->BuildPalette(16, kRampShaded2, true);
    }
}
