#pragma once
// How a shared library of ours offers functions by ordinal: it exports one C
// symbol, the table below, where entry n is the function of ordinal n (entry 0
// and unused ordinals are null). Header only: a library that fills the table
// links nothing of the platform layer.
#include <cstdint>

extern "C" {
struct OrdinalExports {
    uint32_t count;             // number of entries, ordinal 0 included
    void (*const* entries)();   // entries[ordinal], may be null
};
}

#define PLATFORM_ORDINAL_SYMBOL "PlatformOrdinalExports"
