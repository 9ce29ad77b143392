// libs: server kit shell_core
// ReadHeroFile, the hero built from it and the character profile's reading
// of it as a player's own file: any bytes are refused or make a hero, never
// a crash or a read past a buffer. An input whose first byte is
// odd, and that is not a hero file (whose first byte is odd too), is taken
// as blocks (a tag number, a 16-bit length, the plain body) that get their
// key, scramble and check value here, so the block readers see them past the
// check. With KESTRA_FUZZ_SEEDS set, a written hero file goes there first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_server_files.h"
#include "net/messages.h"
#include "platform/file.h"
#include "resources/static_data.h"
#include "server/hero_file.h"
#include "shell/core/character_profile.h"
#include "world/humanoid.h"
#include "world/player.h"

namespace {

constexpr uint32_t kTags[] = {kHeroHeaderTag,     kHeroCampaignTag,   kHeroExtraTag,
                              kHeroEquipmentTag,  kHeroStatisticsTag, kHeroBackpackTag};

constexpr uint8_t kMagic[4] = {0x89, 0x79, 0x50, 0x04};

std::vector<uint8_t> Blocks(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(kMagic, kMagic + 4);
    size_t at = 0;
    while (size - at >= 3) {
        const uint32_t tag = kTags[data[at] % 6];
        size_t n = static_cast<size_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (n > size - at) n = size - at;
        std::vector<uint8_t> body(data + at, data + at + n);
        at += n;
        const uint16_t key = static_cast<uint16_t>(n * 31);
        uint8_t head[16] = {};
        auto put = [&head](size_t o, uint32_t v) {
            for (int k = 0; k < 4; ++k) head[o + k] = static_cast<uint8_t>(v >> (8 * k));
        };
        put(0, tag);
        put(4, static_cast<uint32_t>(body.size()));
        head[10] = static_cast<uint8_t>(key);
        head[11] = static_cast<uint8_t>(key >> 8);
        put(12, HeroFileBlockChecksum(body.data(), body.size()));
        if (tag != kHeroStatisticsTag) HeroFileScramble(body.data(), body.size(), key);
        file.insert(file.end(), head, head + 16);
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzz::MakeServerFolder().empty() || g_staticData.Load("World\\Data\\") != 0) std::abort();
    if (const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS")) {
        HeroHeader header;
        header.SetName("Seed");
        header.kind = HeroHeader::kMage;
        HeroStatistics statistics;
        statistics.spellMask = 0x0E;
        std::vector<uint8_t> campaign(kHeroCampaignBytes, 3);
        auto worn = std::make_unique<MsgItemList>(), pack = std::make_unique<MsgItemList>();
        for (const char* name : {"Wood Staff {castSpell=Fire_Arrow:20}", "Iron Long Sword {tohit=2}"})
            if (Item* item = CreateItemFromName(name)) {
                item->PackInto(*worn, false);
                item->PackInto(*pack, false);
                delete item;
            }
        const std::string path = std::string(seeds) + "/hero.k2c";
        WriteHeroFile(path, &header, &statistics, campaign.data(), worn.get(), pack.get(), nullptr, 0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool heroFile = size >= 4 && std::equal(kMagic, kMagic + 4, data);
    const std::vector<uint8_t> file = size > 0 && (data[0] & 1) && !heroFile ? Blocks(data + 1, size - 1)
                                                                             : std::vector<uint8_t>(data, data + size);
    CMemFile memory(file);
    const HeroHeader* header = nullptr;
    ReadHeroFile(memory, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Player player;
    bool suspect = false;
    delete CreateHeroFromImage(file.data(), file.size(), player, suspect);

    platform::WriteWholeFile("fuzz.k2c", file.data(), file.size());
    shell::CCharacterProfile profile;
    profile.isSinglePlayer = [] { return false; };
    profile.serverHello = [] { return 0u; };
    profile.ListFiles();
    // Selected whatever server it names.
    profile.fileNames = {"fuzz.k2c"};
    profile.SelectHero(0);
    return 0;
}
