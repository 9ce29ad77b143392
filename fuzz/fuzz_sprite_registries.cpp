// libs: media resources platform
// The four sprite registries on arbitrary .reg bytes: the first byte picks
// the registry, the rest is its file, served from a search directory. Every
// kind is then asked for what the client asks of it, short of loading sets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_search_folder.h"
#include "media/object_registry.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"

namespace {

struct Setup : fuzz::SearchFolder {
    Setup() : SearchFolder("sprites") {
        for (const char* sub : {"/graphics/objects", "/graphics/units", "/graphics/projectiles", "/graphics/structures"})
            platform::MakeDirectories(dir + sub);
    }
};

const char* const kFiles[4] = {"/graphics/objects/objects.reg", "/graphics/units/units.reg",
                               "/graphics/projectiles/projectiles.reg", "/graphics/structures/structures.reg"};

int64_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const int which = data[0] % 4;
    {
        std::ofstream out(setup.dir + kFiles[which], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        switch (which) {
            case 0: LoadObjectRegistry(); break;
            case 1: LoadUnitRegistry(); break;
            case 2: LoadProjectileRegistry(); break;
            default: LoadStructureRegistry(); break;
        }
    } catch (const CRegException&) {
    } catch (const CFileException&) {
    }
    int64_t sink = 0;
    for (const auto& kind : g_objectKinds) sink += GetObjectSpriteFile(*kind) != nullptr;
    for (const auto& kind : g_unitKinds)
        if (kind) sink += int64_t{kind->FramesNeeded()} + (GetUnitSpriteFile(*kind) != nullptr);
    for (const auto& kind : g_structureKinds)
        if (kind) {
            sink += kind->FramesNeeded();
            const size_t phases = std::min<size_t>(kind->animation.size(), 64);
            for (int32_t t = 0; t < static_cast<int32_t>(std::min<size_t>(kind->AnimMask.size(), 64)); ++t)
                for (size_t i = 0; i < phases; ++i) sink += kind->FrameOfTile(t, kind->animation[i]);
        }
    FreeObjectRegistry();
    FreeUnitRegistry();
    FreeProjectileRegistry();
    FreeStructureRegistry();
    // Keeps the walks above from being optimised away.
    g_sink = sink;
    return 0;
}
