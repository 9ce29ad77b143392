#pragma once
// What the fuzz targets of the server and world share: the demo rule set, and
// a scratch working folder with it and the small demo map, made once per process.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"

namespace fuzz {

// The folder made and current; empty when none could be made.
inline std::string MakeServerFolder() {
    std::string dir = platform::TempDirectory() + "kestra-fuzz-server-XXXXXX";
    if (!::mkdtemp(dir.data())) return {};
    const std::string source = KESTRA_SOURCE_DIR;
    const kit::DataTables tables = kit::BuildRuleSet(source + "/data/tables", dir + "/");
    kit::WriteOutputFile(dir + "/world/data/data.bin", kit::BuildDataBin(tables));
    kit::MapDescription map = kit::ReadMapSource(source + "/data/maps/demo_small.json");
    map.playerSlots = 2;
    kit::WriteOutputFile(dir + "/scenario/demo_small.alm", kit::BuildMapFile(map));
    platform::SetCurrentDirectory(dir);
    AddSearchDirectory(dir.c_str());
    return dir;
}

// The demo rule set into g_staticData through Data.bin, as the game loads it.
inline bool LoadDemoRules() {
    std::string dir = platform::TempDirectory() + "kestra-fuzz-rules-XXXXXX";
    if (!::mkdtemp(dir.data())) return false;
    dir += "/";
    const kit::DataTables rules = kit::BuildRuleSet(std::string(KESTRA_SOURCE_DIR) + "/data/tables", dir);
    kit::WriteOutputFile(dir + "Data.bin", kit::BuildDataBin(rules));
    const bool ok = g_staticData.LoadBinary(dir) == 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ok;
}

}  // namespace fuzz
