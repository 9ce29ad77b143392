// libs: world
// Effect texts come from item names in hero files and map files: any bytes
// must parse into effects or be skipped with a logged reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log.h"
#include "world/effect.h"
#include "world/token_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    EffectSet set;
    ParseEffectList(text, set);
    std::string error;
    delete ParseEffect(text, &error);
    return 0;
}
