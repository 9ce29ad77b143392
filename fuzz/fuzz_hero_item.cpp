// libs: server kit
// HeroItemDecode over any bytes: items, records of no pieces passed over,
// or a refusal that keeps the position; never a read past the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_server_files.h"
#include "resources/static_data.h"
#include "server/hero_file.h"
#include "world/item.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzz::MakeServerFolder().empty() || g_staticData.Load("World\\Data\\") != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeroItemCursor cursor{data, size, 0, {}};
    while (!cursor.AtEnd()) {
        const size_t before = cursor.at;
        std::unique_ptr<Item> item(HeroItemDecode(nullptr, cursor));
        // A record of no pieces is passed over; any other refusal keeps the position.
        if (!item && cursor.skipped) {
            if (cursor.at <= before || cursor.at > size || cursor.error.empty()) std::abort();
            continue;
        }
        if (!item) {
            if (cursor.at != before || cursor.error.empty()) std::abort();
            break;
        }
        if (cursor.at <= before || cursor.at > size) std::abort();
    }
    return 0;
}
