// libs: server
// The operator's configuration file from arbitrary bytes: whatever the reader
// takes must leave settings the server can use as they stand (map periods
// beside map names, counts in their ranges), and every ban pattern read is
// matched against addresses as a join would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/fs.h"
#include "server/server_config.h"

namespace {

struct Setup {
    std::string path = platform::TempDirectory() + "kestra-fuzz-config-" + std::to_string(getpid()) + ".cfg";
    ~Setup() { std::filesystem::remove(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    platform::WriteWholeFile(setup.path, data, size);
    ServerSettings settings;
    ReadServerConfig(setup.path, settings);
    if (settings.mapNames.size() != settings.mapPeriods.size()) __builtin_trap();
    if (settings.maxplayers < 1 || settings.maxplayers > 16 || settings.sayrange < 1 || settings.sayrange > 256 ||
        settings.shoutdelay < 0)
        __builtin_trap();
    ProviderKindForProtocol(settings.protocol);
    for (const std::string& pattern : settings.bannedIps)
        for (const char* address : {"10.66.1.2", "127.0.0.1", "", "1.2.3", "255.255.255.255.7"})
            MatchAddressPattern(address, pattern);
    return 0;
}
