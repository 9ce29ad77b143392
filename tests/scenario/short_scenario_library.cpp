// A library that offers only ordinals 1 to 5, for the binder's error path.
#include "platform/ordinals.h"

namespace {
void Nothing() {}
void (*const g_entries[])() = {nullptr, Nothing, Nothing, Nothing, nullptr, Nothing, nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) const OrdinalExports PlatformOrdinalExports = {
    sizeof g_entries / sizeof g_entries[0], g_entries};
