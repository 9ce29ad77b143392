/*
 * Packs sixteen grey or amber shades into a static buffer per function, so pointers returned
 * earlier see each later refill.
 */
#include "client/objects/text_ramps.h"

#include "media/pixel_format.h"

const uint16_t* WhiteTextRamp() {
    static uint16_t ramp[16];
    for (int i = 0; i < 16; ++i) ramp[i] = g_pixelFormat.Pack(17 * i, 17 * i, 17 * i);
    return ramp;
}

const uint16_t* AmberTextRamp() {
    static uint16_t ramp[16];
    for (int i = 0; i < 16; ++i) ramp[i] = g_pixelFormat.Pack(i * 150 / 15, i * 90 / 15, 0);
    return ramp;
}
