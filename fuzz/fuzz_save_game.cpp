// libs: server kit
// The save reader into a running server: any bytes are refused with the
// game left as it was, or read into a fresh world. An input whose first byte
// is odd is taken as the image and wrapped (packed, checked) as a save
// would hold it, so the world reader sees it past the check value. With
// KESTRA_FUZZ_SEEDS set, the server's own save is written there first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_server_files.h"
#include "net/hl_driver.h"
#include "platform/crc32.h"
#include "resources/rle.h"
#include "server/game_server.h"
#include "server/save_game.h"

namespace {

GameServer* g_server = nullptr;
std::vector<uint8_t> g_good;

std::vector<uint8_t> Wrap(const uint8_t* image, size_t n) {
    std::vector<uint8_t> body(image, image + n);
    const uint32_t check = platform::Crc32(body.data(), body.size());
    for (int k = 0; k < 4; ++k) body.push_back(static_cast<uint8_t>(check >> (8 * k)));
    if (body.size() % 2) body.push_back(static_cast<uint8_t>((body.size() + 1) & 0xFF));
    std::vector<uint16_t> words(body.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(body[2 * i] | body[2 * i + 1] << 8);
    const std::vector<uint8_t> packed = PackRleWords(words.data(), words.size());
    std::vector<uint8_t> file(16);
    auto put = [&file](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(0, savefile::kMagic);
    put(4, static_cast<uint32_t>(16 + packed.size()));
    put(8, savefile::kVersion);
    put(12, static_cast<uint32_t>(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzz::MakeServerFolder().empty()) std::abort();
    g_server = new GameServer;
    // The server goes before the world's globals do.
    std::atexit([] {
        delete g_server;
        g_server = nullptr;
    });
    g_server->mapLoader.sides = {2, 6, 1};
    if (g_server->Init(GameServer::kDedicated) != 0 || g_server->LoadMap("demo_small.alm") != 0) std::abort();
    for (int i = 0; i < 40; ++i) g_server->FrameStep();
    if (g_server->SaveGame("good.sav") != 0) std::abort();
    g_good = platform::ReadWholeFile("good.sav");
    if (const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS")) {
        platform::WriteWholeFile(std::string(seeds) + "/good.sav", g_good.data(), g_good.size());
        savefile::SaveFileInfo info;
        std::vector<uint8_t> image;
        if (savefile::ReadSaveImage(g_good, "good.sav", info, image, nullptr)) {
            image.insert(image.begin(), 1);
            platform::WriteWholeFile(std::string(seeds) + "/image.bin", image.data(), image.size());
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file =
        size > 0 && (data[0] & 1) ? Wrap(data + 1, size - 1) : std::vector<uint8_t>(data, data + size);
    // What was read stays only until the next input: the known game again.
    if (g_server->LoadGameFromBytes(file, "fuzz.sav") == 0 && g_server->LoadGameFromBytes(g_good, "good.sav") != 0)
        std::abort();
    return 0;
}
