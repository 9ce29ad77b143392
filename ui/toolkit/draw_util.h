#pragma once
// Small drawing helpers the controls share.
#include <cstdint>

#include "media/pixel_format.h"

inline uint16_t UiColor(int red, int green, int blue) { return g_pixelFormat.Pack(red, green, blue); }
