// libs: world worldmap services resources platform
// LoadWorld on arbitrary bytes: refused or read, never a crash, and nothing
// of a refused load is left behind (the leak check sees it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "world/serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile f(std::vector<uint8_t>(data, data + size));
    CArchive ar(&f, CArchive::load);
    LoadedWorld world;
    std::string error;
    LoadWorld(ar, {}, world, &error);
    return 0;
}
