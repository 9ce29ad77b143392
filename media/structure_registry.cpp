/*
 * Builds the table of structure kinds, indexed by ID, and works out which frame of a picture a
 * tile shows. LoadStructureRegistry fills one kind from each section, expands its animation and
 * stores it if the ID is usable. FrameOfTile and FramesNeeded rely on one frame layout: the full
 * picture, then a group of the animated tiles for each phase from 1 up, then as many frames again
 * as the picture has. The table owns the kinds, so pointers from GetStructureKind last until the
 * kind is replaced or the table is freed.
 */
#include "media/structure_registry.h"

#include <algorithm>
#include <climits>

#include "media/mouse_pointer.h"
#include "media/sprite_registry.h"
#include "platform/cstring.h"
#include "platform/log.h"
#include "resources/registry.h"

std::vector<std::unique_ptr<CStructureKind>> g_structureKinds;

// Phase 0 or less, a tile outside the mask and a tile marked '-' all give the tile's own frame in
// the full picture.
int32_t CStructureKind::FrameOfTile(int32_t tile, int32_t phase) const {
    if (phase < 1 || tile < 0 || static_cast<size_t>(tile) >= AnimMask.size() || AnimMask[tile] == '-')
        return tile;
    // The tile's place among the animated ones. For a 2 x 2 picture with mask "-+-+", tile 3 has
    // slot 1, so phase 2 gives frame 4 + 1 * 2 + 1 = 7.
    const int32_t slot = static_cast<int32_t>(std::count_if(AnimMask.begin(), AnimMask.begin() + tile,
                                                            [](char c) { return c != '-'; }));
    // The sizes come from the registry: summed wide, and past the largest
    // frame a set can hold as FramesNeeded is.
    const int64_t frame = int64_t{TileWidth} * FullHeight + int64_t{phase - 1} * animatedTileCount + slot;
    return static_cast<int32_t>(std::clamp<int64_t>(frame, 0, INT32_MAX));
}

int32_t CStructureKind::FramesNeeded() const {
    // Sizes missing from the registry are -1 and end here.
    if (TileWidth < 1 || FullHeight < 1) return 0;
    const int64_t picture = int64_t{TileWidth} * FullHeight;
    // Starting from 0 leaves a kind without animation with just the two picture-sized parts. A 2 x
    // 2 picture with 2 animated tiles and highest phase 3 needs 4 + 6 + 4 = 14.
    int64_t highest = 0;
    for (int32_t p : animation) highest = std::max<int64_t>(highest, p);
    const int64_t animated = highest * animatedTileCount;
    const int64_t total = picture + animated + picture;
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// Adds to the table without clearing it, so kinds from an earlier load stay unless
// FreeStructureRegistry ran or the same ID comes again.
void LoadStructureRegistry() {
    CRegistry registry;
    registry.Open(kStructureRegistryFile);
    const int32_t count = ReadRegistryCount(registry, kStructureRegistryFile, "Global", "Count");
    for (int32_t n = 0; n < count; ++n) {
        // Updated once for each section, so the pointer is served during a long load.
        g_mousePointer.Update();
        const std::string s = StringPrintf("Structure%d", n);
        const char* sec = s.c_str();
        char file[256];
        registry.GetAsString(sec, "File", "", file, sizeof file);
        auto kind = std::make_unique<CStructureKind>(file);
        // A value of the wrong type takes its default: the other kinds still load.
        auto setting = [&](const char* key, int32_t def) {
            return GetIntSetting(registry, kStructureRegistryFile, sec, key, def);
        };
        auto list = [&](const char* key, std::vector<int32_t>& out) {
            GetIntArraySetting(registry, kStructureRegistryFile, sec, key, out);
        };
        // A section without an ID gets -1, which RegistryIdUsable refuses below.
        kind->ID = setting("ID", -1);
        kind->TileWidth = setting("TileWidth", -1);
        kind->TileHeight = setting("TileHeight", -1);
        kind->FullHeight = setting("FullHeight", -1);
        kind->Phases = setting("Phases", -1);
        kind->SelectionX1 = setting("SelectionX1", -1);
        kind->SelectionY1 = setting("SelectionY1", -1);
        kind->SelectionX2 = setting("SelectionX2", -1);
        kind->SelectionY2 = setting("SelectionY2", -1);
        kind->ShadowY = setting("ShadowY", 0);
        registry.GetAsString(sec, "Picture", "", kind->Picture, sizeof kind->Picture);
        kind->Indestructible = setting("Indestructible", 0);
        registry.GetAsString(sec, "DescText", "", kind->DescText, sizeof kind->DescText);
        kind->VariableSize = setting("VariableSize", 0);
        kind->Usable = setting("Usable", 0);
        kind->LightRadius = setting("LightRadius", 0);
        kind->LightPulse = setting("LightPulse", 0);
        kind->Flat = setting("Flat", 0);
        list("Parameters", kind->Parameters);
        // With one phase or fewer the animation lists and the mask are not read at all.
        if (kind->Phases > 1) {
            // Multiplied in 64 bits because both factors come from the file; once this holds, the
            // plain int product for the mask size below cannot overflow.
            const bool sized = kind->TileWidth >= 1 && kind->FullHeight >= 1 &&
                               int64_t{kind->TileWidth} * kind->FullHeight <= kMaxStructureTiles;
            if (!sized) {
                platform::LogWarning(StringPrintf("%s: %s animates but is %d x %d tiles; no animation",
                                                  kStructureRegistryFile, sec, kind->TileWidth, kind->FullHeight));
            } else {
                std::vector<int32_t> times, frames;
                list("AnimTime", times);
                list("AnimFrame", frames);
                kind->animation = ExpandAnimation(times, frames, std::string(kStructureRegistryFile) + ": " + s);
                kind->animationLength = static_cast<int32_t>(kind->animation.size());
                // One character a tile; a longer mask is cut to the picture.
                const int size = kind->TileWidth * kind->FullHeight + 1;
                std::vector<char> mask(static_cast<size_t>(size));
                registry.GetAsString(sec, "AnimMask", "", mask.data(), size);
                kind->AnimMask = mask.data();
                // Tiles past the end of a short mask are not counted, which agrees with
                // FrameOfTile treating them as still.
                kind->animatedTileCount = static_cast<int32_t>(
                    std::count_if(kind->AnimMask.begin(), kind->AnimMask.end(), [](char c) { return c != '-'; }));
            }
        }
        if (!RegistryIdUsable(kind->ID, kStructureRegistryFile, s)) continue;
        // Copied out first: in a single call kind could be moved from before kind->ID was read, as
        // the order of arguments is not fixed.
        const int32_t id = kind->ID;
        StoreKindById(g_structureKinds, id, std::move(kind));
    }
}

void FreeStructureRegistry() { g_structureKinds.clear(); }

CStructureKind* GetStructureKind(int32_t id) {
    // An ID inside the table can still give null, where no section filled that slot.
    if (id < 0 || static_cast<size_t>(id) >= g_structureKinds.size()) return nullptr;
    return g_structureKinds[static_cast<size_t>(id)].get();
}
