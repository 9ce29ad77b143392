#pragma once
// Text ramps of the client objects that the shared ramps lack, built for
// the current pixel format on each call.
#include <cstdint>

// Black to white in steps of 17.
const uint16_t* WhiteTextRamp();
// Entry i = (i * 150 / 15, i * 90 / 15, 0).
const uint16_t* AmberTextRamp();
