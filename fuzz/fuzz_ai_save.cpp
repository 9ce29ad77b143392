// libs: worldmap world services resources platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/log.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"

// The bytes as the AI's save block, then as a unit's, a group's and a
// player's AI record, each read on from where the last one stopped. With
// KESTRA_FUZZ_SEEDS set, the four as a fresh AI writes them go there first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS");
    if (!seeds) return 0;
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        ServerAI ai;
        ai.Serialize(ar);
        UnitAIState unit;
        unit.Serialize(ar);
        GroupOrder order;
        order.Serialize(ar);
        GroupSettings settings;
        settings.Serialize(ar);
        ar.Close();
    }
    const std::vector<uint8_t> bytes = out.Detach();
    platform::WriteWholeFile(std::string(seeds) + "/fresh-ai.bin", bytes.data(), bytes.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::SetLogSink([](platform::LogLevel, const std::string&) {}), true);
    (void)quiet;
    static ServerAI ai;
    CMemFile file(std::vector<uint8_t>(data, data + size));
    CArchive ar(&file, CArchive::load);
    try {
        const int32_t turns = ai.turnCounter;
        try {
            ai.Serialize(ar);
        } catch (const CArchiveException&) {
            // A refused block leaves the AI as it was.
            if (ai.turnCounter != turns) __builtin_trap();
            throw;
        }
        UnitAIState unit;
        unit.Serialize(ar);
        unit.Relink();
        GroupOrder order;
        order.Serialize(ar);
        GroupSettings settings;
        settings.Serialize(ar);
    } catch (const CArchiveException&) {
    }
    return 0;
}
