// The demo rule set and the large demo map, built by the kit, for the
// benchmarks that run whole world turns.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/fs.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "bench/source_dir.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "worldmap/map_file.h"

namespace bench {

// Builds Data.bin from data/tables in a scratch folder and loads it.
inline bool LoadDemoRules() {
    std::string dir = platform::TempDirectory() + "kestra-bench-rules-XXXXXX";
    if (!::mkdtemp(dir.data())) return false;
    dir += "/";
    const kit::DataTables tables = kit::BuildRuleSet(SourceDir() + "/data/tables", dir);
    kit::WriteOutputFile(dir + "Data.bin", kit::BuildDataBin(tables));
    g_staticData.Clear();
    const bool ok = g_staticData.LoadBinary(dir) == 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ok;
}

inline const MapFile& DemoLargeMap() {
    static const std::unique_ptr<MapFile> file = [] {
        CMemFile f(kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_large.json")));
        return std::make_unique<MapFile>(f, "demo_large.alm");
    }();
    return *file;
}

}  // namespace bench
