// libs: worldmap world kit services resources platform
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_server_files.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "world/combat.h"
#include "worldmap/map_file.h"
#include "worldmap/map_world_run.h"

namespace {

// The demo rule set, built once from the source tables.
bool LoadRules() {
    platform::SetLogSink([](platform::LogLevel, const std::string&) {});
    BuildExperienceTable();
    return fuzz::LoadDemoRules();
}

}  // namespace

// The bytes as a map file, loaded into a world by the map loader, then the
// world taken down again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = LoadRules();
    if (!ready) __builtin_trap();
    CMemFile file(std::vector<uint8_t>(data, data + size));
    MapFile map(file, "fuzz.alm");
    MapWorldRun run(map, "fuzz.alm", 1);
    // A refused map builds nothing.
    if (!run.IsReady() && run.CountUnits() != 0) __builtin_trap();
    return 0;
}
