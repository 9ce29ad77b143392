// libs: resources services platform
// Arbitrary bytes as Data.bin: the store must refuse them with an archive
// error or read them, never run past a buffer or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/static_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file(std::vector<uint8_t>(data, data + size));
    CStaticData store;
    try {
        CArchive ar(&file, CArchive::load);
        store.Serialize(ar);
    } catch (const CArchiveException&) {
        return 0;
    }
    // Whatever was accepted must answer lookups safely.
    std::string rest;
    store.FindUnitTypeByKey(0);
    store.PickUnitTypeForLevel(1000);
    store.FindMaterialInName("Iron Axe", rest);
    store.FindShapeInName("Uncommon Axe", rest);
    return 0;
}
