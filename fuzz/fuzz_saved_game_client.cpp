// libs: shell
// The single-player save reader: any bytes behind a sound server part are
// refused with a reason or read whole, never read past. An input whose
// first byte is odd is taken as the client part and put behind a server
// part; otherwise it is the whole file. With KESTRA_FUZZ_SEEDS set, a sound
// save is written there first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/shell/saved_game_fixture.h"

using namespace saved_game_fixture;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS")) {
        const std::vector<uint8_t> good = WholeSave(MissionState());
        platform::WriteWholeFile(std::string(seeds) + "/good.sav", good.data(), good.size());
        std::vector<uint8_t> client(good.begin() + static_cast<long>(ServerPart().size()), good.end());
        client.insert(client.begin(), 1);
        platform::WriteWholeFile(std::string(seeds) + "/client.bin", client.data(), client.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    if (size > 0 && (data[0] & 1)) {
        file = ServerPart();
        file.insert(file.end(), data + 1, data + size);
    } else {
        file.assign(data, data + size);
    }
    SavedGame save;
    std::string error;
    if (!ReadSavedGame(file, "fuzz.sav", ClientState{}, ReadDocs, ReadScenario, save, error) && error.empty())
        std::abort();
    return 0;
}
