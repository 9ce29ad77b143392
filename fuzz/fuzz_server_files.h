#pragma once
// What the server-file fuzz targets share: a scratch working folder with the
// demo rule set and the small demo map, made once per process.
#include <stdlib.h>

#include <string>

#include "platform/fs.h"
#include "resources/res_file.h"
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

}  // namespace fuzz
