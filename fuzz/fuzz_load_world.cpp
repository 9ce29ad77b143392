// libs: world worldmap kit services resources platform
// LoadWorld on arbitrary bytes beside a running world: refused or read,
// never a crash, the running world untouched either way, and nothing of a
// refused load left behind (the leak check sees it). The demo rule set is
// loaded so that reads get past the row checks; with KESTRA_FUZZ_SEEDS set
// the world part of the running world is written there first.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_server_files.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "world/combat.h"
#include "world/serialize.h"
#include "world/world_run.h"
#include "worldmap/map_file.h"
#include "worldmap/server_map.h"

namespace {

MapFile* g_map = nullptr;
WorldRun* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetLogSink([](platform::LogLevel, const std::string&) {});
    BuildExperienceTable();
    if (!fuzz::LoadDemoRules()) std::abort();
    CMemFile f(kit::BuildMapFile(kit::ReadMapSource(std::string(KESTRA_SOURCE_DIR) + "/data/maps/demo_small.json")));
    g_map = new MapFile(f, "demo_small.alm");
    WorldRunSettings settings;
    settings.seed = 3;
    settings.unitsPerSide = 12;
    settings.casterPercent = 40;
    g_run = new WorldRun(*g_map, settings);
    if (!g_run->IsReady()) std::abort();
    for (int t = 0; t < 3; ++t) g_run->RunTurn();
    std::atexit([] {
        delete g_run;
        delete g_map;
    });
    if (const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS")) {
        CMemFile out;
        {
            CArchive ar(&out, CArchive::store);
            SaveWorld(ar);
            ar.Close();
        }
        const std::vector<uint8_t> bytes = out.Detach();
        platform::WriteWholeFile(std::string(seeds) + "/world.bin", bytes.data(), bytes.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t before = g_run->Digest();
    {
        CMemFile f(std::vector<uint8_t>(data, data + size));
        CArchive ar(&f, CArchive::load);
        WorldLoadSetup setup;
        setup.makeServerMap = [] {
            auto* map = new ServerMap(*g_map, nullptr);
            if (map->IsBuilt()) return map;
            delete map;
            return static_cast<ServerMap*>(nullptr);
        };
        LoadedWorld world;
        std::string error;
        if (!LoadWorld(ar, setup, world, &error) && error.empty()) std::abort();
    }
    if (g_run->Digest() != before) std::abort();
    return 0;
}
